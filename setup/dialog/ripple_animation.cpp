/*
 * Ages and spawns the expanding rings, turns them into a colour for each whole distance from the
 * centre, and paints a frame by looking up each pixel's distance in that table. The circle picture
 * and the revealed disc are then drawn over it. BuildRippleLut must fill a table of kRippleLutSize
 * entries before ComposeRippleFrame reads it.
 */
#include "setup/dialog/ripple_animation.h"

#include <algorithm>
#include <cstring>

int32_t NextRevealRadius(int32_t lastRadius, int32_t maxRadius, int32_t permille) {
  // Example: maxRadius 115 and permille 500 give 100 * 500 / 1000 + 15 = 65, so the disc never
  // aims below 15.
  const int32_t target = (maxRadius - 15) * permille / 1000 + 15;
  return std::min(lastRadius + 1, target);
}

void AdvanceRipples(std::vector<Ripple>& ripples, uint32_t now) {
  if (ripples.empty()) {
    Ripple first;
    first.start = now;
    ripples.push_back(first);
  }
  // New rings go at the back, so back() is always the youngest; the unsigned subtraction still
  // works when the tick count wraps.
  if (now - ripples.back().start >= kRippleBirthMs) {
    Ripple next;
    next.start = now;
    ripples.push_back(next);
  }
  for (auto it = ripples.begin(); it != ripples.end();) {
    const uint32_t age = now - it->start;
    if (age >= kRippleLifeMs) {
      it = ripples.erase(it);
      continue;
    }
    const uint32_t remaining = kRippleLifeMs - age;
    // The fade is linear: 2000 ms left gives 2000 * 2.5e-5 = 0.05, the starting alpha, and it
    // falls to 0 at the end of life.
    it->alpha = remaining < 2000 ? static_cast<float>(remaining) * 2.5000001e-5f : 0.05f;
    it->radius = static_cast<int32_t>(static_cast<float>(age) * 0.178f);
    ++it;
  }
}

namespace {

void FillLut(uint32_t* lut, int from, int to, uint32_t colour) {
  from = std::max(from, 0);
  to = std::min(to, kRippleLutSize);
  const uint32_t grey = colour & 0xFF;
  // The colour's low byte is copied into all four bytes.
  const uint32_t entry = grey | (grey << 8) | (grey << 16) | (grey << 24);
  for (int i = from; i < to; ++i) lut[i] = entry;
}

}  // namespace

void BuildRippleLut(const std::vector<Ripple>& ripples, uint32_t* lut) {
  std::memset(lut, 0xFF, kRippleLutSize * sizeof(uint32_t));
  uint32_t colour = 0xFFFFFF;
  int prev = 0;
  for (const Ripple& ripple : ripples) {
    colour = BlendPixel(colour, 0x999999, 1.0 - ripple.alpha);
    // Each ring darkens the colour further and fills the band between the previous ring's radius
    // and its own.
    FillLut(lut, std::min(prev, ripple.radius), std::max(prev, ripple.radius), colour);
    prev = ripple.radius;
  }
  colour = BlendPixel(colour, 0x999999, 0.95);
  FillLut(lut, 0, prev, colour);
}

void ComposeRippleFrame(FrameView frame, const RippleFrameInput& input) {
  if (!frame.pixels || !input.distance || !input.lut) return;
  const size_t count = static_cast<size_t>(frame.width) * frame.height;
  for (size_t i = 0; i < count; ++i) {
    const int k = static_cast<int>(input.distance[i]);
    frame.pixels[i] = input.lut[std::clamp(k, 0, kRippleLutSize - 1)];
  }
  const int32_t r = input.revealRadius;
  if (r < input.circleRadius && input.circle) CopyImage(frame, *input.circle, input.circleAt.x, input.circleAt.y, true, 0xFFFFFF);
  if (r <= 0 || !input.reveal) return;
  const int x0 = std::max(input.centre.x - r, 0), x1 = std::min(input.centre.x + r, frame.width);
  const int y0 = std::max(input.centre.y - r, 0), y1 = std::min(input.centre.y + r, frame.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t at = static_cast<size_t>(y) * frame.width + x;
      const double d = input.distance[at];
      const int k = static_cast<int>(d);
      if (k >= r) continue;
      const uint32_t revealed = input.reveal[at] & 0xFFFFFF;
      // Only the outermost pixel band, where k + 1 equals r, is blended by the fractional
      // distance; for r = 10 and d = 9.3 the blend weight is 0.3.
      frame.pixels[at] = k + 1 == r ? BlendPixel(frame.pixels[at], revealed, d - k) : revealed;
    }
  }
}
