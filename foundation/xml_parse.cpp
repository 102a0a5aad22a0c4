// Boost.Optional inside property_tree trips a known false "maybe uninitialized" under
// sanitizer builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "foundation/xml_parse.h"


#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <boost/foreach.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/tokenizer.hpp>

#include "foundation/jfile.h"
#include "foundation/log.h"
#include "platform/win_types.h"

namespace pt = boost::property_tree;

namespace {

// Child name under which property_tree keeps an element's attributes; attribute paths insert it
// before their last component.
constexpr const char* kAttrs = "<xmlattr>";

// '.' separates the path components, so a name containing a dot cannot be addressed.
pt::ptree::path_type TreePath(const std::string& path) { return pt::ptree::path_type(path, '.'); }

// The value of a node's attribute, or nothing.
const pt::ptree* FindAttribute(const pt::ptree& node, const std::string& name) {
  // Returns null when the node has no attributes at all or lacks this one; otherwise the returned
  // tree's data() is the attribute text.
  auto attrs = node.find(kAttrs);
  if (attrs == node.not_found()) return nullptr;
  auto it = attrs->second.find(name);
  return it == attrs->second.not_found() ? nullptr : &it->second;
}

// Whether the elements of the text nest deeper than limit, counted the way the parser reads
// the markup: comments, CDATA, declarations and quoted attribute values open no element.
bool NestsDeeperThan(const std::string& text, int limit) {
  // Counts open elements as '<' tokens are met and returns as soon as the depth passes limit,
  // before any real parse. Example with limit 2: "<a><b/><c><d>" reaches depth 3 at "<d>" and
  // returns true, while the self-closed "<b/>" adds nothing.
  int depth = 0;
  size_t at = 0;
  auto skipPast = [&](const char* end, size_t from) {
    const size_t found = text.find(end, from);
    // A comment, CDATA section or declaration that is never closed sends the scan to the end of
    // the text.
    at = found == std::string::npos ? text.size() : found + std::char_traits<char>::length(end);
  };
  while ((at = text.find('<', at)) != std::string::npos) {
    if (text.compare(at, 4, "<!--") == 0) {
      skipPast("-->", at + 4);
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
      skipPast("]]>", at + 9);
    } else if (text.compare(at, 2, "<?") == 0) {
      skipPast("?>", at + 2);
    } else if (text.compare(at, 2, "<!") == 0) {
      // A doctype ends at the first '>' outside its brackets.
      int brackets = 0;
      for (++at; at < text.size(); ++at) {
        if (text[at] == '[') ++brackets;
        else if (text[at] == ']') --brackets;
        else if (text[at] == '>' && brackets <= 0) break;
      }
    } else if (text.compare(at, 2, "</") == 0) {
      --depth;
      skipPast(">", at + 2);
    } else {
      // Scans to the tag's '>' and ignores any '>' inside a quoted attribute value.
      char quote = 0;
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // Only a tag that reached its '>' and does not end in "/>" counts as open; an unterminated
      // tag at the end of the text counts nothing.
      if (at < text.size() && text[at - 1] != '/' && ++depth > limit) return true;
    }
  }
  return false;
}

}  // namespace

// Moves the last component under the attributes child: "a.b.c" becomes "a.b.<xmlattr>.c". A path
// without a dot throws, and every caller's catch turns that into a failure code.
std::string XMLParse::ToAttrPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) throw std::invalid_argument("attribute path without '.'");
  return path.substr(0, dot) + "." + kAttrs + path.substr(dot);
}

// Walks one dot-separated name at a time, taking the first child of that name. The separator drops
// empty tokens, so "a..b" is read as "a.b", and an empty path or "." counts as missing.
bool XMLParse::PathExists(const std::string& path) const {
  boost::char_separator<char> separator(".");
  boost::tokenizer<boost::char_separator<char>> tokens(path, separator);
  const pt::ptree* node = &tree_;
  bool any = false;
  BOOST_FOREACH (const std::string& name, tokens) {
    auto it = node->find(name);
    if (it == node->not_found()) return false;
    node = &it->second;
    any = true;
  }
  return any;
}

// The caller owns the object that new returns.
IXMLParse* XMLParse::Clone() { return new XMLParse(*this); }

// ---- lists ----

template <typename T>
int XMLParse::GetList(const std::string& path, std::vector<T>* out) {
  // Accepts only children named "item" (the attributes child aside), each with a "key" attribute
  // that converts to T. The first child that breaks this returns 0 and leaves out with the values
  // read so far. A missing path also returns 0.
  try {
    out->clear();
    const pt::ptree& node = tree_.get_child(TreePath(path));
    for (const auto& [name, child] : node) {
      if (name == kAttrs) continue;
      if (name != "item") return 0;
      const pt::ptree* key = FindAttribute(child, "key");
      if (!key) return 0;
      boost::optional<T> value = key->get_value_optional<T>();
      if (!value) return 0;
      out->push_back(*value);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::GetListFloat(std::string path, std::vector<float>* out) { return GetList(path, out); }
int XMLParse::GetListInt(std::string path, std::vector<int>* out) { return GetList(path, out); }
int XMLParse::GetListString(std::string path, std::vector<std::string>* out) { return GetList(path, out); }

template <typename T>
int XMLParse::SetList(const std::string& path, const std::vector<T>& values) {
  // The path must already exist, since get_child throws otherwise. Removes every existing "item"
  // child but keeps the other children and attributes, then appends one item per value, in order.
  try {
    pt::ptree& node = tree_.get_child(TreePath(path));
    for (auto it = node.begin(); it != node.end();) {
      if (it->first == "item") it = node.erase(it);
      else ++it;
    }
    for (const T& value : values) {
      pt::ptree scratch;
      // A fresh scratch tree gives each value its own item; adding this path to node directly
      // would reuse the first existing item as the parent.
      scratch.add(TreePath(std::string("item.") + kAttrs + ".key"), value);
      node.insert(node.end(), scratch.begin(), scratch.end());
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::SetListFloat(std::string path, std::vector<float> values) { return SetList(path, values); }
int XMLParse::SetListInt(std::string path, std::vector<int> values) { return SetList(path, values); }

int XMLParse::SetListStringOnce(const std::string& path, const std::vector<std::string>& values, bool fallback) {
  // With fallback, a failed SetList is retried once after AddNodeString has made the path an empty
  // element.
  if (SetList(path, values)) return 1;
  if (!fallback) return 0;
  // A missing list node is made once; a second failure is final.
  if (AddNodeString(path, "") == 0) return 0;
  return SetListStringOnce(path, values, false);
}

int XMLParse::SetListString(std::string path, std::vector<std::string> values) {
  return SetListStringOnce(path, values, true);
}

int XMLParse::AddListFloat(std::string path, std::vector<float> values) {
  // The list is written only after AddNodeString reports success, and a failed set is not retried.
  if (AddNodeString(path, "") == 0) return 0;
  return SetListFloat(path, values);
}

int XMLParse::AddListInt(std::string, std::vector<int>) { return 1; }

int XMLParse::AddListString(std::string path, std::vector<std::string> values) {
  if (AddNodeString(path, "") == 0) return 0;
  return SetListStringOnce(path, values, false);
}

// ---- attribute getters ----

int XMLParse::GetAttrUInt64(std::string path, uint64_t* out) {
  try {
    // A missing or unconvertible attribute yields the sentinel, which is stored in out and
    // reported as 0, so a stored value equal to the sentinel also reads as missing. The catch and
    // its log are reached for a path without '.'.
    const uint64_t value = tree_.get<uint64_t>(TreePath(ToAttrPath(path)), kXmlUInt64Sentinel);
    *out = value;
    return value != kXmlUInt64Sentinel;
  } catch (...) {
    WriteLog("XMLParse: error read unsigned int from %s\n", path.c_str());
    return 0;
  }
}

int XMLParse::GetAttrUInt(std::string path, uint32_t* out) {
  try {
    const uint32_t value = tree_.get<uint32_t>(TreePath(ToAttrPath(path)), kXmlUIntSentinel);
    *out = value;
    return value != kXmlUIntSentinel;
  } catch (...) {
    WriteLog("XMLParse: error read unsigned int from %s\n", path.c_str());
    return 0;
  }
}

// Returns 1 even when the attribute is missing, with the float sentinel in out.
int XMLParse::GetAttrFloat(std::string path, float* out) {
  try {
    *out = tree_.get<float>(TreePath(ToAttrPath(path)), kXmlFloatSentinel);
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::GetAttrInt(std::string path, int* out) {
  try {
    const int value = tree_.get<int>(TreePath(ToAttrPath(path)), kXmlIntSentinel);
    *out = value;
    return value != kXmlIntSentinel;
  } catch (...) {
    return 0;
  }
}

int XMLParse::GetAttrString(std::string path, std::string* out) {
  // out stays untouched when the attribute is missing or equals the string sentinel.
  try {
    std::string value = tree_.get<std::string>(TreePath(ToAttrPath(path)), std::string(kXmlStringSentinel));
    if (value == kXmlStringSentinel) return 0;
    *out = std::move(value);
    return 1;
  } catch (...) {
    return 0;
  }
}

// ---- attribute setters ----

int XMLParse::SetAttrUInt64(std::string path, uint64_t value) {
  try {
    // put overwrites the first attribute of that name or creates it, along with any missing parent
    // elements.
    tree_.put(TreePath(ToAttrPath(path)), value);
    return 1;
  } catch (...) {
    WriteLog("XMLParse: error WriteXML uint64_t to %s\n", path.c_str());
    return 0;
  }
}

int XMLParse::SetAttrUInt(std::string path, uint32_t value) {
  try {
    tree_.put(TreePath(ToAttrPath(path)), value);
    return 1;
  } catch (...) {
    WriteLog("XMLParse: error WriteXML int to %s\n", path.c_str());
    return 0;
  }
}

int XMLParse::SetAttrFloat(std::string path, float value) {
  try {
    tree_.put(TreePath(ToAttrPath(path)), value);
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::SetAttrInt(std::string path, int value) {
  try {
    tree_.put(TreePath(ToAttrPath(path)), value);
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::SetAttrString(std::string path, std::string value) {
  try {
    tree_.put(TreePath(ToAttrPath(path)), value);
    return 1;
  } catch (...) {
    return 0;
  }
}

// ---- adders ----

template <typename T>
int XMLParse::AddAttr(const std::string& path, const T& value, int (XMLParse::*setter)(std::string, T)) {
  try {
    // An existing attribute is rewritten through the matching setter, so no duplicate appears;
    // otherwise add creates it together with any missing parents.
    const std::string attrPath = ToAttrPath(path);
    if (PathExists(attrPath)) return (this->*setter)(path, value);
    tree_.add(TreePath(attrPath), value);
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::AddAttrUInt64(std::string path, uint64_t value) { return AddAttr(path, value, &XMLParse::SetAttrUInt64); }
int XMLParse::AddAttrUInt(std::string path, uint32_t value) { return AddAttr(path, value, &XMLParse::SetAttrUInt); }
int XMLParse::AddAttrFloat(std::string path, float value) { return AddAttr(path, value, &XMLParse::SetAttrFloat); }
int XMLParse::AddAttrInt(std::string path, int value) { return AddAttr(path, value, &XMLParse::SetAttrInt); }
int XMLParse::AddAttrString(std::string path, std::string value) {
  return AddAttr(path, value, &XMLParse::SetAttrString);
}

// A node that exists already is left alone; the value goes to the attribute the path
// names, as the attribute setter of the same type writes it.
template <typename T>
int XMLParse::AddNode(const std::string& path, const T& value, int (XMLParse::*setter)(std::string, T)) {
  try {
    if (PathExists(path)) return (this->*setter)(path, value);
    // A new node gets the value as its element text, and any missing parents are created.
    tree_.add(TreePath(path), value);
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::AddNodeFloat(std::string path, float value) { return AddNode(path, value, &XMLParse::SetAttrFloat); }
int XMLParse::AddNodeInt(std::string path, int value) { return AddNode(path, value, &XMLParse::SetAttrInt); }
int XMLParse::AddNodeString(std::string path, std::string value) {
  return AddNode(path, value, &XMLParse::SetAttrString);
}

// ---- removal ----

int XMLParse::RemoveNode(std::string path) {
  // Returns 1 even when the path is missing or a step throws. Only the first child with the last
  // name is erased: "a.b.c" erases the first "c" under "a.b", and a path without a dot erases at
  // the root.
  try {
    if (!PathExists(path)) return 1;
    const size_t dot = path.rfind('.');
    pt::ptree* parent = &tree_;
    std::string name = path;
    if (dot != std::string::npos) {
      parent = &tree_.get_child(TreePath(path.substr(0, dot)));
      name = path.substr(dot + 1);
    }
    auto it = parent->find(name);
    if (it != parent->not_found()) parent->erase(parent->to_iterator(it));
  } catch (...) {
  }
  return 1;
}

int XMLParse::RemoveAttr(std::string path) {
  try {
    // RemoveNode always returns 1, so 0 here comes only from ToAttrPath throwing on a path without
    // '.'.
    return RemoveNode(ToAttrPath(path));
  } catch (...) {
    return 0;
  }
}

// ---- loading and saving ----

int XMLParse::LoadFromString(const char* text, int) {
  // text must be NUL-terminated, and the length argument is ignored. The depth check runs before
  // read_xml, and the current tree is swapped only after a successful parse, so a failed load
  // leaves it unchanged.
  if (!text) return 0;
  try {
    std::string whole(text);
    if (NestsDeeperThan(whole, kXmlMaxDepth)) return 0;
    std::istringstream in{std::move(whole)};
    pt::ptree loaded;
    pt::read_xml(in, loaded, pt::xml_parser::trim_whitespace);
    tree_.swap(loaded);
    return 1;
  } catch (...) {
    return 0;
  }
}

int XMLParse::LoadFromFile(std::wstring path) {
  JFile file;
  if (!file.Open(path.c_str(), JFile::kReadBinary)) return 0;
  const int64_t size = file.GetSize();
  if (size < 0 || size >= std::numeric_limits<int>::max()) return 0;
  // The zeroed buffer is one byte longer than the file, so the text stays NUL-terminated for
  // LoadFromString. Sizes of INT_MAX or more are refused because Read and LoadFromString take an
  // int.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]());
  if (!buffer) return 0;
  file.Rewind();
  const int read = file.Read(buffer.get(), static_cast<int>(size));
  file.Close();
  if (read != size) return 0;  // a short read is no document
  if (!LoadFromString(buffer.get(), static_cast<int>(size))) return 0;
  // path_ and loaded_ change only after a full successful load, so Save writes back to the last
  // file that loaded.
  path_ = path;
  loaded_ = 1;
  return 1;
}

int XMLParse::Save() { return SaveToFile(path_); }

int XMLParse::SaveToFile(std::wstring path) {
  try {
    std::ostringstream out;
    // The tree is serialised before the file is opened, so a write_xml failure never opens or
    // truncates the target; the output uses one tab per level and declares utf-8.
    pt::write_xml(out, tree_, pt::xml_writer_make_settings<std::string>('\t', 1, "utf-8"));
    const std::string text = out.str();
    JFile file;
    if (path.empty() || !file.Open(path.c_str(), JFile::kWriteBinary)) return 0;
    file.Write(text.data(), static_cast<int>(text.size()));
    file.Close();
    return 1;
  } catch (...) {
    return 0;
  }
}

// ---- item tables ----

int XMLParse::GetItems(std::string path, ItemColumns columns, ItemTable* out, std::string defaultText) {
  // Builds one row per child that has attributes, keyed by its "key" attribute. Column i takes the
  // attribute named columns[i], or defaultText when that column or attribute is missing. Returns 0
  // on success and E_FAIL when the path is missing. Example: columns {0:"name", 1:"size"} and
  // <item key="k" name="n"/> give out["k"] = {0:"n", 1:defaultText}.
  try {
    if (out) out->clear();
    const pt::ptree node = tree_.get_child(TreePath(path));
    const int count = static_cast<int>(columns.size());
    for (const auto& [name, child] : node) {
      if (name == kAttrs) continue;
      // A child without attributes (a comment, say) is no row.
      if (child.find(kAttrs) == child.not_found()) continue;
      std::map<int, std::string> row;
      for (int i = 0; i < count; ++i) {
        auto column = columns.find(i);
        const pt::ptree* attr = column == columns.end() ? nullptr : FindAttribute(child, column->second);
        row[i] = attr ? attr->data() : defaultText;
      }
      const pt::ptree* key = FindAttribute(child, "key");
      if (out) out->emplace(key ? key->data() : defaultText, std::move(row));
    }
    return 0;
  } catch (...) {
    return platform::E_FAIL;
  }
}

int XMLParse::SetItems(std::string path, ItemColumns columns, ItemTable table) {
  // The path must exist, or E_FAIL is returned. Every "item" child is replaced by one item per
  // table row, with the key first and then each cell whose index has a column name; cells without
  // a column are dropped.
  try {
    pt::ptree& node = tree_.get_child(TreePath(path));
    for (auto it = node.begin(); it != node.end();) {
      if (it->first == "item") it = node.erase(it);
      else ++it;
    }
    for (const auto& [key, row] : table) {
      pt::ptree attrs;
      attrs.push_back(pt::ptree::value_type("key", pt::ptree(key)));
      for (const auto& [index, text] : row) {
        auto column = columns.find(index);
        // The row key is written once; a column of that name would duplicate it.
        if (column == columns.end() || column->second == "key") continue;
        attrs.push_back(pt::ptree::value_type(column->second, pt::ptree(text)));
      }
      pt::ptree item;
      item.push_back(pt::ptree::value_type(kAttrs, std::move(attrs)));
      node.push_back(pt::ptree::value_type("item", std::move(item)));
    }
    return 0;
  } catch (...) {
    return platform::E_FAIL;
  }
}

int CreateXMLParse(boost::shared_ptr<IXMLParse>* out) {
  // Returns 0 with a new parser in out, or E_FAIL when out is null or the allocation fails.
  if (!out) return platform::E_FAIL;
  out->reset(new (std::nothrow) XMLParse());
  return *out ? 0 : platform::E_FAIL;
}
