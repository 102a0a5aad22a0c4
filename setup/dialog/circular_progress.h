// The download page's circle: the empty ring filling clockwise from the bottom with the
// full ring as the download goes on.
#pragma once

#include "platform/gui/canvas.h"
#include "setup/toolkit/bm_data.h"
#include "setup/toolkit/frame_image.h"

struct ProgressRingImages {
  const BMData* background = nullptr;  // the whole page
  const BMData* empty = nullptr;       // both rings placed at the circle's corner
  const BMData* full = nullptr;
  platform::POINT circle{};
};

// Composes the page background and the ring at percent into frame.
void ComposeProgressRing(FrameView frame, const ProgressRingImages& images, int percent);
