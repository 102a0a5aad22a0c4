// A real dialog button, owner-drawn: a border and a fill that follows the pressed look,
// under its text. It stays abstract (Draw is not given): a base for such buttons.
#pragma once

#include "platform/gui/owner_draw.h"
#include "setup/toolkit/common_ctrl.h"

class ButtonCtrl : public CommonCtrl {
 public:
  // Once a window is attached, it is the control's parent.
  ButtonCtrl(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Also the window's text when a window is attached.
  void SetText(const std::wstring& text) override;
  std::wstring GetText() override;
  // Also shows or hides the window.
  void SetVisible(bool visible) override;
  bool IsVisible() override;

  // Takes the dialog's button of that id.
  virtual bool Attach(platform::HWND dialog, int32_t id);
  // Takes the window and its client rectangle; whether the window is not null.
  virtual bool AttachWindow(platform::HWND hwnd);
  // Draws for WM_DRAWITEM when visible and the record is this button's (or the id is
  // negative); 1 when it drew.
  virtual int OnDrawItem(const platform::DRAWITEMSTRUCT* drawItem);
  virtual void SetBorder(int32_t width, platform::COLORREF colour);
  virtual void SetFillColours(platform::COLORREF pressed, platform::COLORREF normal);

 protected:
  platform::HWND m_hWindow = nullptr;  // the attached button, null before
  int32_t m_nBorderWidth = 0;
  platform::COLORREF m_clrBorder = 0;
  platform::COLORREF m_clrPressedFill = 0;
  platform::COLORREF m_clrNormalFill = 0;
};
