/*
 * Free functions over a raw key handle, shared by the registry key classes. Each read fills its
 * caller's record only on ERROR_SUCCESS and returns the registry status unchanged. The writes fix
 * the value type and size.
 */
#include "foundation/reg_key_records.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace reg_key_records {

bool IsStringType(uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

long ReadKeyInfo(HKEY key, RegKeyInfo* out) {
  char className[100] = {};
  // classLength goes in as the buffer's capacity and comes back as the name's length, and that
  // returned length is what classNameLength records.
  DWORD classLength = sizeof(className);
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
  const long status = RegQueryInfoKeyA(key, className, &classLength, nullptr, &subKeys, &maxSubKey, &maxClass, &values,
                                       &maxValueName, &maxValue, nullptr, nullptr);
  if (status == ERROR_SUCCESS && out) {
    std::memset(out->className, 0, sizeof(out->className));
    // The copy is capped at 99 bytes after clearing the field, so byte 99 stays NUL even for a
    // 100-byte name.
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

long ReadKeyName(HKEY key, uint32_t index, RegKeyName* out) {
  char name[256] = {};
  const long status = RegEnumKeyA(key, index, name, sizeof(name));
  if (status == ERROR_SUCCESS && out) {
    std::memcpy(out->name, name, sizeof(name));
    // This records the buffer's capacity, 256, not the name's length. A reader finds the end at
    // the name's NUL.
    out->length = sizeof(name);
  }
  return status;
}

long ReadValueEntry(HKEY key, uint32_t index, RegValueEntry* out) {
  char name[256] = {};
  DWORD nameLength = sizeof(name);
  BYTE data[1024] = {};
  DWORD dataSize = sizeof(data);
  DWORD type = REG_NONE;
  const long status = RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataSize);
  if (status == ERROR_SUCCESS && out) {
    // Clearing the whole record first leaves every byte past the copied name and past dataSize
    // zero.
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->name, name, sizeof(name));
    out->nameLength = nameLength;
    out->type = type;
    std::memcpy(out->data, data, dataSize);
    out->dataSize = dataSize;
  }
  return status;
}

long QueryRawValue(HKEY key, const char* name, void* data, uint32_t* size) {
  return RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(data), size);
}

long WriteDword(HKEY key, const char* name, uint32_t value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

long WriteString(HKEY key, const char* name, const char* text) {
  if (!text) return ERROR_INVALID_PARAMETER;
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1));
}

long WriteBinary(HKEY key, const char* name, const void* data, uint32_t size) {
  return RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

}  // namespace reg_key_records
