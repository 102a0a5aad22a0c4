// XML documents held as one Boost property tree and addressed by dot-separated paths.
//
// Attribute paths end with the attribute's name ("download.url.size" is the attribute
// size of download.url). A value list at node N is N's "item" children, each holding one
// value in its attribute "key"; an item table at N is N's element children, keyed by their
// attribute "key", with the other attributes as columns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

using ItemColumns = std::map<int, std::string>;
using ItemTable = std::map<std::string, std::map<int, std::string>>;

// Values returned for data that is missing or does not convert.
inline constexpr int kXmlIntSentinel = -9999999;
inline constexpr uint32_t kXmlUIntSentinel = 999999;
inline constexpr uint64_t kXmlUInt64Sentinel = 999999;
inline constexpr float kXmlFloatSentinel = -99999.9f;
inline constexpr const char* kXmlStringSentinel = "{__see_it_is_read_string_failed_}";

// The deepest element nesting a document may have: the parser and the tree recurse once per
// level, so a deeper text is refused as malformed before it can exhaust a thread's stack.
inline constexpr int kXmlMaxDepth = 1000;

// Results: 1 success, 0 failure; GetItems and SetItems: 0 success, E_FAIL failure.
class IXMLParse {
 public:
  virtual ~IXMLParse() = default;
  virtual IXMLParse* Clone() = 0;

  virtual int GetListFloat(std::string path, std::vector<float>* out) = 0;
  virtual int GetListInt(std::string path, std::vector<int>* out) = 0;
  virtual int GetListString(std::string path, std::vector<std::string>* out) = 0;
  virtual int GetAttrUInt64(std::string path, uint64_t* out) = 0;
  virtual int GetAttrUInt(std::string path, uint32_t* out) = 0;
  // 1 also for a missing attribute, which reads as kXmlFloatSentinel.
  virtual int GetAttrFloat(std::string path, float* out) = 0;
  virtual int GetAttrInt(std::string path, int* out) = 0;
  virtual int GetAttrString(std::string path, std::string* out) = 0;

  virtual int SetListFloat(std::string path, std::vector<float> values) = 0;
  virtual int SetListInt(std::string path, std::vector<int> values) = 0;
  // Creates a missing list node (SetListFloat and SetListInt fail on one).
  virtual int SetListString(std::string path, std::vector<std::string> values) = 0;
  virtual int SetAttrUInt64(std::string path, uint64_t value) = 0;
  virtual int SetAttrUInt(std::string path, uint32_t value) = 0;
  virtual int SetAttrFloat(std::string path, float value) = 0;
  virtual int SetAttrInt(std::string path, int value) = 0;
  virtual int SetAttrString(std::string path, std::string value) = 0;

  virtual int AddAttrUInt64(std::string path, uint64_t value) = 0;
  virtual int AddAttrUInt(std::string path, uint32_t value) = 0;
  virtual int AddListFloat(std::string path, std::vector<float> values) = 0;
  virtual int AddListInt(std::string path, std::vector<int> values) = 0;
  virtual int AddListString(std::string path, std::vector<std::string> values) = 0;
  virtual int AddAttrFloat(std::string path, float value) = 0;
  virtual int AddAttrInt(std::string path, int value) = 0;
  virtual int AddAttrString(std::string path, std::string value) = 0;
  virtual int AddNodeFloat(std::string path, float value) = 0;
  virtual int AddNodeInt(std::string path, int value) = 0;
  virtual int AddNodeString(std::string path, std::string value) = 0;

  virtual int RemoveAttr(std::string path) = 0;
  virtual int RemoveNode(std::string path) = 0;

  // The text ends at its first NUL; size is not used. A failed load keeps the old tree.
  virtual int LoadFromString(const char* text, int size) = 0;
  virtual int LoadFromFile(std::wstring path) = 0;
  virtual int IsLoaded() = 0;
  virtual int Save() = 0;
  virtual int SaveToFile(std::wstring path) = 0;
  virtual boost::property_tree::ptree* GetRoot() = 0;
  virtual int GetItems(std::string path, ItemColumns columns, ItemTable* out, std::string defaultText) = 0;
  virtual int SetItems(std::string path, ItemColumns columns, ItemTable table) = 0;
};

class XMLParse : public IXMLParse {
 public:
  XMLParse() = default;
  ~XMLParse() override = default;
  IXMLParse* Clone() override;

  int GetListFloat(std::string path, std::vector<float>* out) override;
  int GetListInt(std::string path, std::vector<int>* out) override;
  int GetListString(std::string path, std::vector<std::string>* out) override;
  int GetAttrUInt64(std::string path, uint64_t* out) override;
  int GetAttrUInt(std::string path, uint32_t* out) override;
  int GetAttrFloat(std::string path, float* out) override;
  int GetAttrInt(std::string path, int* out) override;
  int GetAttrString(std::string path, std::string* out) override;

  int SetListFloat(std::string path, std::vector<float> values) override;
  int SetListInt(std::string path, std::vector<int> values) override;
  int SetListString(std::string path, std::vector<std::string> values) override;
  int SetAttrUInt64(std::string path, uint64_t value) override;
  int SetAttrUInt(std::string path, uint32_t value) override;
  int SetAttrFloat(std::string path, float value) override;
  int SetAttrInt(std::string path, int value) override;
  int SetAttrString(std::string path, std::string value) override;

  int AddAttrUInt64(std::string path, uint64_t value) override;
  int AddAttrUInt(std::string path, uint32_t value) override;
  int AddListFloat(std::string path, std::vector<float> values) override;
  int AddListInt(std::string path, std::vector<int> values) override;
  int AddListString(std::string path, std::vector<std::string> values) override;
  int AddAttrFloat(std::string path, float value) override;
  int AddAttrInt(std::string path, int value) override;
  int AddAttrString(std::string path, std::string value) override;
  int AddNodeFloat(std::string path, float value) override;
  int AddNodeInt(std::string path, int value) override;
  int AddNodeString(std::string path, std::string value) override;

  int RemoveAttr(std::string path) override;
  int RemoveNode(std::string path) override;

  int LoadFromString(const char* text, int size) override;
  int LoadFromFile(std::wstring path) override;
  int IsLoaded() override { return loaded_; }
  int Save() override;
  int SaveToFile(std::wstring path) override;
  boost::property_tree::ptree* GetRoot() override { return &tree_; }
  int GetItems(std::string path, ItemColumns columns, ItemTable* out, std::string defaultText) override;
  int SetItems(std::string path, ItemColumns columns, ItemTable table) override;

  // "a.b.c" -> "a.b.<xmlattr>.c"; throws std::invalid_argument for a path without '.'.
  static std::string ToAttrPath(const std::string& path);
  // Whether every component of the path names a child (first of that name).
  bool PathExists(const std::string& path) const;

 private:
  template <typename T>
  int GetList(const std::string& path, std::vector<T>* out);
  template <typename T>
  int SetList(const std::string& path, const std::vector<T>& values);
  template <typename T>
  int AddAttr(const std::string& path, const T& value, int (XMLParse::*setter)(std::string, T));
  template <typename T>
  int AddNode(const std::string& path, const T& value, int (XMLParse::*setter)(std::string, T));
  int SetListStringOnce(const std::string& path, const std::vector<std::string>& values, bool fallback);

  boost::property_tree::ptree tree_;
  std::wstring path_;
  int loaded_ = 0;
};

// Creates an XMLParse into *out; 0, or E_FAIL when nothing could be made.
int CreateXMLParse(boost::shared_ptr<IXMLParse>* out);
