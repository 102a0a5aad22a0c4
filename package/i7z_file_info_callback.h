// What the 7-Zip runner reports to: progress (a 64-bit value in two halves) and result codes.
#pragma once

#include <cstdint>

class I7zFileInfoCallback {
 public:
  virtual ~I7zFileInfoCallback() = default;
  virtual void OnProgress(uint32_t low, uint32_t high) = 0;
  virtual void OnError(int32_t code) = 0;
};
