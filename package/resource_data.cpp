/*
 * Copies a resource of the given type and id out of the module, stopping at its first NUL; a null
 * type or a failed lookup gives empty text.
 */
#include "package/resource_data.h"

#include <cstring>

#include "platform/resources.h"

std::string LoadResourceData(int id, const char* type) {
  if (!type) return {};
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!platform::FindResourceData(type, id, &data, &size) || !data) return {};
  const void* nul = std::memchr(data, 0, size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - data) : size;
  return std::string(reinterpret_cast<const char*>(data), length);
}
