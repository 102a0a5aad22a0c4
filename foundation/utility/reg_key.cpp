/*
 * Wraps one open registry key handle in CMyRegKey, with typed reads that set a sticky
 * type-mismatch flag, multi-string parsing and writing, and recursive deletion and copying of key
 * trees. Reads of unknown size go through ReadWhole, which learns the size before reading. Several
 * simple reads and writes are handed to reg_key_records. CopyKeyTree and DeleteSubKeyTree recurse
 * one level per sub-key, and each level holds its own handles. A mutex guards the process-wide
 * module text.
 */
#include "foundation/utility/reg_key.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/reg_key_records.h"

using namespace platform;

namespace libutil {
namespace {

std::mutex g_textMutex;
std::string g_moduleText;

// A name from an enumeration that does not address exactly one sub-key (empty, or holding
// the path separator) would lead the walk back into the key itself.
bool IsSingleKeyName(const char* name) { return name[0] != '\0' && std::strchr(name, '\\') == nullptr; }

using reg_key_records::IsStringType;

// Reads a whole value, whatever its size.
long ReadWhole(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data) {
  // Asks for the size, then reads into a buffer of that size. When the value grew between the two
  // calls the pair is retried, up to four times, after which ERROR_MORE_DATA is returned. On
  // success the buffer is cut to the size actually read.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    long status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    data->assign(size, 0);
    status = RegQueryValueExA(key, name, nullptr, type, data->empty() ? nullptr : data->data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (status == ERROR_SUCCESS) data->resize(size);
    return status;
  }
  return ERROR_MORE_DATA;
}

}  // namespace

CMyRegKey::~CMyRegKey() { Close(); }

long CMyRegKey::Close() {
  if (!key_) return ERROR_SUCCESS;
  const long status = RegCloseKey(key_);
  key_ = nullptr;
  return status;
}

// The previous handle is closed only after the new open succeeded, and the status returned is that
// of the close, so a successful open can still report the previous key's close error.
long CMyRegKey::Create(HKEY root, const char* subKey) {
  HKEY opened = nullptr;
  const long status = RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return status;
  const long closed = Close();
  key_ = opened;
  return closed;
}

long CMyRegKey::Open(HKEY root, const char* subKey) {
  HKEY opened = nullptr;
  const long status = RegOpenKeyA(root, subKey, &opened);
  if (status != ERROR_SUCCESS) return status;
  const long closed = Close();
  key_ = opened;
  return closed;
}

long CMyRegKey::OpenEx(HKEY root, const char* subKey, REGSAM access) {
  HKEY opened = nullptr;
  const long status = RegOpenKeyExA(root, subKey, 0, access, &opened);
  if (status != ERROR_SUCCESS) return status;
  const long closed = Close();
  key_ = opened;
  return closed;
}

long CMyRegKey::DeleteSubKey(const char* name) { return RegDeleteKeyA(key_, name); }
long CMyRegKey::DeleteValue(const char* name) { return RegDeleteValueA(key_, name); }

long CMyRegKey::DeleteSubKeyTree(const char* name) {
  if (!name) return ERROR_INVALID_PARAMETER;
  CMyRegKey sub;
  long status = sub.OpenEx(key_, name, KEY_ALL_ACCESS);
  if (status != ERROR_SUCCESS) return status;
  char child[256];
  // Always the first remaining sub-key; an error ends the walk instead of retrying it.
  while ((status = RegEnumKeyA(sub.key_, 0, child, sizeof(child))) == ERROR_SUCCESS) {
    if (!IsSingleKeyName(child)) return ERROR_INVALID_PARAMETER;
    status = sub.DeleteSubKeyTree(child);
    if (status != ERROR_SUCCESS) return status;
  }
  // Only running out of sub-keys lets the deletion go on; any other enumeration error is returned
  // with the key left in place.
  if (status != ERROR_NO_MORE_ITEMS) return status;
  // The handle on the key is released before the key itself is deleted through the parent.
  sub.Close();
  return RegDeleteKeyA(key_, name);
}

bool CMyRegKey::KeyExists(const char* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(key_, name, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool CMyRegKey::ValueExists(const char* name) {
  DWORD size = 0;
  return RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

bool CMyRegKey::IsMultiString(const char* name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  return RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ;
}

long CMyRegKey::QueryValue(const char* name, void* data, DWORD* size) {
  return reg_key_records::QueryRawValue(key_, name, data, size);
}

long CMyRegKey::QueryString(const char* name, char* data, DWORD* size) {
  if (!data || !size) return ERROR_INVALID_PARAMETER;
  // RegQueryValueExA overwrites *size with the stored length, so the capacity is kept for the NUL
  // check below.
  const DWORD capacity = *size;
  DWORD type = REG_NONE;
  const long status = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data), size);
  // The type is checked on ERROR_MORE_DATA too, so a too-large value of another type reports -1
  // rather than asking for a larger buffer.
  if ((status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && !IsStringType(type)) {
    typeMismatch_ = 1;
    return kWrongType;
  }
  if (status != ERROR_SUCCESS) return status;
  // A value stored without its NUL must not let the caller read past it.
  if (*size == 0 || data[*size - 1] != '\0') {
    // Example: capacity 8 and a stored "abcdefgh" without NUL give *size 9 and ERROR_MORE_DATA; a
    // stored "abcde" in the same buffer gets data[5] set to NUL and *size stays 5.
    if (*size >= capacity) {
      *size += 1;
      return ERROR_MORE_DATA;
    }
    data[*size] = '\0';
  }
  return status;
}

long CMyRegKey::QueryDword(const char* name, int* out) {
  uint32_t value = 0;
  DWORD size = sizeof(value);
  DWORD type = REG_NONE;
  const long status = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // *out is written before the type check, so a 4-byte value of another type still lands in it
  // while -1 is returned.
  if (status == ERROR_SUCCESS && out) *out = static_cast<int>(value);
  if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return status;
  // ERROR_MORE_DATA here means the stored value is longer than 4 bytes, which counts as a wrong
  // type.
  if (status == ERROR_MORE_DATA || type != REG_DWORD || size != 4) {
    typeMismatch_ = 1;
    return kWrongType;
  }
  return status;
}

long CMyRegKey::QueryMultiString(const char* name, std::vector<std::string>* out) {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  // Any read failure, a missing value included, is reported as -1 rather than as the registry
  // status.
  if (ReadWhole(key_, name, &type, &data) != ERROR_SUCCESS) return kWrongType;
  if (type != REG_MULTI_SZ) {
    if (IsStringType(type)) typeMismatch_ = 1;
    return kWrongType;
  }
  if (out) {
    out->clear();
    size_t start = 0;
    // Example: the bytes "a\0bc\0\0" give "a" and "bc". A last string without its NUL ends at the
    // value's end, after which start passes data.size() and the loop stops.
    while (start < data.size()) {
      const auto begin = data.begin() + static_cast<std::ptrdiff_t>(start);
      const auto nul = std::find(begin, data.end(), BYTE{0});
      if (nul == begin) break;  // the empty string that ends the list
      out->emplace_back(begin, nul);
      start = static_cast<size_t>(nul - data.begin()) + 1;
    }
  }
  return ERROR_SUCCESS;
}

long CMyRegKey::SetMultiString(const std::vector<std::string>& list, const char* name) {
  if (list.empty()) return kWrongType;
  std::string bytes;
  for (const auto& s : list) {
    bytes += s;
    bytes.push_back('\0');
  }
  // For {"a", "bc"} the seven bytes "a\0bc\0\0" are written.
  bytes.push_back('\0');
  return RegSetValueExA(key_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

long CMyRegKey::SetString(const char* name, const char* text) {
  return reg_key_records::WriteString(key_, name, text);
}

long CMyRegKey::SetDword(const char* name, DWORD value) { return reg_key_records::WriteDword(key_, name, value); }

long CMyRegKey::SetBinary(const char* name, const void* data, DWORD size) {
  return reg_key_records::WriteBinary(key_, name, data, size);
}

long CMyRegKey::QueryDefault(const char* subKey, char* data, DWORD* size) {
  HKEY sub = nullptr;
  // A null subKey opens the key itself; the empty value name addresses the default value.
  long status = RegOpenKeyExA(key_, subKey ? subKey : "", 0, KEY_QUERY_VALUE, &sub);
  if (status != ERROR_SUCCESS) return status;
  status = RegQueryValueExA(sub, "", nullptr, nullptr, reinterpret_cast<BYTE*>(data), size);
  RegCloseKey(sub);
  return status;
}

long CMyRegKey::SetDefault(const char* subKey, const char* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  return SetDefault(subKey, text, static_cast<DWORD>(std::strlen(text) + 1));
}

long CMyRegKey::SetDefault(const char* subKey, const char* text, DWORD length) {
  if (!text) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  // Creating the sub-key rather than opening it lets the default be set on a key that does not
  // exist yet.
  long status = RegCreateKeyExA(key_, subKey ? subKey : "", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(sub, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), length);
  RegCloseKey(sub);
  return status;
}

long CMyRegKey::QueryInfo(RegKeyInfo* out) { return reg_key_records::ReadKeyInfo(key_, out); }

long CMyRegKey::EnumKey(DWORD index, RegKeyName* out) { return reg_key_records::ReadKeyName(key_, index, out); }

long CMyRegKey::EnumValue(DWORD index, RegValueEntry* out) {
  return reg_key_records::ReadValueEntry(key_, index, out);
}

long CMyRegKey::CopyTo(HKEY root, const char* subKey) {
  CMyRegKey destination;
  long status = destination.Open(root, subKey);
  // Open is tried first so that an existing destination is reused; values there with the same
  // names are overwritten and the others stay.
  if (status != ERROR_SUCCESS) status = destination.Create(root, subKey);
  if (status != ERROR_SUCCESS) return status;
  return CopyKeyTree(key_, destination.key_);
}

long CopyKeyTree(HKEY from, HKEY to) {
  if (!from || !to) return ERROR_INVALID_HANDLE;
  char name[261];
  long status = ERROR_SUCCESS;
  // from is only read, so a rising index walks every sub-key once; each is created under to and
  // filled recursively before the next.
  for (DWORD index = 0; (status = RegEnumKeyA(from, index, name, sizeof(name))) == ERROR_SUCCESS; ++index) {
    if (!IsSingleKeyName(name)) return ERROR_INVALID_PARAMETER;
    HKEY source = nullptr;
    status = RegOpenKeyExA(from, name, 0, KEY_READ, &source);
    if (status != ERROR_SUCCESS) return status;
    HKEY target = nullptr;
    // The target handle needs create and set rights so that the recursive call can add its own
    // sub-keys and values.
    status = RegCreateKeyExA(to, name, 0, nullptr, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr,
                             &target, nullptr);
    if (status == ERROR_SUCCESS) {
      status = CopyKeyTree(source, target);
      RegCloseKey(target);
    }
    RegCloseKey(source);
    if (status != ERROR_SUCCESS) return status;
  }
  if (status != ERROR_NO_MORE_ITEMS) return status;

  DWORD values = 0, maxName = 0, maxData = 0;
  status = RegQueryInfoKeyA(from, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &maxName, &maxData,
                            nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The largest value name length does not count the terminating NUL, hence the extra byte.
  std::vector<char> valueName(maxName + 1);
  for (DWORD index = 0;; ++index) {
    DWORD nameSize = static_cast<DWORD>(valueName.size());
    DWORD dataSize = 0;
    DWORD type = REG_NONE;
    // The size first: values have no size limit.
    status = RegEnumValueA(from, index, valueName.data(), &nameSize, nullptr, &type, nullptr, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> data;
    // The value is read again by name so that ReadWhole can size its buffer; the type from this
    // read is the one written.
    status = ReadWhole(from, valueName.data(), &type, &data);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExA(to, valueName.data(), 0, type, data.empty() ? nullptr : data.data(),
                            static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

void SetRegistryModuleText(const std::string& text) {
  // The lock keeps each copy in or out whole even when threads set and read the text at the same
  // time.
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_moduleText = text;
}

std::string GetRegistryModuleText() {
  std::lock_guard<std::mutex> lock(g_textMutex);
  return g_moduleText;
}

}  // namespace libutil
