/*
 * Draws the download ring for a percent in three layers. First the background, then the whole
 * empty ring below 50 or the whole full ring from 50 up, then one rectangle of the other ring for
 * the current quarter. Each rectangle runs from the ring's centre to the point at the percent's
 * angle on a circle of radius n.
 */
#include "setup/dialog/circular_progress.h"

#include <cmath>

namespace {

// Percent to radians: 25 gives about 1.571, a quarter turn, and 100 gives a full turn.
float QuarterAngle(int m) { return static_cast<float>(m * 2 * 3.14159265 / 100); }

}  // namespace

void ComposeProgressRing(FrameView frame, const ProgressRingImages& images, int percent) {
  if (!images.background || !images.empty || !images.full) return;
  const BMData& E = *images.empty;
  const BMData& F = *images.full;
  const int cx = images.circle.x, cy = images.circle.y;
  CopyImage(frame, *images.background, 0, 0);
  // 0 to 24 is quarter 0, 25 to 49 quarter 1, and so on; 100 and above reach the default case.
  const int quarter = percent / 25;
  CopyImage(frame, quarter < 2 ? E : F, cx, cy);
  // Half the full ring's height plus one; for example, a height of 100 gives n = 51.
  const int n = F.m_nHeight / 2 + 1;
  // The rectangle between the quarter's corner at the centre and the point of the circle of
  // radius n at the quarter's angle.
  auto sinCos = [&](int m, int* s, int* c) {
    const float a = QuarterAngle(m);
    const float fs = static_cast<float>(std::sin(a)), fc = static_cast<float>(std::cos(a));
    *s = static_cast<int>(fs * static_cast<float>(n));
    *c = static_cast<int>(fc * static_cast<float>(n));
  };
  int s = 0, c = 0;
  auto lowerRight = [&](int m) {
    sinCos(m, &s, &c);
    CopyImageRect(frame, E, cx, cy, n, 2 * n - 1 - (n - c), n + s, 2 * n - 1);
  };
  switch (quarter) {
    case 0:
      sinCos(percent, &s, &c);
      CopyImageRect(frame, F, cx, cy, n - s, 2 * n - 1 - (n - c), n, 2 * n - 1);
      break;
    case 1:
      sinCos(percent - 25, &s, &c);
      CopyImageRect(frame, F, cx, cy, 0, n - 1 - s, n - c, n - 1);
      CopyImageRect(frame, F, cx, cy, 0, n - 1, n, 2 * n - 1);
      break;
    case 2:
      sinCos(75 - percent, &s, &c);
      CopyImageRect(frame, E, cx, cy, 2 * n - (n - c), n - s, 2 * n, n - 1);
      CopyImageRect(frame, E, cx, cy, n, n - 1, 2 * n - 1, 2 * n - 1);
      break;
    case 3:
      lowerRight(100 - percent);
      break;
    default:
      CopyImage(frame, F, cx, cy);
      lowerRight(100 - percent);
      break;
  }
}
