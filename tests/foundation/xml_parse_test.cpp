// Boost.Optional inside property_tree trips a known false "maybe uninitialized" under
// sanitizer builds.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "foundation/xml_parse.h"


#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/text_conversion.h"
#include "platform/win_types.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_home.h"

namespace {

// Makes a parser and loads the text with its byte length. EXPECT_EQ records a failure but does not
// return, so the caller still gets whatever doc holds and later checks on it fail visibly.
boost::shared_ptr<IXMLParse> Load(const std::string& text) {
  boost::shared_ptr<IXMLParse> doc;
  EXPECT_EQ(CreateXMLParse(&doc), 0);
  EXPECT_EQ(doc->LoadFromString(text.c_str(), static_cast<int>(text.size())), 1) << text;
  return doc;
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XmlParse, AttributeGettersAndSentinels) {
  // One row per text of attribute v: what GetAttrInt and GetAttrUInt return and what they leave in
  // the out value. The out values start at 5, so a value left untouched would show.
  struct Case {
    const char* attribute;  // text of download's attribute v, or null for none
    int intResult;
    int intValue;
    int uintResult;
    uint32_t uintValue;
  } const cases[] = {
      {"12", 1, 12, 1, 12u},
      {" 12 ", 1, 12, 1, 12u},
      {nullptr, 0, kXmlIntSentinel, 0, kXmlUIntSentinel},
      {"12abc", 0, kXmlIntSentinel, 0, kXmlUIntSentinel},
      {"", 0, kXmlIntSentinel, 0, kXmlUIntSentinel},
      {"-9999999", 0, kXmlIntSentinel, 1, 4284967297u},  // the int sentinel reads as missing; the stream wraps
      {"999999", 1, 999999, 0, kXmlUIntSentinel},
      {"99999999999", 0, kXmlIntSentinel, 0, kXmlUIntSentinel},  // overflow
  };
  // Each row builds its own one-element document; a null attribute gives an element with no v at
  // all.
  for (const Case& c : cases) {
    const std::string text =
        c.attribute ? std::string("<download v=\"") + c.attribute + "\"/>" : std::string("<download/>");
    auto doc = Load(text);
    int i = 5;
    uint32_t u = 5;
    EXPECT_EQ(doc->GetAttrInt("download.v", &i), c.intResult) << text;
    EXPECT_EQ(i, c.intValue) << text;
    // Rows whose unsigned read neither succeeds nor yields the sentinel are not checked against
    // GetAttrUInt.
    if (c.uintResult || c.uintValue == kXmlUIntSentinel) {
      // For "-9999999" the unsigned read succeeds with 4294967296 − 9999999 = 4284967297, while
      // "999999" fails as unsigned although it reads as an int.
      EXPECT_EQ(doc->GetAttrUInt("download.v", &u), c.uintResult) << text;
      EXPECT_EQ(u, c.uintValue) << text;
    }
  }

  // One document holds the attributes for the remaining checks: a value past 32 bits, 999999, a
  // float, the text of s and an empty value.
  auto doc = Load("<download size=\"999999\" big=\"5000000000\" f=\"1.5\" s=\"{__see_it_is_read_string_failed_}\" e=\"\"/>");
  uint64_t big = 0;
  // 5000000000 does not fit in 32 bits and reads back whole through the 64-bit getter. The stored
  // 999999 fails there and leaves the 64-bit sentinel.
  EXPECT_EQ(doc->GetAttrUInt64("download.big", &big), 1);
  EXPECT_EQ(big, 5000000000ull);
  EXPECT_EQ(doc->GetAttrUInt64("download.size", &big), 0);
  EXPECT_EQ(big, kXmlUInt64Sentinel);

  float f = 0;
  EXPECT_EQ(doc->GetAttrFloat("download.f", &f), 1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(doc->GetAttrFloat("download.missing", &f), 1);  // a missing float is told by its value
  // The out value is overwritten with this fixed number, so a caller must compare against it to
  // notice absence.
  EXPECT_EQ(f, -99999.8984375f);

  std::string s = "kept";
  // The text stored in s makes GetAttrString return 0 and keep the out string, just as a missing
  // attribute does. An empty value is a success and clears the out string.
  EXPECT_EQ(doc->GetAttrString("download.s", &s), 0);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(doc->GetAttrString("download.missing", &s), 0);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(doc->GetAttrString("download.e", &s), 1);
  EXPECT_EQ(s, "");

  // A path without '.' names no attribute: out values stay untouched.
  int i = 77;
  EXPECT_EQ(doc->GetAttrInt("download", &i), 0);
  EXPECT_EQ(i, 77);
  // Setters, adders and RemoveAttr refuse the same dotless path with 0.
  EXPECT_EQ(doc->SetAttrInt("download", 1), 0);
  EXPECT_EQ(doc->AddAttrInt("download", 1), 0);
  EXPECT_EQ(doc->RemoveAttr("download"), 0);

  // Four of the failures are logged, the others are silent.
  LogLines log;
  // The unsigned getters log the same read message for 32 and 64 bits, and SetAttrUInt's message
  // says int, not unsigned.
  const struct {
    int (*call)(IXMLParse&);
    const char* logged;  // null: nothing
  } failures[] = {
      {[](IXMLParse& d) { uint32_t u = 0; return d.GetAttrUInt("download", &u); },
       "XMLParse: error read unsigned int from download\n"},
      {[](IXMLParse& d) { uint64_t u = 0; return d.GetAttrUInt64("download", &u); },
       "XMLParse: error read unsigned int from download\n"},
      {[](IXMLParse& d) { return d.SetAttrUInt("download", 1u); }, "XMLParse: error WriteXML int to download\n"},
      {[](IXMLParse& d) { return d.SetAttrUInt64("download", uint64_t{1}); },
       "XMLParse: error WriteXML uint64_t to download\n"},
      {[](IXMLParse& d) { int v = 0; return d.GetAttrInt("download", &v); }, nullptr},
      {[](IXMLParse& d) { return d.SetAttrInt("download", 1); }, nullptr},
      {[](IXMLParse& d) { float v = 0; return d.GetAttrFloat("download", &v); }, nullptr},
  };
  std::vector<std::string> expected;
  // expected grows only by the lines of calls that log. Comparing the whole captured log after
  // each call catches both a missing line and an extra line from a call that should stay silent.
  for (const auto& f : failures) {
    EXPECT_EQ(f.call(*doc), 0);
    if (f.logged) expected.push_back(f.logged);
    EXPECT_EQ(log.Lines(), expected);
  }
}

// With two url siblings, every dotted path, read or write, resolves to the first one: size 2 is
// read, not 9.
TEST(XmlParse, PathsGoThroughTheFirstOfSameNamedSiblings) {
  auto doc = Load(
      "<download version=\"3\"><url size=\"2\"><item_0 value=\"a\"/><item_1 value=\"b\"/></url>"
      "<url size=\"9\"/></download>");
  int size = 0;
  EXPECT_EQ(doc->GetAttrInt("download.url.size", &size), 1);
  EXPECT_EQ(size, 2);
  std::string value;
  EXPECT_EQ(doc->GetAttrString("download.url.item_1.value", &value), 1);
  EXPECT_EQ(value, "b");
  // The write changes the first url in place; the count of url children stays 2, so no new sibling
  // is appended.
  EXPECT_EQ(doc->SetAttrInt("download.url.size", 4), 1);
  EXPECT_EQ(doc->GetRoot()->get<int>("download.url.<xmlattr>.size"), 4);
  EXPECT_EQ(doc->GetRoot()->get_child("download").count("url"), 2u);
}

TEST(XmlParse, FailedLoadsKeepTheDocument) {
  SandboxHome home;
  boost::shared_ptr<IXMLParse> doc;
  ASSERT_EQ(CreateXMLParse(&doc), 0);
  // A length of 0 is accepted and the text still loads; the later a.v checks rely on the tree it
  // builds.
  ASSERT_EQ(doc->LoadFromString("<a v=\"1\"/>", 0), 1);
  // A malformed text fails and leaves the previously loaded tree, so a.v still reads 1.
  EXPECT_EQ(doc->LoadFromString("<a v=\"2\"><b></a>", 100), 0);
  int v = 0;
  EXPECT_EQ(doc->GetAttrInt("a.v", &v), 1);
  EXPECT_EQ(v, 1);

  const char withNul[] = "<a v=\"3\"/>\0<garbage";
  // sizeof also counts the bytes after the embedded NUL, yet only the part before it is parsed: v
  // becomes 3 and the trailing garbage has no effect.
  EXPECT_EQ(doc->LoadFromString(withNul, sizeof(withNul)), 1);
  EXPECT_EQ(doc->GetAttrInt("a.v", &v), 1);
  EXPECT_EQ(v, 3);

  // A missing file fails, and since no file has been loaded yet, IsLoaded stays 0.
  EXPECT_EQ(doc->LoadFromFile(AnsiToWide(home.Path("missing.xml"))), 0);
  EXPECT_EQ(doc->IsLoaded(), 0);
  EXPECT_EQ(doc->Save(), 0);  // no file loaded yet

  const std::string file = home.Path("doc.xml");
  std::ofstream(file) << "<doc n=\"5\"/>";
  ASSERT_EQ(doc->LoadFromFile(AnsiToWide(file)), 1);
  EXPECT_EQ(doc->IsLoaded(), 1);
  std::ofstream(home.Path("bad.xml")) << "<doc";
  // A failed file load keeps both the loaded flag and the tree read from doc.xml.
  EXPECT_EQ(doc->LoadFromFile(AnsiToWide(home.Path("bad.xml"))), 0);
  EXPECT_EQ(doc->IsLoaded(), 1);
  EXPECT_EQ(doc->GetAttrInt("doc.n", &v), 1);
  EXPECT_EQ(v, 5);

  // Save rewrites the file last loaded, tab-indented with a utf-8 declaration.
  doc->SetAttrInt("doc.n", 6);
  doc->AddNodeString("doc.child", "text");
  // Save goes to doc.xml, the last file that loaded successfully, not to bad.xml.
  ASSERT_EQ(doc->Save(), 1);
  const std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("encoding=\"utf-8\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n\t<child>text</child>"), std::string::npos) << saved;
  // A second parser reads the saved file, showing that the change reached the disk.
  boost::shared_ptr<IXMLParse> again;
  CreateXMLParse(&again);
  ASSERT_EQ(again->LoadFromFile(AnsiToWide(file)), 1);
  EXPECT_EQ(again->GetAttrInt("doc.n", &v), 1);
  EXPECT_EQ(v, 6);

  // A path below a regular file cannot be created, so SaveToFile fails.
  EXPECT_EQ(doc->SaveToFile(AnsiToWide(file + "/inside-a-file.xml")), 0);
}

// The parser and the tree recurse once per level: a deeper document is refused before
// parsing instead of overflowing the stack; markup that only looks deep is not.
TEST(XmlParse, NestingDepthIsBounded) {
  // Wraps inner in depth nested a elements; for example, depth 2 and "x" give "<a><a>x</a></a>".
  auto nested = [](int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += inner;
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  // 5000 siblings stay at depth 2, so breadth alone must not count as depth.
  std::string siblings = "<a>";
  for (int i = 0; i < 5000; ++i) siblings += "<b v=\"1\"/>";
  siblings += "</a>";
  // "never closed" keeps exactly the million three-character opening tags and drops every closing
  // tag. "markup inside quotes" nests one level less because its inner element adds a level.
  const struct {
    const char* what;
    std::string text;
    int loads;
  } cases[] = {
      {"at the limit", nested(kXmlMaxDepth, ""), 1},
      {"one level more", nested(kXmlMaxDepth + 1, ""), 0},
      {"a million levels", nested(1000000, ""), 0},
      {"never closed", nested(1000000, "").substr(0, 3000000), 0},
      {"many siblings", siblings, 1},
      {"tags inside a comment", nested(kXmlMaxDepth, "<!--" + nested(10, "") + "-->"), 1},
      {"tags inside CDATA", nested(kXmlMaxDepth, "<![CDATA[<a><a><a>]]>"), 1},
      {"markup inside quotes", nested(kXmlMaxDepth - 1, "<a v='<a>' w=\"<b>\"/>"), 1},
      {"a declaration and a doctype", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]>" + nested(kXmlMaxDepth, ""), 1},
  };
  for (const auto& c : cases) {
    boost::shared_ptr<IXMLParse> doc;
    ASSERT_EQ(CreateXMLParse(&doc), 0);
    // Each case starts from a loaded kept document, so a refused text can be told apart from one
    // that replaced the tree.
    ASSERT_EQ(doc->LoadFromString("<kept v=\"1\"/>", 0), 1);
    EXPECT_EQ(doc->LoadFromString(c.text.c_str(), static_cast<int>(c.text.size())), c.loads) << c.what;
    int v = 0;
    EXPECT_EQ(doc->GetAttrInt("kept.v", &v), c.loads ? 0 : 1) << c.what;  // a refused text keeps the tree
  }
}

TEST(XmlParse, ValueLists) {
  auto doc = Load("<root><list><item key=\"9\"/><other/></list><floats/></root>");
  // SetListInt drops the existing item children and appends the new items after the remaining
  // children, so "other" comes first.
  EXPECT_EQ(doc->SetListInt("root.list", {3, 1}), 1);
  const auto& list = doc->GetRoot()->get_child("root.list");
  std::vector<std::string> names;
  for (const auto& child : list) names.push_back(child.first);
  EXPECT_EQ(names, (std::vector<std::string>{"other", "item", "item"}));
  std::vector<int> ints = {42};
  // GetListInt clears the out vector first, then fails on a child that is not named item.
  EXPECT_EQ(doc->GetListInt("root.list", &ints), 0);  // "other" is not an item
  EXPECT_TRUE(ints.empty());

  // SetListFloat fails on a missing path, while SetListString below creates one.
  EXPECT_EQ(doc->SetListFloat("root.missing", {1.0f}), 0);
  EXPECT_EQ(doc->SetListFloat("root.floats", {0.5f, 2.25f}), 1);
  std::vector<float> floats;
  EXPECT_EQ(doc->GetListFloat("root.floats", &floats), 1);
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 2.25f}));

  EXPECT_EQ(doc->SetListString("root.names", {"x", "y z"}), 1);  // made when missing
  std::vector<std::string> strings;
  EXPECT_EQ(doc->GetListString("root.names", &strings), 1);
  EXPECT_EQ(strings, (std::vector<std::string>{"x", "y z"}));
  EXPECT_EQ(doc->GetListString("root.nowhere", &strings), 0);

  EXPECT_EQ(doc->AddListInt("root.ints", {1}), 1);  // changes nothing
  EXPECT_FALSE(doc->GetRoot()->get_child_optional("root.ints"));
  // Unlike AddListInt, AddListFloat creates the list it names.
  EXPECT_EQ(doc->AddListFloat("root.more", {7.0f}), 1);
  EXPECT_EQ(doc->GetListFloat("root.more", &floats), 1);
  EXPECT_EQ(floats, std::vector<float>{7.0f});
}

TEST(XmlParse, AddersAndRemoval) {
  auto doc = Load("<a><b v=\"1\"/></a>");
  EXPECT_EQ(doc->AddAttrInt("a.b.v", 2), 1);  // replaces
  EXPECT_EQ(doc->AddAttrInt("a.b.w", 3), 1);  // appends
  // After both adds the element has exactly the two attributes.
  const auto& attrs = doc->GetRoot()->get_child("a.b.<xmlattr>");
  EXPECT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs.get<int>("v"), 2);
  EXPECT_EQ(attrs.get<int>("w"), 3);
  EXPECT_EQ(doc->AddAttrString("x.y.z", "new"), 1);  // creates the elements on the way
  std::string z;
  EXPECT_EQ(doc->GetAttrString("x.y.z", &z), 1);
  EXPECT_EQ(z, "new");

  auto fresh = Load("<r/>");
  // AddNodeString and AddNodeInt create the missing parent a and store the value as the node's own
  // text.
  EXPECT_EQ(fresh->AddNodeString("a.b", "x"), 1);
  EXPECT_EQ(fresh->GetRoot()->get<std::string>("a.b"), "x");
  EXPECT_EQ(fresh->AddNodeInt("a.c", 4), 1);
  EXPECT_EQ(fresh->GetRoot()->get<int>("a.c"), 4);

  // Removing a path that does not exist still returns 1.
  EXPECT_EQ(doc->RemoveNode("a.nothing.here"), 1);
  EXPECT_EQ(doc->RemoveAttr("a.b.w"), 1);
  EXPECT_EQ(doc->GetRoot()->get_child("a.b.<xmlattr>").size(), 1u);
  // Removing a drops its whole subtree but leaves x, made earlier, in place.
  EXPECT_EQ(doc->RemoveNode("a"), 1);
  EXPECT_FALSE(doc->GetRoot()->get_child_optional("a"));
  EXPECT_TRUE(doc->GetRoot()->get_child_optional("x"));
}

TEST(XmlParse, ItemTablesRoundTrip) {
  auto doc = Load("<cfg><mirrors/><dups><row key=\"k\" a=\"first\"/><row key=\"k\" a=\"second\"/><!--c--></dups></cfg>");
  const ItemColumns columns = {{0, "host"}, {1, "port"}};
  const ItemTable table = {{"m1", {{0, "one.example"}, {1, "80"}}}, {"m2", {{0, "two.example"}, {1, "8080"}}}};
  // SetItems and GetItems return 0 on success and E_FAIL when the node is missing, unlike the
  // attribute calls, which return 1 on success.
  EXPECT_EQ(doc->SetItems("cfg.mirrors", columns, table), 0);
  ItemTable read;
  // The read-back equals the written table: rows keyed by their key attribute, cells by column
  // number.
  EXPECT_EQ(doc->GetItems("cfg.mirrors", columns, &read, "-"), 0);
  EXPECT_EQ(read, table);

  // GetItems replaces what read held before. The missing b column takes the default "-", and the
  // cells are keyed 0 and 1 although b is numbered 2.
  EXPECT_EQ(doc->GetItems("cfg.dups", {{0, "a"}, {2, "b"}}, &read, "-"), 0);
  ASSERT_EQ(read.size(), 1u);  // the comment is no row, the second "k" is dropped
  EXPECT_EQ(read["k"], (std::map<int, std::string>{{0, "first"}, {1, "-"}}));

  EXPECT_EQ(doc->GetItems("cfg.none", columns, &read, "-"), platform::E_FAIL);
  EXPECT_EQ(doc->SetItems("cfg.none", columns, table), platform::E_FAIL);
}

TEST(XmlParse, CloneIsDeep) {
  auto doc = Load("<a v=\"1\"/>");
  // Clone returns a raw pointer that the caller owns; unique_ptr frees it here.
  std::unique_ptr<IXMLParse> copy(doc->Clone());
  // A change to the copy leaves the original's a.v at 1.
  copy->SetAttrInt("a.v", 2);
  int v = 0;
  doc->GetAttrInt("a.v", &v);
  EXPECT_EQ(v, 1);
  copy->GetAttrInt("a.v", &v);
  EXPECT_EQ(v, 2);
}

}  // namespace
