// Where a key lies, named as Windows' virtual keys name letters: by the Latin letter a US
// keyboard has there, so that Ctrl shortcuts work whatever the layout prints on the key.
// Used by the X thread only.
#pragma once

#include <X11/Xlib.h>

struct xkb_context;
struct xkb_keymap;

namespace platform::detail {

class X11KeyPlaces {
 public:
  X11KeyPlaces() = default;
  ~X11KeyPlaces();
  X11KeyPlaces(const X11KeyPlaces&) = delete;
  X11KeyPlaces& operator=(const X11KeyPlaces&) = delete;

  // The lower-case Latin letter of a pressed key: the active layout's own (sym) when it is
  // one, else the one a US layout has on the same key; 0 when neither has a letter there.
  char LetterOf(Display* d, const XKeyEvent& e, KeySym sym);

 private:
  bool LoadUsKeymap();

  xkb_context* context_ = nullptr;
  xkb_keymap* us_ = nullptr;
  bool tried_ = false;
};

}  // namespace platform::detail
