// libutil::CMyRegKey: one open key of the registry store with key trees, multi-string
// values, tree copies and a type-mismatch flag; over the same store as the foundation's
// CMyRegKey, and with its information and enumeration records.
#pragma once

#include <string>
#include <vector>

#include "foundation/my_reg_key.h"
#include "platform/registry.h"

namespace libutil {

using platform::DWORD;
using platform::HKEY;
using platform::REGSAM;

class CMyRegKey {
 public:
  static constexpr long kWrongType = -1;

  CMyRegKey() = default;
  virtual ~CMyRegKey();
  CMyRegKey(const CMyRegKey&) = delete;
  CMyRegKey& operator=(const CMyRegKey&) = delete;

  // 0 when nothing was open.
  long Close();
  // Only a successful open replaces (and closes) the key open so far; a failed one keeps it.
  long Create(HKEY root, const char* subKey);
  long Open(HKEY root, const char* subKey);
  long OpenEx(HKEY root, const char* subKey, REGSAM access);
  HKEY GetHandle() const { return key_; }

  long DeleteSubKey(const char* name);
  long DeleteValue(const char* name);
  // Deletes the sub-key with its whole tree; stops at, and returns, the first error.
  long DeleteSubKeyTree(const char* name);
  bool KeyExists(const char* name);
  // Whether the value exists, whatever its size.
  bool ValueExists(const char* name);
  bool IsMultiString(const char* name);

  // Raw read, the type not looked at (*size in: capacity, out: bytes).
  long QueryValue(const char* name, void* data, DWORD* size);
  // Raw read of a string type (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), else -1 and the
  // mismatch flag. A value stored without its final NUL gets one inside the buffer, or
  // fails with ERROR_MORE_DATA when there is no room for it.
  long QueryString(const char* name, char* data, DWORD* size);
  // -1 and the mismatch flag unless a REG_DWORD of 4 bytes came back; *out set on any
  // successful read.
  long QueryDword(const char* name, int* out);
  // -1 when missing or not REG_MULTI_SZ (another string type also sets the mismatch
  // flag); otherwise out is cleared and gets every string, read only within the value.
  long QueryMultiString(const char* name, std::vector<std::string>* out);
  // -1 for an empty list; each string with its NUL, then one more NUL.
  long SetMultiString(const std::vector<std::string>& list, const char* name);
  long SetString(const char* name, const char* text);
  long SetDword(const char* name, DWORD value);
  long SetBinary(const char* name, const void* data, DWORD size);

  // The default value of a sub-key (*size in: capacity, out: bytes).
  long QueryDefault(const char* subKey, char* data, DWORD* size);
  // REG_SZ with the text's length plus one; the second form stores length bytes.
  long SetDefault(const char* subKey, const char* text);
  long SetDefault(const char* subKey, const char* text, DWORD length);

  long QueryInfo(RegKeyInfo* out);
  long EnumKey(DWORD index, RegKeyName* out);
  long EnumValue(DWORD index, RegValueEntry* out);

  // Opens root\subKey, creating it when it cannot be opened, and copies this key's tree into it.
  long CopyTo(HKEY root, const char* subKey);

  int TypeMismatch() const { return typeMismatch_; }

 private:
  HKEY key_ = nullptr;
  int typeMismatch_ = 0;
  std::string text_;
};

// ERROR_INVALID_HANDLE when either handle is null; otherwise copies every sub-key
// (recursively) and then every value, of any size, with its type; the first error ends it.
long CopyKeyTree(HKEY from, HKEY to);

// The module's process-wide text.
void SetRegistryModuleText(const std::string& text);
std::string GetRegistryModuleText();

}  // namespace libutil
