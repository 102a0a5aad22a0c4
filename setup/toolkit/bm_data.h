// One skin bitmap of the module with a copy of its pixels, for the dialog's renderer and
// its controls.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/canvas.h"

class BMData {
 public:
  BMData() = default;
  virtual ~BMData();
  BMData(const BMData&) = delete;
  BMData& operator=(const BMData&) = delete;

  // Loads bitmap resource id; false (and an empty holder) when it does not load.
  bool Load(int id);

  platform::HBITMAP m_hBitmap = nullptr;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  std::unique_ptr<uint32_t[]> m_pPixels;  // width x height pixels, 0x00RRGGBB
};

// A bitmap resource of the module by id; null when there is none.
platform::HBITMAP LoadBitmapResource(int id);
