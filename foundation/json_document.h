// CJsonDocument: a JSON document that owns a tree of JsonNode records or views one node
// inside another document's tree. Typed overloads by key (objects) and by index (arrays),
// boolean results and a last-error text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct JsonNode;

class CJsonDocument {
 public:
  CJsonDocument();
  explicit CJsonDocument(const std::string& text);
  CJsonDocument(const CJsonDocument& other);
  explicit CJsonDocument(const CJsonDocument* other);
  CJsonDocument& operator=(const CJsonDocument& other);
  virtual ~CJsonDocument();

  bool Parse(const std::string& text);
  void Clear();
  bool IsEmpty() const;
  bool IsArray() const;
  std::string ToString() const;
  std::string ToFormattedString() const;
  bool operator==(const CJsonDocument& other) const;
  // The last error message; a later success does not clear it.
  const std::string& GetErrorText() const { return m_error; }

  // ---- Members by key (the document node must be an Object) ----
  bool Get(const std::string& key, CJsonDocument& out) const;
  bool Get(const std::string& key, std::string& out) const;
  bool Get(const std::string& key, int32_t& out) const;
  bool Get(const std::string& key, uint32_t& out) const;
  bool Get(const std::string& key, int64_t& out) const;
  bool Get(const std::string& key, uint64_t& out) const;
  bool Get(const std::string& key, bool& out) const;
  bool Get(const std::string& key, float& out) const;
  bool Get(const std::string& key, double& out) const;

  bool Add(const std::string& key, const CJsonDocument& value);
  bool Add(const std::string& key, const std::string& value);
  bool Add(const std::string& key, const char* value) { return Add(key, std::string(value ? value : "")); }
  bool Add(const std::string& key, int32_t value);
  bool Add(const std::string& key, uint32_t value);
  bool Add(const std::string& key, int64_t value);
  bool Add(const std::string& key, uint64_t value);
  bool Add(const std::string& key, bool value, bool ignored);
  bool Add(const std::string& key, float value);
  bool Add(const std::string& key, double value);
  // A bool needs its second (ignored) argument; this keeps a bare bool from
  // silently picking another overload.
  bool Add(const std::string& key, bool value) = delete;
  // Literal keys: keeps Add("k", 5) from meeting the array Add(bool, bool).
  template <typename T>
  bool Add(const char* key, const T& value) {
    return Add(std::string(key), value);
  }
  bool AddEmptySubObject(const std::string& key);
  bool AddEmptySubArray(const std::string& key);

  bool Replace(const std::string& key, const CJsonDocument& value);
  bool Replace(const std::string& key, const std::string& value);
  bool Replace(const std::string& key, const char* value) { return Replace(key, std::string(value ? value : "")); }
  bool Replace(const std::string& key, int32_t value);
  bool Replace(const std::string& key, uint32_t value);
  bool Replace(const std::string& key, int64_t value);
  bool Replace(const std::string& key, uint64_t value);
  bool Replace(const std::string& key, bool value, bool ignored);
  bool Replace(const std::string& key, float value);
  bool Replace(const std::string& key, double value);
  bool Replace(const std::string& key, bool value) = delete;

  bool Delete(const std::string& key);
  CJsonDocument& operator[](const std::string& key);
  CJsonDocument& operator[](const char* key) { return (*this)[std::string(key)]; }
  std::string operator()(const std::string& key) const;
  std::string operator()(const char* key) const { return (*this)(std::string(key)); }

  // ---- Elements by index (the document node must be an Array; 0 or below: the first) ----
  int GetArraySize() const;
  bool Get(int index, CJsonDocument& out) const;
  bool Get(int index, std::string& out) const;
  bool Get(int index, int32_t& out) const;
  bool Get(int index, uint32_t& out) const;
  bool Get(int index, int64_t& out) const;
  bool Get(int index, uint64_t& out) const;
  bool Get(int index, bool& out) const;
  bool Get(int index, float& out) const;
  bool Get(int index, double& out) const;

  bool Add(const CJsonDocument& value);
  bool Add(const std::string& value);
  bool Add(const char* value) { return Add(std::string(value ? value : "")); }
  bool Add(int32_t value);
  bool Add(uint32_t value);
  bool Add(int64_t value);
  bool Add(uint64_t value);
  bool Add(bool ignored, bool value);
  bool Add(float value);
  bool Add(double value);
  bool Add(bool value) = delete;

  bool AddAsFirst(const CJsonDocument& value);
  bool AddAsFirst(const std::string& value);
  bool AddAsFirst(const char* value) { return AddAsFirst(std::string(value ? value : "")); }
  bool AddAsFirst(int32_t value);
  bool AddAsFirst(uint32_t value);
  bool AddAsFirst(int64_t value);
  bool AddAsFirst(uint64_t value);
  bool AddAsFirst(bool ignored, bool value);
  bool AddAsFirst(float value);
  bool AddAsFirst(double value);
  bool AddAsFirst(bool value) = delete;

  bool Replace(int index, const CJsonDocument& value);
  bool Replace(int index, const std::string& value);
  bool Replace(int index, const char* value) { return Replace(index, std::string(value ? value : "")); }
  bool Replace(int index, int32_t value);
  bool Replace(int index, uint32_t value);
  bool Replace(int index, int64_t value);
  bool Replace(int index, uint64_t value);
  bool Replace(int index, bool value, bool ignored);
  bool Replace(int index, float value);
  bool Replace(int index, double value);
  bool Replace(int index, bool value) = delete;

  bool Delete(int index);
  CJsonDocument& operator[](int index);
  std::string operator()(int index) const;

 private:
  explicit CJsonDocument(JsonNode* viewed);
  JsonNode* Node() const { return m_root ? m_root : m_ref; }

  // Shared bodies of the overloads: the node is made first, then linked or freed.
  JsonNode* MakeCopyNode(const CJsonDocument& value);
  bool AddNodeByKey(const std::string& key, JsonNode* item);
  bool ReplaceNodeByKey(const std::string& key, JsonNode* item);
  bool AddNodeToArray(JsonNode* item, bool first);
  bool ReplaceNodeInArray(int index, JsonNode* item);
  bool CheckObject();
  bool CheckArray();
  bool EnsureRoot(int type);
  JsonNode* MemberOf(const std::string& key) const;
  std::shared_ptr<CJsonDocument> ViewOn(JsonNode* node);
  JsonNode* ElementAt(int index) const;

  void DropKeyEntries(const std::string& key, const JsonNode* removed, bool detachedVariants);
  void DropIndexEntriesFrom(int position);
  void DropIndexEntriesAt(int position);

  JsonNode* m_root = nullptr;
  JsonNode* m_ref = nullptr;
  std::string m_error;
  // Every entry that finds the same node shares one view, so a change made through any of
  // them (a key in another letter case, index -1 and 0) is seen by all.
  std::map<int, std::shared_ptr<CJsonDocument>> m_indexCache;
  std::map<std::string, std::shared_ptr<CJsonDocument>> m_keyCache;
};
