// The base of every skinned dialog: turns the dialog procedure into virtual operations,
// centres (and optionally sizes) the window at initialisation, lets the borderless window be
// dragged by any point no control claims, ends the dialog on OK or Cancel when its end flags
// allow, and offers DPI scaling and a solid fill for painting.
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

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
};
