/*
 * Loads the 7-Zip codec library once per process under g_mutex and keeps its exports in globals
 * that GetLibrary hands out. FindLibraryPath picks the path. LoadLocked resolves the exports and
 * refuses a library whose interface type differs, and only a full success fills g_library and
 * g_functions and sets g_loaded, so a failed load leaves the old state and is tried again on the
 * next call. SetLibraryPathOverride clears that state so the next call loads afresh. ClearVariant
 * and AllocString read the globals without taking the lock.
 */
#include "package/sevenzip_library.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dynlib.h"
#include "platform/file.h"

namespace sevenzip {
namespace {

std::mutex g_mutex;
std::unique_ptr<platform::DynamicLibrary> g_library;
LibraryFunctions g_functions;
bool g_loaded = false;
std::string g_override;

std::string FindLibraryPath() {
  if (!g_override.empty()) return g_override;
  // An empty LUMENIX_7Z_LIBRARY counts as unset.
  if (const char* env = std::getenv("LUMENIX_7Z_LIBRARY"); env && *env) return env;
  for (const char* candidate : {"/usr/lib/p7zip/7z.so", "/usr/libexec/p7zip/7z.so", "/usr/lib/7zip/7z.so"}) {
    if (platform::PathExists(candidate)) return candidate;
  }
  // When no candidate exists the first location is still returned, so the load error names a
  // concrete path.
  return "/usr/lib/p7zip/7z.so";
}

bool LoadLocked(std::string* error) {
  const std::string path = FindLibraryPath();
  auto library = std::make_unique<platform::DynamicLibrary>();
  if (!library->Load(path)) {
    *error = "cannot load the 7-Zip library " + path + ": " + library->GetError();
    return false;
  }
  auto getModuleProp = reinterpret_cast<GetModulePropFunc>(library->GetSymbol("GetModuleProp"));
  LibraryFunctions f;
  f.createObject = reinterpret_cast<CreateObjectFunc>(library->GetSymbol("CreateObject"));
  f.sysAllocString = reinterpret_cast<SysAllocStringFunc>(library->GetSymbol("SysAllocString"));
  f.sysFreeString = reinterpret_cast<SysFreeStringFunc>(library->GetSymbol("SysFreeString"));
  f.variantClear = reinterpret_cast<VariantClearFunc>(library->GetSymbol("VariantClear"));
  if (!getModuleProp || !f.createObject || !f.sysAllocString || !f.sysFreeString || !f.variantClear) {
    *error = path + " is not a usable 7-Zip codec library (missing exports)";
    return false;
  }
  // Our interface declarations have no virtual destructor; a library built with one has
  // other vtables, and calling into it would crash.
  PROPVARIANT value{};
  if (getModuleProp(kModulePropInterfaceType, &value) != kS_OK || value.vt != kVT_UI4 ||
      value.ulVal != kInterfaceTypeNoVirtualDestructor) {
    *error = path + " has an unsupported interface type";
    return false;
  }
  PROPVARIANT version{};
  // A missing version, or one that is not a UI4, leaves f.version at 0 instead of failing the
  // load.
  if (getModuleProp(kModulePropVersion, &version) == kS_OK && version.vt == kVT_UI4) f.version = version.ulVal;
  g_library = std::move(library);
  g_functions = f;
  g_loaded = true;
  return true;
}

}  // namespace

const LibraryFunctions* GetLibrary(std::string* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_loaded) return &g_functions;
  std::string ignored;
  // Callers may pass a null error; the reason then goes into a throwaway string.
  if (!LoadLocked(error ? error : &ignored)) return nullptr;
  return &g_functions;
}

void SetLibraryPathOverride(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = path;
  g_loaded = false;
  g_functions = LibraryFunctions{};
  // The old library stays mapped: objects or threads of an earlier run may still point into it.
  static std::vector<std::unique_ptr<platform::DynamicLibrary>> retired;
  if (g_library) retired.push_back(std::move(g_library));
}

void ClearVariant(PROPVARIANT* value) {
  if (value->vt == kVT_EMPTY) return;
  // Before a successful load the library is not called, and the variant is only marked empty.
  if (g_loaded && g_functions.variantClear) {
    g_functions.variantClear(value);
  }
  value->vt = kVT_EMPTY;
}

BSTR AllocString(const wchar_t* text) {
  // Before a successful load this returns null without allocating.
  if (!g_loaded || !g_functions.sysAllocString) return nullptr;
  return g_functions.sysAllocString(text);
}

}  // namespace sevenzip
