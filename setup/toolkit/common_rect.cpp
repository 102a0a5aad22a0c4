/*
 * Every Set recomputes width, height and the zero origin from the four edges, and Deflate and
 * Inflate go through Set so those stay in step with the edges.
 */
#include "setup/toolkit/common_rect.h"

#include <algorithm>

CommonRect::CommonRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { Set(left, top, right, bottom); }

void CommonRect::Set(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_nLeft = left;
  m_nTop = top;
  m_nRight = right;
  m_nBottom = bottom;
  Update();
}

platform::RECT CommonRect::GetRect() const { return platform::RECT{m_nLeft, m_nTop, m_nRight, m_nBottom}; }

platform::RECT CommonRect::GetLocalRect() const { return platform::RECT{m_nOriginX, m_nOriginY, m_nWidth, m_nHeight}; }

void CommonRect::Deflate(int32_t n) {
  Set(std::max(0, m_nLeft + n), std::max(0, m_nTop + n), m_nRight - n, m_nBottom - n);
}

void CommonRect::Inflate(int32_t n) {
  // Example: Inflate(3) on (1, 5, 10, 10) gives (0, 2, 13, 13). The left edge stops at 0, so the
  // width grows by 4, not 6.
  Set(std::max(0, m_nLeft - n), std::max(0, m_nTop - n), m_nRight + n, m_nBottom + n);
}

void CommonRect::Update() {
  m_nOriginX = 0;
  m_nOriginY = 0;
  m_nWidth = m_nRight - m_nLeft;
  m_nHeight = m_nBottom - m_nTop;
}
