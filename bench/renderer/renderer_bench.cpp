// Frame costs of the software renderer on a 622 x 405 page: the unpack animation's ripple
// frame (with the reveal disc small and covering the page) and the download circle, against
// the 10 ms the paint refresh allows a frame while installing.
//   renderer_bench [FRAMES]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "setup/dialog/circular_progress.h"
#include "setup/dialog/ripple_animation.h"

namespace {

// Page size shared by every frame buffer and by the distance table.
constexpr int W = 622, H = 405;

// Fills the image with pixel plus the low four bits of its index, so neighbouring pixels differ:
// index 17 gets pixel + 1.
void Solid(BMData& image, int width, int height, uint32_t pixel) {
  image.m_nWidth = width;
  image.m_nHeight = height;
  image.m_pPixels = std::make_unique<uint32_t[]>(static_cast<size_t>(width) * height);
  for (int i = 0; i < width * height; ++i) image.m_pPixels[i] = pixel + (i & 0xF);
}

// Calls frame once untimed with index 0, then frames times with indices 0 to frames - 1, and
// returns the mean milliseconds per call.
double MsPerFrame(int frames, const std::function<void(int)>& frame) {
  frame(0);  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame(i);
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
  // Row-major distance of each pixel from centre; the top corners lie sqrt(311 * 311 + 355 * 355),
  // about 471.96, away, so a radius of 471 reaches nearly the whole page.
  std::vector<double> distance(static_cast<size_t>(W) * H);
  const platform::POINT centre{W / 2, 355};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) distance[static_cast<size_t>(y) * W + x] = std::sqrt(double((x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y)));
  BMData circle, back, empty, full;
  Solid(circle, 311, 311, 0x2080F0);
  Solid(back, W, H, 0xF0F0F0);
  Solid(empty, 311, 311, 0xE0E4E8);
  Solid(full, 311, 311, 0x2080F0);
  std::vector<uint32_t> reveal(distance.size(), 0x3080E0), frame(distance.size());
  std::vector<Ripple> ripples;
  uint32_t lut[kRippleLutSize];
  // Builds one frame function per disc radius, radius captured by value and the rest by reference;
  // each call passes i * 16 to AdvanceRipples, rebuilds the lookup table and composes into frame,
  // and the ripples list carries over between calls and between both runs.
  auto ripple = [&](int32_t radius) {
    return [&, radius](int i) {
      AdvanceRipples(ripples, static_cast<uint32_t>(i) * 16);
      BuildRippleLut(ripples, lut);
      RippleFrameInput input{distance.data(), lut, centre, radius, 365, &circle, {156, 24}, reveal.data()};
      ComposeRippleFrame(FrameView{frame.data(), W, H}, input);
    };
  };
  const double small = MsPerFrame(frames, ripple(40));
  const double whole = MsPerFrame(frames, ripple(471));
  // i % 101 cycles the progress through 0 to 100.
  const double ring = MsPerFrame(frames, [&](int i) {
    ComposeProgressRing(FrameView{frame.data(), W, H}, {&back, &empty, &full, {156, 24}}, i % 101);
  });
  std::printf("frames %d, page %d x %d\n", frames, W, H);
  std::printf("ripple frame, disc radius 40 : %.3f ms\n", small);
  std::printf("ripple frame, disc radius 471: %.3f ms\n", whole);
  std::printf("download circle              : %.3f ms\n", ring);
  std::printf("budget per frame at 100 Hz   : 10.000 ms\n");
  return 0;
}
