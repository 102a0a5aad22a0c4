// A label or picture: its state-0 bitmap under a text that may wrap; wrapped text with
// DT_EDITCONTROL is centred vertically. It can measure the widths of the lines its text
// breaks into, once, so the dialog can place what follows a wrapped label.
#pragma once

#include <vector>

#include "setup/toolkit/common_ctrl.h"

class StaticCtrl : public CommonCtrl {
 public:
  StaticCtrl(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Without a context it draws through the parent window's.
  int Draw(platform::HDC hdc) override;
  virtual void SetMeasureLines(int32_t flag);
  std::vector<int32_t> GetLineWidths();

 protected:
  int Paint(platform::HDC hdc);
  // Breaks the text into lines no wider than the available width (by words, or by
  // characters when it has no blank or the system is Chinese or Japanese) and keeps
  // their widths, measured in the context's current font.
  void MeasureLines(platform::HDC hdc, int32_t available);

  int32_t m_bMeasureLines = 0;
  int32_t m_bNeedsMeasuring = 1;
  std::vector<int32_t> m_vecLineWidths;
};
