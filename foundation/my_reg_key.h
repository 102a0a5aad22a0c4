// CMyRegKey: one open key of the registry store, through the narrow registry calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

struct RegKeyName {
  char name[256];
  uint32_t length;  // the buffer's capacity, 256
};

struct RegValueEntry {
  char name[1024];
  uint32_t nameLength;
  uint32_t type;
  unsigned char data[1024];
  uint32_t dataSize;
};

struct RegKeyInfo {
  char className[100];  // at most 99 characters, always NUL-terminated
  uint32_t classNameLength;
  uint32_t subKeys;
  uint32_t maxSubKeyLength;
  uint32_t maxClassLength;
  uint32_t values;
  uint32_t maxValueNameLength;
  uint32_t maxValueLength;
};

// Results are the registry's result codes (0 = success); -1 marks a value of the wrong type.
class CMyRegKey {
 public:
  static constexpr long kWrongType = -1;

  CMyRegKey() = default;
  virtual ~CMyRegKey();
  CMyRegKey(const CMyRegKey&) = delete;
  CMyRegKey& operator=(const CMyRegKey&) = delete;

  // With create the key and its missing parents are made; without, it is only opened
  // (with all access). A key already open is closed first, so no handle leaks.
  long Open(platform::HKEY root, const char* subKey, bool create);
  long OpenEx(platform::HKEY root, const char* subKey, platform::REGSAM access);
  long OpenAllAccess64(platform::HKEY root, const char* subKey);
  void Close();

  bool IsOpen() const { return key_ != nullptr; }
  const std::string& SubKey() const { return subKey_; }

  // Reads at most 4 bytes; *out is set whatever the stored type.
  long QueryDword(const char* name, int* out);
  // As QueryDword, but -1 unless the value is a REG_DWORD of exactly 4 bytes.
  long QueryDwordChecked(const char* name, int* out);
  // Up to 199 characters; a longer value fails with ERROR_MORE_DATA and *out stays.
  long QueryString(const char* name, std::string* out);
  long QueryWString(const char* name, std::wstring* out);
  long QueryValue(const char* name, void* data, uint32_t* size);
  // As QueryValue, but -1 unless the value is REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ.
  long QueryStringData(const char* name, void* data, uint32_t* size);

  long SetDword(const char* name, uint32_t value);
  // REG_SZ with the terminating NUL; an empty name sets the key's default value.
  long SetString(const char* name, const char* value);
  long SetBinary(const char* name, const void* data, uint32_t size);

  long EnumKey(uint32_t index, RegKeyName* out);
  long EnumValue(uint32_t index, RegValueEntry* out);
  long QueryInfo(RegKeyInfo* out);
  long DeleteSubKey(const char* subKey);

 private:
  // A value read into capacity bytes, cut at its first NUL or its size.
  long QueryText(const char* name, uint32_t capacity, std::string* out);

  platform::HKEY key_ = nullptr;
  std::string subKey_;
};
