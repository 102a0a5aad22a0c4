// A progress bar: a border, then the bar over a background, in colours or in two
// bitmaps (state bitmap 0 the background, 1 the bar).
#pragma once

#include "setup/toolkit/common_ctrl.h"

class ProcessCtrl : public CommonCtrl {
 public:
  ProcessCtrl(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Without a context it draws through the parent window's.
  int Draw(platform::HDC hdc) override;
  virtual void SetRange(int32_t minimum, int32_t maximum);
  // Stores the position and redraws at once through the parent window's context.
  virtual void SetPos(int32_t pos);
  int32_t GetPos() const { return m_nPos; }
  virtual void SetBorder(int32_t width, platform::COLORREF colour);
  virtual void SetBarColours(platform::COLORREF bar, platform::COLORREF background);

 protected:
  // The bar's width inside an inner width: none when the range is empty, and never
  // outside [0, inner width] for a position outside the range.
  int32_t BarWidth(int32_t innerWidth) const;
  int Paint(platform::HDC hdc);

  int32_t m_nMin = 0;
  int32_t m_nMax = 100;
  int32_t m_nPos = 0;
  int32_t m_nBorderWidth = 0;
  platform::COLORREF m_clrBorder = 0;
  platform::COLORREF m_clrBar = 0;
  platform::COLORREF m_clrBackground = 0;
};
