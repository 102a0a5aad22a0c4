// How long the lists wait on a user who holds or types: the scroll bar's paging while the
// button is held on its track, and the pause that ends a name being typed to jump to. The
// defaults are a desktop's; tests set their own, so that no result hangs on a clock.
#pragma once

namespace platform {

struct InputTiming {
  unsigned trackFirstRepeatMs = 400;  // from a press on the track to its second page
  unsigned trackRepeatMs = 50;        // between the pages after that
  unsigned typeAheadMs = 1000;        // a pause this long between letters starts a new name
};

// Any thread.
InputTiming GetInputTiming();
void SetInputTiming(const InputTiming& timing);

}  // namespace platform
