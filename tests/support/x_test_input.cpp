/*
 * Fakes pointer and keyboard input through the XTEST extension on a connection of its own to the
 * default display, kept only when the display opens and offers XTEST. The entry points return at
 * once without that connection, while the helpers Button, Keysym, SetModifier and Sync assume one.
 * Each fake event uses CurrentTime, and most entry points end with Sync so that the server has
 * taken the events before they return. Keysyms become keycodes through this connection's keyboard
 * map, except in PressKeysOf, which fetches the server's current map.
 */
#include "tests/support/x_test_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// display_ stays null when the display cannot be opened or has no XTEST, and that turns every
// later entry point into a no-op.
XTestInput::XTestInput() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    return;
  }
  display_ = d;
}

XTestInput::~XTestInput() {
  if (display_) XCloseDisplay(display_);
}

// XSync returns only after the server has processed every request sent so far, the fake events
// included.
void XTestInput::Sync() { XSync(display_, False); }

void XTestInput::MoveTo(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Sync();
}

void XTestInput::Button(bool down) { XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime); }

void XTestInput::Click(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Button(true);
  Button(false);
  Sync();
}

void XTestInput::ClickThenFocusElsewhere(int x, int y, unsigned long window) {
  if (!display_) return;
  // While the server is grabbed, other clients' requests wait, so the focus set here follows the
  // click before the program or a window manager can react to it.
  XGrabServer(display_);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Button(true);
  Button(false);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XUngrabServer(display_);
  Sync();
}

void XTestInput::PressButton() {
  if (!display_) return;
  Button(true);
  Sync();
}

void XTestInput::ReleaseButton() {
  if (!display_) return;
  Button(false);
  Sync();
}

void XTestInput::DoubleClick(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  for (int i = 0; i < 2; ++i) {
    Button(true);
    Button(false);
  }
  Sync();
}

void XTestInput::Wheel(int x, int y, int notches) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  // X reports each notch as a click of button 4 (up) or 5 (down).
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
  Sync();
}

void XTestInput::Keysym(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (!code) return;
  // The shifted level of the key when its plain level is another symbol.
  const bool shift = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
  const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
}

unsigned long XTestInput::SymOf(Key key) {
  static const unsigned long kSyms[] = {XK_Up,        XK_Down, XK_Home,  XK_End,    XK_Return, XK_Escape,
                                        XK_Tab,       XK_BackSpace, XK_Left, XK_Right, XK_Insert, XK_Delete, XK_Prior, XK_Next};
  // Key's values index this table, so the order of the enum and of these 14 keysyms must agree.
  return kSyms[static_cast<int>(key)];
}

void XTestInput::Press(Key key) {
  if (!display_) return;
  Keysym(SymOf(key));
  Sync();
}

void XTestInput::KeyDown(unsigned long keysym) {
  if (!display_) return;
  if (const KeyCode code = XKeysymToKeycode(display_, keysym)) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  Sync();
}

void XTestInput::KeyUp(unsigned long keysym) {
  if (!display_) return;
  if (const KeyCode code = XKeysymToKeycode(display_, keysym)) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  Sync();
}

bool XTestInput::SetNumLock(bool on) {
  if (!display_) return false;
  const unsigned mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
  const KeyCode code = XKeysymToKeycode(display_, XK_Num_Lock);
  if (!mask || !code) return false;
  // Reads the locked modifiers from the server each time; one press and release of Num Lock
  // toggles the lock, and the result is false if the state still differs afterwards.
  const auto isOn = [&] {
    XkbStateRec state;
    return XkbGetState(display_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & mask) != 0;
  };
  if (isOn() != on) {
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    Sync();
  }
  return isOn() == on;
}

void XTestInput::SetModifier(Modifier modifier, bool down) {
  // Any modifier other than Shift is sent as left Control.
  const KeyCode code = XKeysymToKeycode(display_, modifier == Modifier::Shift ? XK_Shift_L : XK_Control_L);
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

void XTestInput::Chord(Modifier modifier, Key key) { Chord(modifier, SymOf(key)); }

void XTestInput::Chord(Modifier modifier, unsigned long keysym) {
  if (!display_) return;
  SetModifier(modifier, true);
  Keysym(keysym);
  SetModifier(modifier, false);
  Sync();
}

void XTestInput::Hold(Modifier modifier, bool down) {
  if (!display_) return;
  SetModifier(modifier, down);
  Sync();
}

void XTestInput::ButtonDown(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Button(true);
  Sync();
}

void XTestInput::ButtonUp(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Button(false);
  Sync();
}

void XTestInput::Type(const std::string& text) {
  if (!display_) return;
  // Printable ASCII keysyms are the characters' own codes.
  for (char c : text) Keysym(static_cast<unsigned char>(c));
  Sync();
}

bool XTestInput::PressKeysOf(const std::vector<unsigned long>& keysyms, bool control) {
  if (!display_) return false;
  // The map as the server holds it now: a layout switched since this connection read its own
  // copy is not in that copy yet.
  XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return false;
  // The lowest level that has the keysym, on the highest keycode that has it there: the
  // level-three key is the right Alt key, not the spare key that some maps give it too.
  const auto find = [&](unsigned long sym, KeyCode* code, int* level) {
    for (int l = 0; l < 4; ++l) {
      for (int k = xkb->max_key_code; k >= xkb->min_key_code; --k) {
        if (XkbKeyNumGroups(xkb, k) > 0 && l < XkbKeyGroupWidth(xkb, k, 0) && XkbKeySymEntry(xkb, k, l, 0) == sym) {
          *code = static_cast<KeyCode>(k);
          *level = l;
          return true;
        }
      }
    }
    return false;
  };
  KeyCode shift = 0, levelThree = 0, ctrl = 0, code = 0;
  int level = 0;
  // Only the keycodes are kept from these lookups; one that is not found stays 0, and level is
  // scratch until the loop below.
  find(XK_Shift_L, &shift, &level);
  find(XK_ISO_Level3_Shift, &levelThree, &level);
  find(XK_Control_L, &ctrl, &level);
  bool all = true;
  for (unsigned long sym : keysyms) {
    // Level 1 needs Shift, level 2 the level-three key, and level 3 both: a keysym found at level
    // 3 is typed holding Shift and level three. A keysym that cannot be reached is skipped and
    // makes the result false, while the others are still typed.
    if (!find(sym, &code, &level) || (level % 2 && !shift) || (level >= 2 && !levelThree) || (control && !ctrl)) {
      all = false;
      continue;
    }
    std::vector<KeyCode> held;
    if (control) held.push_back(ctrl);
    if (level % 2) held.push_back(shift);
    if (level >= 2) held.push_back(levelThree);
    // Modifiers go down in the order control, Shift, level three and come up in reverse.
    for (KeyCode k : held) XTestFakeKeyEvent(display_, k, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto k = held.rbegin(); k != held.rend(); ++k) XTestFakeKeyEvent(display_, *k, False, CurrentTime);
  }
  // Frees the map fetched above together with its structure.
  XkbFreeKeyboard(xkb, 0, True);
  Sync();
  return all;
}
