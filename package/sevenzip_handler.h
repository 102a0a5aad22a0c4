// The steps extraction and packing both start with: the loaded library, then its 7z handler.
// A failure lands in the caller's outcome (its result and message).
#pragma once

#include <string>

#include "package/sevenzip_com.h"
#include "package/sevenzip_library.h"

namespace sevenzip {

// The loaded library; null with kE_FAIL and the reason in the outcome otherwise.
template <class Outcome>
const LibraryFunctions* LoadLibraryFor(Outcome* outcome) {
  std::string error;
  const LibraryFunctions* library = GetLibrary(&error);
  if (!library) {
    outcome->result = kE_FAIL;
    outcome->message = error;
  }
  return library;
}

// The library's 7z handler as the interface iid names; false with the failure in the outcome.
template <class Interface, class Outcome>
bool Create7zHandler(const LibraryFunctions* library, const GUID& iid, ComPtr<Interface>* archive, Outcome* outcome) {
  const HRESULT hr = library->createObject(&kCLSID_Format7z, &iid, reinterpret_cast<void**>(archive->Receive()));
  if (hr == kS_OK && *archive) return true;
  outcome->result = hr != kS_OK ? hr : kE_FAIL;
  outcome->message = "the 7z handler could not be created";
  return false;
}

}  // namespace sevenzip
