/*
 * Implements CJsonDocument on top of the JsonNode tree functions. A document either owns a parsed
 * tree in m_root or views a node of another document's tree through m_ref, and Node() prefers the
 * owned tree. The typed Get, Add, Replace and Delete overloads funnel into a few shared helpers
 * that build a node, link it into the object or array, and free it when linking fails. operator[]
 * hands out child views that are cached by key and by index. Each change that could leave a cached
 * view on a different or freed node drops the affected entries. Copies print the compact text and
 * reparse it, so copying a view yields an owning document.
 */
#include "foundation/json_document.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/json_node.h"

namespace {

const char kNullData[] = "json data is null!";
const char kNotObject[] = "not a json object! json array?";
const char kNotArray[] = "not a json array! json object?";
const char kParseError[] = "prase json string error at ";

// Only the low byte of type is compared with the kinds. A null node gives -1, which matches no
// kind.
int Kind(const JsonNode* node) { return node ? (node->type & 0xFF) : -1; }

std::string PrintToString(const JsonNode* node, bool formatted) {
  if (!node) return std::string();
  // The printed text comes from the JSON library and goes back through JsonFree once it has been
  // copied.
  char* text = formatted ? JsonPrint(node) : JsonPrintUnformatted(node);
  if (!text) return std::string();
  std::string out(text);
  JsonFree(text);
  return out;
}

// Index views address an element by position; every index of 0 or below is the first.
int Position(int index) { return index < 0 ? 0 : index; }

bool ReadValue(const JsonNode* n, CJsonDocument& out) {
  if (!n) return false;
  // The node is printed and the text parsed, so out gets a separate tree that it owns. Any kind of
  // node is accepted here, not only objects.
  return out.Parse(PrintToString(n, true));
}
bool ReadValue(const JsonNode* n, std::string& out) {
  if (Kind(n) != JsonString) return false;
  out = n->text ? n->text : "";
  return true;
}
bool ReadValue(const JsonNode* n, int32_t& out) {
  if (Kind(n) != JsonInt) return false;
  // Only the low 32 bits are kept. A value stored by MakeNode(int32_t -1) as the 64-bit two's
  // complement reads back as -1.
  out = static_cast<int32_t>(static_cast<uint32_t>(n->intValue));
  return true;
}
bool ReadValue(const JsonNode* n, uint32_t& out) {
  if (Kind(n) != JsonInt) return false;
  out = static_cast<uint32_t>(n->intValue);
  return true;
}
bool ReadValue(const JsonNode* n, int64_t& out) {
  if (Kind(n) != JsonInt) return false;
  out = static_cast<int64_t>(n->intValue);
  return true;
}
bool ReadValue(const JsonNode* n, uint64_t& out) {
  if (Kind(n) != JsonInt) return false;
  out = n->intValue;
  return true;
}
bool ReadValue(const JsonNode* n, bool& out) {
  if (Kind(n) != JsonTrue && Kind(n) != JsonFalse) return false;
  out = Kind(n) == JsonTrue;
  return true;
}
bool ReadValue(const JsonNode* n, double& out) {
  if (Kind(n) != JsonDouble) return false;
  out = n->doubleValue;
  return true;
}
bool ReadValue(const JsonNode* n, float& out) {
  if (Kind(n) != JsonDouble) return false;
  double d = n->doubleValue;
  // Narrowing a double beyond float's range is undefined; saturate to infinity.
  if (std::fabs(d) > FLT_MAX && !std::isinf(d) && !std::isnan(d))
    out = d > 0 ? HUGE_VALF : -HUGE_VALF;
  else
    out = static_cast<float>(d);
  return true;
}

JsonNode* MakeNode(const std::string& v) { return JsonCreateString(v.c_str()); }
// Negative values are stored as their 64-bit two's complement with sign -1. For example, -5 is
// held as 18446744073709551611, and IntText prints it back as -5 through %lld.
JsonNode* MakeNode(int32_t v) { return JsonCreateInt(static_cast<uint64_t>(static_cast<int64_t>(v)), -1); }
JsonNode* MakeNode(uint32_t v) { return JsonCreateInt(v, 1); }
JsonNode* MakeNode(int64_t v) { return JsonCreateInt(static_cast<uint64_t>(v), -1); }
JsonNode* MakeNode(uint64_t v) { return JsonCreateInt(v, 1); }
// Has its own name because a bool passed to MakeNode would be promoted and picked up by an integer
// overload.
JsonNode* MakeBool(bool v) { return JsonCreateBool(v ? 1 : 0); }
JsonNode* MakeNode(float v) { return JsonCreateDouble(static_cast<double>(v), -1); }
JsonNode* MakeNode(double v) { return JsonCreateDouble(v, -1); }

std::string IntText(const JsonNode* n) {
  char buffer[24];
  // Sign -1 selects signed printing. 24 bytes hold 20 digits, a minus sign and the terminator.
  if (n->sign == -1)
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n->intValue));
  else
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(n->intValue));
  return buffer;
}

std::string ValueText(const JsonNode* n) {
  switch (Kind(n)) {
    case JsonString: return n->text ? n->text : "";
    case JsonInt: return IntText(n);
    case JsonDouble: {
      double d = n->doubleValue;
      // Tiny and huge magnitudes use %e: 0.5 gives "0.500000", 2e10 gives "2.000000e+10", and 0
      // itself gives "0.000000e+00".
      const char* format = (std::fabs(d) < 1.0e-6 || std::fabs(d) > 1.0e9) ? "%e" : "%f";
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, format, d);
      return buffer;
    }
    case JsonTrue: return "true";
    case JsonFalse: return "false";
    // Objects, arrays, null and missing nodes all give empty text.
    default: return std::string();
  }
}

}  // namespace

// ---- Construction and the whole document ----

CJsonDocument::CJsonDocument() = default;

CJsonDocument::CJsonDocument(const std::string& text) { Parse(text); }

CJsonDocument::CJsonDocument(const CJsonDocument& other) {
  // An empty source leaves this document empty without calling Parse.
  if (!other.IsEmpty()) Parse(other.ToString());
}

CJsonDocument::CJsonDocument(const CJsonDocument* other) {
  if (other && !other->IsEmpty()) Parse(other->ToString());
}

// A view leaves m_root null, so Clear and the destructor never delete the viewed node.
CJsonDocument::CJsonDocument(JsonNode* viewed) : m_ref(viewed) {}

CJsonDocument& CJsonDocument::operator=(const CJsonDocument& other) {
  if (this == &other) {
    // Self-assignment still makes an owning document, like any other copy.
    if (m_ref) Parse(ToString());
    return *this;
  }
  std::string text = other.ToString();  // before Clear: other may be one of our views
  if (other.IsEmpty())
    Clear();
  else
    Parse(text);
  return *this;
}

CJsonDocument::~CJsonDocument() { Clear(); }

bool CJsonDocument::Parse(const std::string& text) {
  // Clearing comes first, so a failed parse leaves the document empty with its caches gone rather
  // than keeping the old tree.
  Clear();
  m_root = JsonParse(text.c_str());
  if (m_root) return true;
  m_error = kParseError;
  if (const char* at = JsonGetErrorPos()) m_error += at;
  return false;
}

void CJsonDocument::Clear() {
  // A view only forgets its node; only an owned root is deleted. Emptying the caches releases the
  // views that were held there.
  m_ref = nullptr;
  if (m_root) JsonDelete(m_root);
  m_root = nullptr;
  m_indexCache.clear();
  m_keyCache.clear();
}

bool CJsonDocument::IsEmpty() const { return !m_root && !m_ref; }
bool CJsonDocument::IsArray() const { return Kind(Node()) == JsonArray; }
std::string CJsonDocument::ToString() const { return PrintToString(Node(), false); }
std::string CJsonDocument::ToFormattedString() const { return PrintToString(Node(), true); }
// Compares the compact printed text, so member order and number formatting affect the result.
bool CJsonDocument::operator==(const CJsonDocument& other) const { return ToString() == other.ToString(); }

// ---- Helpers ----

JsonNode* CJsonDocument::MemberOf(const std::string& key) const {
  return Kind(Node()) == JsonObject ? JsonGetObjectItem(Node(), key.c_str()) : nullptr;
}

JsonNode* CJsonDocument::ElementAt(int index) const {
  return Kind(Node()) == JsonArray ? JsonGetArrayItem(Node(), index) : nullptr;
}

// The view already cached for the node, else a new one; a missing node gets a detached
// empty document of its own.
std::shared_ptr<CJsonDocument> CJsonDocument::ViewOn(JsonNode* node) {
  if (!node) return std::shared_ptr<CJsonDocument>(new CJsonDocument());
  // Searches both caches linearly, so a key spelled differently or an index that finds the same
  // node returns the very same view object.
  for (const auto& entry : m_keyCache)
    if (entry.second->m_ref == node) return entry.second;
  for (const auto& entry : m_indexCache)
    if (entry.second->m_ref == node) return entry.second;
  return std::shared_ptr<CJsonDocument>(new CJsonDocument(node));
}

bool CJsonDocument::CheckObject() {
  if (!Node()) {
    m_error = kNullData;
    return false;
  }
  if (Kind(Node()) != JsonObject) {
    m_error = kNotObject;
    return false;
  }
  return true;
}

bool CJsonDocument::CheckArray() {
  if (!Node()) {
    m_error = kNullData;
    return false;
  }
  if (Kind(Node()) != JsonArray) {
    m_error = kNotArray;
    return false;
  }
  return true;
}

bool CJsonDocument::EnsureRoot(int type) {
  if (Node()) return true;
  // Only a document with no node gets a new root. An existing node of the wrong kind is left for
  // CheckObject or CheckArray to refuse.
  m_root = type == JsonArray ? JsonCreateArray() : JsonCreateObject();
  if (!m_root) {
    m_error = kNullData;
    return false;
  }
  return true;
}

JsonNode* CJsonDocument::MakeCopyNode(const CJsonDocument& value) {
  std::string text = value.ToString();
  JsonNode* node = JsonParse(text.c_str());
  if (!node) {
    // The error is recorded and null returned; the shared helpers then return false for the null
    // item.
    m_error = kParseError;
    if (const char* at = JsonGetErrorPos()) m_error += at;
  }
  return node;
}

void CJsonDocument::DropKeyEntries(const std::string& key, const JsonNode* removed, bool detachedVariants) {
  for (auto it = m_keyCache.begin(); it != m_keyCache.end();) {
    const CJsonDocument* view = it->second.get();
    bool sameKey = it->first == key;
    bool variant = JsonCompareKeys(it->first.c_str(), key.c_str()) == 0;
    // A variant spelling is dropped only when detachedVariants is set and the view has no node.
    // For example, after Add("Name"), a detached view cached under a variant of that key goes, so
    // the next operator[] makes a view on the new member.
    bool drop = sameKey || (removed && view->m_ref == removed) ||
                (detachedVariants && variant && !view->m_ref);
    if (drop) {
      it = m_keyCache.erase(it);
    } else {
      ++it;
    }
  }
}

void CJsonDocument::DropIndexEntriesFrom(int position) {
  for (auto it = m_indexCache.begin(); it != m_indexCache.end();) {
    // Position maps -1 and 0 alike, so the entries under both keys go together.
    if (Position(it->first) >= position) {
      it = m_indexCache.erase(it);
    } else {
      ++it;
    }
  }
}

void CJsonDocument::DropIndexEntriesAt(int position) {
  for (auto it = m_indexCache.begin(); it != m_indexCache.end();) {
    if (Position(it->first) == position) {
      it = m_indexCache.erase(it);
    } else {
      ++it;
    }
  }
}

bool CJsonDocument::AddNodeByKey(const std::string& key, JsonNode* item) {
  if (!item) return false;
  if (!EnsureRoot(JsonObject) || !CheckObject() || !JsonAddItemToObject(Node(), key.c_str(), item)) {
    JsonDelete(item);
    return false;
  }
  // The result comes from looking the key up again after the node is linked.
  bool found = JsonGetObjectItem(Node(), key.c_str()) != nullptr;
  // A view cached under this key (or a detached one under another spelling of it)
  // would no longer be what the key finds.
  DropKeyEntries(key, nullptr, true);
  return found;
}

bool CJsonDocument::ReplaceNodeByKey(const std::string& key, JsonNode* item) {
  if (!item) return false;
  // Replace needs an existing member: a missing key frees the new node and fails, and nothing is
  // added.
  JsonNode* old = CheckObject() ? JsonGetObjectItem(Node(), key.c_str()) : nullptr;
  if (!old || !JsonReplaceItemInObject(Node(), key.c_str(), item)) {
    JsonDelete(item);  // nothing took it
    return false;
  }
  // Drops the views under this key and any view on the replaced node, so none keeps pointing at
  // it.
  DropKeyEntries(key, old, true);
  return true;
}

bool CJsonDocument::AddNodeToArray(JsonNode* item, bool first) {
  if (!item) return false;
  if (!EnsureRoot(JsonArray) || !CheckArray()) {
    JsonDelete(item);
    return false;
  }
  int before = JsonGetArraySize(Node());
  if (first)
    JsonAddItemToArrayHead(Node(), item);
  else
    JsonAddItemToArray(Node(), item);
  // A head insert shifts every element, so all index entries go. An append only fills the position
  // that was just past the end, so only entries at or past the old size go; those were views made
  // while that position was missing.
  if (first)
    DropIndexEntriesFrom(0);
  else
    DropIndexEntriesFrom(before);
  // Success means the array grew.
  return JsonGetArraySize(Node()) > before;
}

bool CJsonDocument::ReplaceNodeInArray(int index, JsonNode* item) {
  if (!item) return false;
  if (!CheckArray() || !JsonReplaceItemInArray(Node(), index, item)) {
    JsonDelete(item);
    return false;
  }
  // Replacing leaves the other positions unchanged, so only entries at this one go.
  DropIndexEntriesAt(Position(index));
  return true;
}

// ---- By key ----

#define LUMENIX_JSON_GET_BY_KEY(T)                                      \
  bool CJsonDocument::Get(const std::string& key, T& out) const {     \
    return ReadValue(MemberOf(key), out);                             \
  }                                                                   \
  bool CJsonDocument::Get(int index, T& out) const { return ReadValue(ElementAt(index), out); }

// Each use defines the key and the index Get for one type. The scalar forms return false and leave
// out untouched when the node is missing or of another kind; for example, an int read of a double
// member fails.
LUMENIX_JSON_GET_BY_KEY(CJsonDocument)
LUMENIX_JSON_GET_BY_KEY(std::string)
LUMENIX_JSON_GET_BY_KEY(int32_t)
LUMENIX_JSON_GET_BY_KEY(uint32_t)
LUMENIX_JSON_GET_BY_KEY(int64_t)
LUMENIX_JSON_GET_BY_KEY(uint64_t)
LUMENIX_JSON_GET_BY_KEY(bool)
LUMENIX_JSON_GET_BY_KEY(float)
LUMENIX_JSON_GET_BY_KEY(double)
#undef LUMENIX_JSON_GET_BY_KEY

#define LUMENIX_JSON_SET(T)                                                                     \
  bool CJsonDocument::Add(const std::string& key, T value) {                                   \
    return AddNodeByKey(key, MakeNode(value));                                          \
  }                                                                                            \
  bool CJsonDocument::Replace(const std::string& key, T value) {                               \
    return ReplaceNodeByKey(key, MakeNode(value));                                      \
  }                                                                                            \
  bool CJsonDocument::Add(T value) { return AddNodeToArray(MakeNode(value), false); }   \
  bool CJsonDocument::AddAsFirst(T value) { return AddNodeToArray(MakeNode(value), true); } \
  bool CJsonDocument::Replace(int index, T value) { return ReplaceNodeInArray(index, MakeNode(value)); }

LUMENIX_JSON_SET(const std::string&)
LUMENIX_JSON_SET(int32_t)
LUMENIX_JSON_SET(uint32_t)
LUMENIX_JSON_SET(int64_t)
LUMENIX_JSON_SET(uint64_t)
LUMENIX_JSON_SET(float)
LUMENIX_JSON_SET(double)
#undef LUMENIX_JSON_SET

bool CJsonDocument::Add(const std::string& key, bool value, bool) { return AddNodeByKey(key, MakeBool(value)); }
bool CJsonDocument::Replace(const std::string& key, bool value, bool) {
  return ReplaceNodeByKey(key, MakeBool(value));
}
// Here the first bool is ignored and the second is the value, the reverse of the keyed forms.
bool CJsonDocument::Add(bool, bool value) { return AddNodeToArray(MakeBool(value), false); }
bool CJsonDocument::AddAsFirst(bool, bool value) { return AddNodeToArray(MakeBool(value), true); }
bool CJsonDocument::Replace(int index, bool value, bool) { return ReplaceNodeInArray(index, MakeBool(value)); }

// A document value is copied through its compact text; the check for the target's kind
// comes first so a wrong kind reports that rather than a copy error.
bool CJsonDocument::Add(const std::string& key, const CJsonDocument& value) {
  // Only an existing node is checked, because AddNodeByKey creates the root of an empty document.
  if (Node() && !CheckObject()) return false;
  return AddNodeByKey(key, MakeCopyNode(value));
}
bool CJsonDocument::Replace(const std::string& key, const CJsonDocument& value) {
  // Replace checks unconditionally, since it never creates a root.
  if (!CheckObject()) return false;
  return ReplaceNodeByKey(key, MakeCopyNode(value));
}
bool CJsonDocument::Add(const CJsonDocument& value) {
  if (Node() && !CheckArray()) return false;
  return AddNodeToArray(MakeCopyNode(value), false);
}
bool CJsonDocument::AddAsFirst(const CJsonDocument& value) {
  if (Node() && !CheckArray()) return false;
  return AddNodeToArray(MakeCopyNode(value), true);
}
bool CJsonDocument::Replace(int index, const CJsonDocument& value) {
  if (!CheckArray()) return false;
  return ReplaceNodeInArray(index, MakeCopyNode(value));
}

bool CJsonDocument::AddEmptySubObject(const std::string& key) {
  if (!EnsureRoot(JsonObject) || !CheckObject()) return false;
  JsonNode* item = JsonCreateObject();
  if (!item || !JsonAddItemToObject(Node(), key.c_str(), item)) {
    JsonDelete(item);
    m_error = "create sub empty object error!";
    return false;
  }
  DropKeyEntries(key, nullptr, true);
  return true;
}

bool CJsonDocument::AddEmptySubArray(const std::string& key) {
  if (!EnsureRoot(JsonObject) || !CheckObject()) return false;
  JsonNode* item = JsonCreateArray();
  if (!item || !JsonAddItemToObject(Node(), key.c_str(), item)) {
    JsonDelete(item);
    m_error = "create sub empty array error!";
    return false;
  }
  DropKeyEntries(key, nullptr, true);
  return true;
}

bool CJsonDocument::Delete(const std::string& key) {
  if (!CheckObject()) return false;
  // Delete still returns true when the key is absent; then only the views under this exact key are
  // dropped.
  JsonNode* removed = JsonDetachItemFromObject(Node(), key.c_str());
  // Views go before their node does.
  DropKeyEntries(key, removed, false);
  JsonDelete(removed);
  return true;
}

CJsonDocument& CJsonDocument::operator[](const std::string& key) {
  auto found = m_keyCache.find(key);
  if (found != m_keyCache.end()) return *found->second;
  auto view = ViewOn(MemberOf(key));
  // The view is cached even for a missing member, so repeated calls return the same detached
  // document.
  m_keyCache[key] = view;
  return *view;
}

std::string CJsonDocument::operator()(const std::string& key) const { return ValueText(MemberOf(key)); }

// ---- By index ----

int CJsonDocument::GetArraySize() const { return Kind(Node()) == JsonArray ? JsonGetArraySize(Node()) : 0; }

bool CJsonDocument::Delete(int index) {
  if (!CheckArray()) return false;
  JsonNode* removed = JsonDetachItemFromArray(Node(), index);
  // Removing an element shifts the later ones down, so every index entry at or past it goes.
  DropIndexEntriesFrom(Position(index));
  JsonDelete(removed);
  return true;
}

CJsonDocument& CJsonDocument::operator[](int index) {
  // The cache is keyed by the raw index, so -1 and 0 are separate entries; ViewOn makes them share
  // one view.
  auto found = m_indexCache.find(index);
  if (found != m_indexCache.end()) return *found->second;
  auto view = ViewOn(ElementAt(index));
  m_indexCache[index] = view;
  return *view;
}

std::string CJsonDocument::operator()(int index) const { return ValueText(ElementAt(index)); }
