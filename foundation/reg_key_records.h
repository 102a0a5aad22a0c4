// The reads and writes both registry key classes (CMyRegKey and libutil::CMyRegKey) do
// the same way: the information and enumeration records, and the plain value writes.
#pragma once

#include <cstdint>

#include "foundation/my_reg_key.h"
#include "platform/registry.h"

namespace reg_key_records {

bool IsStringType(uint32_t type);

// The class name is cut to 99 characters and always NUL-terminated.
long ReadKeyInfo(platform::HKEY key, RegKeyInfo* out);
long ReadKeyName(platform::HKEY key, uint32_t index, RegKeyName* out);
// Names up to 255 characters and data up to 1024 bytes; the record is cleared first.
long ReadValueEntry(platform::HKEY key, uint32_t index, RegValueEntry* out);

long QueryRawValue(platform::HKEY key, const char* name, void* data, uint32_t* size);
long WriteDword(platform::HKEY key, const char* name, uint32_t value);
// REG_SZ with the terminating NUL; a null text is ERROR_INVALID_PARAMETER.
long WriteString(platform::HKEY key, const char* name, const char* text);
long WriteBinary(platform::HKEY key, const char* name, const void* data, uint32_t size);

}  // namespace reg_key_records
