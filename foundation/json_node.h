// JSON node core: a tree of JsonNode records that keeps 64-bit integers apart from
// doubles, a parser, a compact and a formatted printer, lookups, creators and linking.
#pragma once

#include <cstddef>
#include <cstdint>

// Node kinds (low byte of JsonNode::type).
enum : int {
  JsonFalse = 0,
  JsonTrue = 1,
  JsonNull = 2,
  JsonInt = 3,
  JsonDouble = 4,
  JsonString = 5,
  JsonArray = 6,
  JsonObject = 7,
};
// Set on a reference node: it shares text and children with the node it copies.
constexpr int JsonReferenceFlag = 0x100;

// Containers nested deeper than this fail to parse, so hostile input cannot exhaust the stack.
constexpr int JsonMaxParseDepth = 1000;

struct JsonNode {
  JsonNode* next;
  JsonNode* prev;
  JsonNode* child;
  int32_t type;
  char* text;
  uint64_t intValue;
  double doubleValue;
  int32_t sign;  // -1 prints an Int as signed, anything else as unsigned
  char* key;
};

struct JsonHooks {
  void* (*allocate)(size_t size);
  void (*release)(void* pointer);
};

// Parsing and printing. The printed texts come from the allocate hook; release them with
// JsonFree.
JsonNode* JsonParse(const char* text);
char* JsonPrint(const JsonNode* node);
char* JsonPrintUnformatted(const JsonNode* node);
void JsonFree(void* pointer);
// Where the last JsonParse of this thread stopped; null after a success or an allocation failure.
const char* JsonGetErrorPos();
void JsonInitHooks(const JsonHooks* hooks);

// Tree access.
void JsonDelete(JsonNode* node);
int JsonGetArraySize(const JsonNode* node);
JsonNode* JsonGetArrayItem(const JsonNode* node, int index);
JsonNode* JsonGetObjectItem(const JsonNode* node, const char* key);
// ASCII case-insensitive; 0 when equal. Two null keys are equal.
int JsonCompareKeys(const char* a, const char* b);

// Creators: a new unlinked node, or null when the allocation fails.
JsonNode* JsonCreateNull();
JsonNode* JsonCreateTrue();
JsonNode* JsonCreateFalse();
JsonNode* JsonCreateBool(int value);
JsonNode* JsonCreateDouble(double value, int sign);
JsonNode* JsonCreateInt(uint64_t value, int sign);
JsonNode* JsonCreateString(const char* text);
JsonNode* JsonCreateArray();
JsonNode* JsonCreateObject();
JsonNode* JsonCreateIntArray(const int* values, int sign, int count);
JsonNode* JsonCreateFloatArray(const float* values, int count);
JsonNode* JsonCreateDoubleArray(const double* values, int count);
JsonNode* JsonCreateStringArray(const char* const* texts, int count);
JsonNode* JsonCreateReference(const JsonNode* node);

// Linking: the container owns the item afterwards. The functions that return bool give
// false when nothing was linked; the item then stays with the caller.
void JsonAddItemToArray(JsonNode* array, JsonNode* item);
void JsonAddItemToArrayHead(JsonNode* array, JsonNode* item);
bool JsonAddItemToObject(JsonNode* object, const char* key, JsonNode* item);
bool JsonAddItemReferenceToArray(JsonNode* array, const JsonNode* item);
bool JsonAddItemReferenceToObject(JsonNode* object, const char* key, const JsonNode* item);
JsonNode* JsonDetachItemFromArray(JsonNode* array, int index);
void JsonDeleteItemFromArray(JsonNode* array, int index);
JsonNode* JsonDetachItemFromObject(JsonNode* object, const char* key);
void JsonDeleteItemFromObject(JsonNode* object, const char* key);
bool JsonReplaceItemInArray(JsonNode* array, int index, JsonNode* item);
bool JsonReplaceItemInObject(JsonNode* object, const char* key, JsonNode* item);
