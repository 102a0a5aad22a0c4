#include "platform/gui/key_places_x11.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <string>

namespace platform::detail {

X11KeyPlaces::~X11KeyPlaces() {
  if (us_) xkb_keymap_unref(us_);
  if (context_) xkb_context_unref(context_);
}

// Made once, on the first shortcut that needs it, from xkb-data's rules.
bool X11KeyPlaces::LoadUsKeymap() {
  if (tried_) return us_ != nullptr;
  tried_ = true;
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context_) return false;
  const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
  us_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  return us_ != nullptr;
}

char X11KeyPlaces::LetterOf(Display* d, const XKeyEvent& e, KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<char>(sym);
  if (sym >= XK_A && sym <= XK_Z) return static_cast<char>(sym - XK_A + XK_a);
  // Text an input method committed has no key.
  if (e.keycode == 0 || !LoadUsKeymap()) return 0;
  // The key by the name the server gives it ("AC01"), which names the same place in the US
  // keymap whatever keycodes the server uses; the keycode itself when it names none.
  xkb_keycode_t key = e.keycode;
  if (XkbDescPtr xkb = XkbGetMap(d, 0, XkbUseCoreKbd)) {
    const bool named = XkbGetNames(d, XkbKeyNamesMask, xkb) == Success && xkb->names && xkb->names->keys &&
                       e.keycode >= xkb->min_key_code && e.keycode <= xkb->max_key_code;
    if (named) {
      const char* name = xkb->names->keys[e.keycode].name;
      const std::string text(name, strnlen(name, XkbKeyNameLength));
      const xkb_keycode_t us = text.empty() ? XKB_KEYCODE_INVALID : xkb_keymap_key_by_name(us_, text.c_str());
      if (us != XKB_KEYCODE_INVALID) key = us;
    }
    XkbFreeKeyboard(xkb, 0, True);
  }
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(us_, key, 0, 0, &syms) < 1) return 0;
  return syms[0] >= XKB_KEY_a && syms[0] <= XKB_KEY_z ? static_cast<char>(syms[0]) : 0;
}

}  // namespace platform::detail
