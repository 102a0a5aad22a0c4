// The 7-Zip codec library, loaded once per process at run time and checked for the binary
// interface our declarations assume.
#pragma once

#include <string>

#include "package/sevenzip_interfaces.h"

namespace sevenzip {

struct LibraryFunctions {
  CreateObjectFunc createObject = nullptr;
  SysAllocStringFunc sysAllocString = nullptr;
  SysFreeStringFunc sysFreeString = nullptr;
  VariantClearFunc variantClear = nullptr;
  uint32_t version = 0;  // major << 16 | minor
};

// The library's functions; null with a reason in *error when the library is missing, lacks
// an export we need, or is built with another interface type. Thread-safe; a failed load is
// retried on the next call.
const LibraryFunctions* GetLibrary(std::string* error);

// Where the library is looked for: the override when set, else LUMENIX_7Z_LIBRARY, else
// the p7zip-full locations. Setting it drops the loaded library (tests only; no run may be
// in progress).
void SetLibraryPathOverride(const std::string& path);

// Frees a variant the library filled in, with the library's own function.
void ClearVariant(PROPVARIANT* value);
// A BSTR from the library's allocator; null when the library is not loaded.
BSTR AllocString(const wchar_t* text);

}  // namespace sevenzip
