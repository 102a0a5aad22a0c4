/*
 * Wraps one open registry key handle, together with the subkey text it was opened with. Open and
 * OpenEx close any handle already held before opening again, and the destructor closes the last
 * one. The typed queries call the registry directly and add their own type or length checks. Raw
 * reads, writes, enumeration and key information go to reg_key_records with the held handle.
 */
#include "foundation/my_reg_key.h"

#include <cstring>
#include <vector>

#include "foundation/reg_key_records.h"
#include "foundation/text_conversion.h"

using namespace platform;

// Close is safe to reach here after an explicit Close, because it nulls key_.
CMyRegKey::~CMyRegKey() { Close(); }

long CMyRegKey::Open(HKEY root, const char* subKey, bool create) {
  Close();
  // A std::string cannot be built from a null pointer, hence the empty fallback. The text is
  // stored even when the open then fails.
  subKey_ = subKey ? subKey : "";
  if (create) return RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  return RegOpenKeyA(root, subKey, &key_);
}

long CMyRegKey::OpenEx(HKEY root, const char* subKey, REGSAM access) {
  Close();
  subKey_ = subKey ? subKey : "";
  return RegOpenKeyExA(root, subKey, 0, access, &key_);
}

long CMyRegKey::OpenAllAccess64(HKEY root, const char* subKey) {
  return OpenEx(root, subKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
}

void CMyRegKey::Close() {
  // Resetting key_ keeps a second Close, or the destructor, from closing the same handle again.
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

long CMyRegKey::QueryDword(const char* name, int* out) {
  // With no type requested, whatever the value holds is read, up to 4 bytes. Starting from 0 means
  // a 2-byte value leaves the upper bytes zero.
  uint32_t value = 0;
  DWORD size = sizeof(value);
  const long status = RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  if (status == ERROR_SUCCESS && out) *out = static_cast<int>(value);
  return status;
}

long CMyRegKey::QueryDwordChecked(const char* name, int* out) {
  uint32_t value = 0;
  DWORD size = sizeof(value);
  DWORD type = REG_NONE;
  const long status = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (status != ERROR_SUCCESS) return status;
  // *out is written before the type test, so a value of the wrong type still fills it while the
  // call returns kWrongType.
  if (out) *out = static_cast<int>(value);
  return (type == REG_DWORD && size == 4) ? status : kWrongType;
}

long CMyRegKey::QueryString(const char* name, std::string* out) { return QueryText(name, 200, out); }

long CMyRegKey::QueryWString(const char* name, std::wstring* out) {
  std::string text;
  // 400 bytes of ANSI text are read, then widened. The status reflects only the read.
  const long status = QueryText(name, 400, &text);
  if (status == ERROR_SUCCESS && out) *out = AnsiToWide(text);
  return status;
}

long CMyRegKey::QueryText(const char* name, uint32_t capacity, std::string* out) {
  // The buffer is zero-filled, so a value shorter than capacity always has a NUL within size for
  // strnlen to stop at.
  std::vector<char> buffer(capacity, '\0');
  DWORD size = capacity;
  const long status = RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
  // Only the bytes the value holds count, whether or not it ends with a NUL.
  if (status == ERROR_SUCCESS && out) out->assign(buffer.data(), strnlen(buffer.data(), size));
  return status;
}

long CMyRegKey::QueryValue(const char* name, void* data, uint32_t* size) {
  return reg_key_records::QueryRawValue(key_, name, data, size);
}

long CMyRegKey::QueryStringData(const char* name, void* data, uint32_t* size) {
  DWORD type = REG_NONE;
  const long status = RegQueryValueExA(key_, name, nullptr, &type, static_cast<BYTE*>(data), size);
  if (status != ERROR_SUCCESS) return status;
  // The data is already copied into the caller's buffer when a non-string type is reported.
  return reg_key_records::IsStringType(type) ? status : kWrongType;
}

long CMyRegKey::SetDword(const char* name, uint32_t value) {
  return reg_key_records::WriteDword(key_, name, value);
}

long CMyRegKey::SetString(const char* name, const char* value) {
  return reg_key_records::WriteString(key_, name, value);
}

long CMyRegKey::SetBinary(const char* name, const void* data, uint32_t size) {
  return reg_key_records::WriteBinary(key_, name, data, size);
}

long CMyRegKey::EnumKey(uint32_t index, RegKeyName* out) { return reg_key_records::ReadKeyName(key_, index, out); }

long CMyRegKey::EnumValue(uint32_t index, RegValueEntry* out) {
  return reg_key_records::ReadValueEntry(key_, index, out);
}

long CMyRegKey::QueryInfo(RegKeyInfo* out) { return reg_key_records::ReadKeyInfo(key_, out); }

long CMyRegKey::DeleteSubKey(const char* subKey) { return RegDeleteKeyA(key_, subKey); }
