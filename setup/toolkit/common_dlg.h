// The base of every skinned dialog: turns the dialog procedure into virtual operations,
// centres (and optionally sizes) the window at initialisation, lets the borderless window be
// dragged by any point no control claims, ends the dialog on OK or Cancel when its end flags
// allow, and offers DPI scaling and a solid fill for painting. Its drawn controls take the
// keyboard as windows would: Tab and Shift+Tab through GetTabStops, a press on one of them
// gives it the focus (its frame waits for a key), Space on the focused one, Enter on a focused
// push button or else the DefaultCommand.
#pragma once

#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/toolkit/key_focus.h"

class CommonDlg {
 public:
  CommonDlg() = default;
  virtual ~CommonDlg() = default;

  virtual int OnInitDialog(platform::HWND hwnd);
  // Every dialog procedure of a subclass hands its messages here.
  virtual platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                       platform::LPARAM lParam);
  // First look at every message; for a left press, whether a control took it.
  virtual platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  virtual int OnCommand(platform::WPARAM wParam, platform::LPARAM lParam);
  virtual int OnReserved(intptr_t a, intptr_t b);
  virtual void OnPaint();
  virtual void OnCreate();
  // The tab order: the controls and child windows that may take the keyboard focus, visible
  // or not (the hidden and disabled ones are passed over).
  virtual std::vector<TabStop> GetTabStops();
  // The command Enter gives when no push button has the focus; 0: none (Enter is OK).
  virtual int DefaultCommand();
  virtual int GetDpi();
  virtual int Scale(int x);
  virtual int FillSolid(platform::HDC hdc, const platform::RECT* rect, platform::COLORREF colour);

  // Sends WM_CLOSE to the dialog.
  platform::LRESULT SendClose();

  // Bit values of m_nEndFlags.
  static constexpr int kEndOnCancel = 1;
  static constexpr int kEndOnOk = 2;

  platform::HWND m_hWnd = nullptr;
  int m_bFixedSize = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nEndFlags = kEndOnOk | kEndOnCancel;
  KeyFocus m_keyFocus;
};
