// A colour button with an icon, a title and a text, each placed by a rectangle relative
// to the control's top-left corner.
#pragma once

#include <string>

#include "setup/toolkit/button_color_ctrl_ex.h"

class ButtonColorWithTitleCtrl : public ButtonColorCtrlEx {
 public:
  ButtonColorWithTitleCtrl(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  int Draw(platform::HDC hdc) override;
  virtual void SetIcon(platform::HBITMAP bitmap);
  virtual void SetTitle(const std::wstring& title);
  virtual void SetTitleFont(platform::HFONT font);
  virtual void SetTitleColour(platform::COLORREF colour);
  virtual void SetTitleRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  virtual void SetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  virtual void SetIconRect(int32_t x, int32_t y, int32_t width, int32_t height);

 protected:
  std::wstring m_strTitle;
  platform::HFONT m_hTitleFont = nullptr;
  platform::COLORREF m_clrTitle = 0;
  platform::HBITMAP m_hIcon = nullptr;
  platform::RECT m_rcTitle;
  platform::RECT m_rcTextArea;
  int32_t m_nIconX = 0;
  int32_t m_nIconY = 0;
  int32_t m_nIconWidth = 0;
  int32_t m_nIconHeight = 0;
};
