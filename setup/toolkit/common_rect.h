// The rectangle of a skinned control in its dialog's client area, with the same-sized
// rectangle at the origin kept beside it for drawing into the control's own bitmap.
#pragma once

#include <cstdint>

#include "platform/gui/window.h"

class CommonRect {
 public:
  CommonRect() = default;
  CommonRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  CommonRect(const CommonRect&) = default;
  CommonRect& operator=(const CommonRect&) = default;
  virtual ~CommonRect() = default;

  void Set(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t Width() const { return m_nWidth; }
  int32_t Height() const { return m_nHeight; }
  int32_t Left() const { return m_nLeft; }
  int32_t Top() const { return m_nTop; }
  int32_t Right() const { return m_nRight; }
  int32_t Bottom() const { return m_nBottom; }
  // The four edges.
  platform::RECT GetRect() const;
  // 0, 0, width, height.
  platform::RECT GetLocalRect() const;
  // Left and top move in (Deflate) or out (Inflate) by n, never below 0; right and
  // bottom move by n the other way.
  void Deflate(int32_t n);
  void Inflate(int32_t n);

 private:
  void Update();

  int32_t m_nLeft = 0;
  int32_t m_nTop = 0;
  int32_t m_nRight = 0;
  int32_t m_nBottom = 0;
  int32_t m_nOriginX = 0;
  int32_t m_nOriginY = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
};
