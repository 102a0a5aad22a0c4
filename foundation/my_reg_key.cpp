#include "foundation/my_reg_key.h"

#include <algorithm>
#include <cstring>

#include "foundation/text_conversion.h"

using namespace platform;

CMyRegKey::~CMyRegKey() { Close(); }

long CMyRegKey::Open(HKEY root, const char* subKey, bool create) {
  Close();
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
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

long CMyRegKey::QueryDword(const char* name, int* out) {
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
  if (out) *out = static_cast<int>(value);
  return (type == REG_DWORD && size == 4) ? status : kWrongType;
}

long CMyRegKey::QueryString(const char* name, std::string* out) {
  char buffer[200] = {};
  DWORD size = sizeof(buffer);
  const long status = RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  // Only the bytes the value holds count, whether or not it ends with a NUL.
  if (status == ERROR_SUCCESS && out) out->assign(buffer, strnlen(buffer, size));
  return status;
}

long CMyRegKey::QueryWString(const char* name, std::wstring* out) {
  char buffer[400] = {};
  DWORD size = sizeof(buffer);
  const long status = RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  if (status == ERROR_SUCCESS && out) *out = AnsiToWide(std::string(buffer, strnlen(buffer, size)));
  return status;
}

long CMyRegKey::QueryValue(const char* name, void* data, uint32_t* size) {
  return RegQueryValueExA(key_, name, nullptr, nullptr, static_cast<BYTE*>(data), size);
}

long CMyRegKey::QueryStringData(const char* name, void* data, uint32_t* size) {
  DWORD type = REG_NONE;
  const long status = RegQueryValueExA(key_, name, nullptr, &type, static_cast<BYTE*>(data), size);
  if (status != ERROR_SUCCESS) return status;
  return (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) ? status : kWrongType;
}

long CMyRegKey::SetDword(const char* name, uint32_t value) {
  return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

long CMyRegKey::SetString(const char* name, const char* value) {
  if (!value) return ERROR_INVALID_PARAMETER;
  return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>(std::strlen(value) + 1));
}

long CMyRegKey::SetBinary(const char* name, const void* data, uint32_t size) {
  return RegSetValueExA(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

long CMyRegKey::EnumKey(uint32_t index, RegKeyName* out) {
  char name[256] = {};
  const long status = RegEnumKeyA(key_, index, name, sizeof(name));
  if (status == ERROR_SUCCESS && out) {
    std::memcpy(out->name, name, sizeof(name));
    out->length = sizeof(name);
  }
  return status;
}

long CMyRegKey::EnumValue(uint32_t index, RegValueEntry* out) {
  char name[256] = {};
  DWORD nameLength = sizeof(name);
  BYTE data[1024] = {};
  DWORD dataSize = sizeof(data);
  DWORD type = REG_NONE;
  const long status = RegEnumValueA(key_, index, name, &nameLength, nullptr, &type, data, &dataSize);
  if (status == ERROR_SUCCESS && out) {
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->name, name, sizeof(name));
    out->nameLength = nameLength;
    out->type = type;
    std::memcpy(out->data, data, dataSize);
    out->dataSize = dataSize;
  }
  return status;
}

long CMyRegKey::QueryInfo(RegKeyInfo* out) {
  char className[100] = {};
  DWORD classLength = sizeof(className);
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
  const long status = RegQueryInfoKeyA(key_, className, &classLength, nullptr, &subKeys, &maxSubKey, &maxClass, &values,
                                       &maxValueName, &maxValue, nullptr, nullptr);
  if (status == ERROR_SUCCESS && out) {
    std::memset(out->className, 0, sizeof(out->className));
    std::memcpy(out->className, className, std::min<size_t>(strnlen(className, sizeof(className)), 99));
    out->classNameLength = classLength;
    out->subKeys = subKeys;
    out->maxSubKeyLength = maxSubKey;
    out->maxClassLength = maxClass;
    out->values = values;
    out->maxValueNameLength = maxValueName;
    out->maxValueLength = maxValue;
  }
  return status;
}

long CMyRegKey::DeleteSubKey(const char* subKey) { return RegDeleteKeyA(key_, subKey); }
