// The progress half of the extract and update callbacks: totals and positions go to the
// console's percent printer.
#pragma once

#include <cstdint>

#include "package/alone_console.h"
#include "package/sevenzip_interfaces.h"

namespace sevenzip {

template <class Callback>
class PrintedProgress : public Callback {
 public:
  explicit PrintedProgress(alone::PercentPrinter* printer) : printer_(printer) {}

  HRESULT SetTotal(uint64_t total) override {
    printer_->SetTotal(total);
    return kS_OK;
  }
  HRESULT SetCompleted(const uint64_t* completed) override {
    if (completed) printer_->SetCompleted(*completed);
    return kS_OK;
  }

 protected:
  ~PrintedProgress() = default;
  alone::PercentPrinter* printer_;
};

}  // namespace sevenzip
