// The unpack page's animation: grey rings expanding from the centre near the bottom of the
// page, and a disc that reveals the finished picture as the unpack goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/canvas.h"
#include "setup/toolkit/bm_data.h"
#include "setup/toolkit/frame_image.h"

struct Ripple {
  int32_t radius = 0;
  uint32_t start = 0;  // tick count at creation
  float alpha = 0.05f;
  uint32_t colour = 0x999999;
};

inline constexpr int kRippleLutSize = 1024;
inline constexpr uint32_t kRippleBirthMs = 700;
inline constexpr uint32_t kRippleLifeMs = 5000;

// The revealed disc's radius for this frame: it grows by at most one pixel a frame towards
// the target the unpack progress gives, and drops at once when the target falls.
int32_t NextRevealRadius(int32_t lastRadius, int32_t maxRadius, int32_t permille);

// Births a ripple every 700 ms and ages the ripples to now: they grow 0.178 px/ms, fade in
// the last 2000 ms of their life and are dropped after 5000 ms.
void AdvanceRipples(std::vector<Ripple>& ripples, uint32_t now);

// The colour of each whole distance from the centre: white outside the oldest ring and one
// darkening step deeper inside each younger ring.
void BuildRippleLut(const std::vector<Ripple>& ripples, uint32_t* lut);

struct RippleFrameInput {
  const double* distance = nullptr;  // width x height distances from the centre
  const uint32_t* lut = nullptr;
  platform::POINT centre{};
  int32_t revealRadius = 0;
  int32_t circleRadius = 0;
  const BMData* circle = nullptr;  // drawn while the disc is smaller than circleRadius
  platform::POINT circleAt{};
  const uint32_t* reveal = nullptr;  // the finished picture, frame-sized; null: none
};

// Composes one animation frame.
void ComposeRippleFrame(FrameView frame, const RippleFrameInput& input);
