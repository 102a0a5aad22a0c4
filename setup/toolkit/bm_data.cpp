#include "setup/toolkit/bm_data.h"

#include <cstring>
#include <new>

using namespace platform;

BMData::~BMData() {
  m_pPixels.reset();
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
}

bool BMData::Load(int id) {
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = LoadBitmapResource(id);
  if (!m_hBitmap) {
    // Nothing of an earlier bitmap stays behind to be drawn.
    m_pPixels.reset();
    m_nWidth = m_nHeight = 0;
    return false;
  }
  BITMAP info;
  GetObjectW(m_hBitmap, sizeof(info), &info);
  m_pPixels.reset();
  if (info.bmWidth <= 0 || info.bmHeight <= 0) return false;
  const size_t count = static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight);
  m_pPixels.reset(new (std::nothrow) uint32_t[count]);
  if (!m_pPixels) return false;
  m_nWidth = info.bmWidth;
  m_nHeight = info.bmHeight;
  std::memset(m_pPixels.get(), 0, count * 4);
  GetBitmapBits(m_hBitmap, static_cast<long>(count * 4), m_pPixels.get());
  return m_hBitmap && m_pPixels;
}

HBITMAP LoadBitmapResource(int id) {
  // Resource ids are 16-bit; anything else would be taken for a name.
  if (id <= 0 || id > 0xFFFF) return nullptr;
  return LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
}
