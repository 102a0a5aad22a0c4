/*
 * Exercises CJsonDocument, which either owns a parsed tree or is a view that operator[] hands out
 * into a node of its parent's tree. The tests build documents with Add, AddAsFirst and the empty
 * sub-object and sub-array adders, read them back through typed Get overloads and the text
 * operator(), and change them with Replace and Delete. A value passed in as a document is copied
 * through its text, so an empty one fails like a parse error. Most later tests check two things:
 * views reached by different key spellings or indexes see each other's changes, and views are
 * dropped when their node is removed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/json_document.h"

namespace {

TEST(JsonDocumentTest, AddBuildsOwningObjectInOrder) {
  CJsonDocument doc;
  // A default-constructed document holds no node, and the first keyed Add makes it an object.
  EXPECT_TRUE(doc.IsEmpty());
  EXPECT_TRUE(doc.Add("a", 1));
  EXPECT_EQ(doc.ToString(), R"({"a":1})");
  // Formatted output puts each member on its own tab-indented line, with a tab after the colon.
  EXPECT_EQ(doc.ToFormattedString(), "{\n\t\"a\":\t1\n}");

  EXPECT_TRUE(doc.Add("s", "x"));
  EXPECT_TRUE(doc.Add("s", std::string("y")));  // duplicate keys coexist
  EXPECT_TRUE(doc.Add("neg", int64_t{-1}));
  EXPECT_TRUE(doc.Add("max", UINT64_MAX));
  EXPECT_TRUE(doc.Add("u", uint32_t{4000000000u}));
  EXPECT_TRUE(doc.Add("t", true, false));
  EXPECT_TRUE(doc.Add("d", 0.25));
  EXPECT_TRUE(doc.AddEmptySubObject("o"));
  EXPECT_TRUE(doc.AddEmptySubArray("l"));
  // Members print in insertion order and both "s" members stay. The uint64 and uint32 values print
  // unsigned and in full, and 0.25 prints with six decimals.
  EXPECT_EQ(doc.ToString(),
            R"({"a":1,"s":"x","s":"y","neg":-1,"max":18446744073709551615,"u":4000000000,)"
            R"("t":true,"d":0.250000,"o":{},"l":[]})");
  std::string s;
  // Lookup ignores case and returns the first match, so "S" finds the earlier "x" rather than "y".
  EXPECT_TRUE(doc.Get("S", s));
  EXPECT_EQ(s, "x");
}

TEST(JsonDocumentTest, GetKindMismatches) {
  CJsonDocument doc(R"({"i":5,"h":5.5,"w":5.0,"big":4294967297,"b":false,"s":"t","n":null})");
  int32_t i = -7;
  double d = -7;
  float f = -7;
  bool b = true;
  std::string s = "keep";
  uint64_t u = 0;
  // Each Get writes its output only on success, so the sentinel values show whether a failed call
  // touched them.
  EXPECT_TRUE(doc.Get("i", i));
  EXPECT_EQ(i, 5);
  // Integers are read only from integer nodes: 5.5 and even the integral 5.0 are doubles and are
  // refused.
  EXPECT_FALSE(doc.Get("h", i));
  EXPECT_FALSE(doc.Get("w", i));
  // The reverse fails too: an integer node does not fill a double.
  EXPECT_FALSE(doc.Get("i", d));
  EXPECT_EQ(d, -7);
  EXPECT_TRUE(doc.Get("h", f));
  EXPECT_FLOAT_EQ(f, 5.5f);
  // 4294967297 is 2^32 + 1. Read into an int32, only the low 32 bits survive, giving 1, while the
  // uint64 read keeps the value whole.
  EXPECT_TRUE(doc.Get("big", i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(doc.Get("big", u));
  EXPECT_EQ(u, 4294967297u);
  EXPECT_TRUE(doc.Get("b", b));
  EXPECT_FALSE(b);
  // Strings come only from string nodes, so null, a number and a missing key all fail.
  EXPECT_FALSE(doc.Get("n", s));
  EXPECT_FALSE(doc.Get("i", s));
  EXPECT_FALSE(doc.Get("missing", s));
  EXPECT_EQ(s, "keep");
  CJsonDocument sub;
  // Reading into a document accepts any kind, null included.
  EXPECT_TRUE(doc.Get("n", sub));
  EXPECT_EQ(sub.ToString(), "null");
  EXPECT_TRUE(doc.GetErrorText().empty());

  // A double beyond float's range narrows to infinity, not undefined behaviour.
  CJsonDocument huge(R"({"h":1e300})");
  EXPECT_TRUE(huge.Get("h", f));
  EXPECT_TRUE(std::isinf(f));
}

TEST(JsonDocumentTest, ValueAsText) {
  CJsonDocument doc(R"({"s":"x","i":-3,"u":7,"d":2.5,"e":1e10,"z":0.0,"t":true,"f":false,"n":null,"a":[1]})");
  // operator() turns a member into text: strings as they are, integers in decimal and booleans as
  // words. Null, arrays and missing keys give empty text. Doubles show both fixed six-decimal form
  // (2.5) and exponent form (1e10 and zero).
  const struct {
    const char* key;
    const char* text;
  } cases[] = {{"s", "x"},           {"i", "-3"},   {"u", "7"},      {"d", "2.500000"},
               {"e", "1.000000e+10"}, {"z", "0.000000e+00"}, {"t", "true"}, {"f", "false"},
               {"n", ""},            {"a", ""},     {"missing", ""}};
  for (const auto& c : cases) EXPECT_EQ(doc(c.key), c.text) << c.key;
  EXPECT_EQ(doc["a"](0), "1");
}

TEST(JsonDocumentTest, ErrorTexts) {
  CJsonDocument doc;
  // A failed Parse records the text from where parsing stopped, and an empty input leaves nothing
  // after the prefix.
  EXPECT_FALSE(doc.Parse(""));
  EXPECT_EQ(doc.GetErrorText(), "prase json string error at ");
  EXPECT_FALSE(doc.Parse("[1,2,x]"));
  // Parsing stopped at the x, so "x]" is kept, and the failed Parse leaves the document empty.
  EXPECT_EQ(doc.GetErrorText(), "prase json string error at x]");
  EXPECT_TRUE(doc.IsEmpty());
  // Text after a complete value is ignored and counts as success.
  EXPECT_TRUE(doc.Parse(R"({"a":1} and more)"));
  EXPECT_EQ(doc.GetErrorText(), "prase json string error at x]");  // not cleared

  CJsonDocument array("[1]");
  // A keyed Add needs an object and a keyless one needs an array. The wrong kind fails with its
  // own message and leaves the tree unchanged.
  EXPECT_FALSE(array.Add("k", 1));
  EXPECT_EQ(array.GetErrorText(), "not a json object! json array?");
  CJsonDocument object(R"({"a":1})");
  EXPECT_FALSE(object.Add(2));
  EXPECT_EQ(object.GetErrorText(), "not a json array! json object?");
  EXPECT_EQ(object.ToString(), R"({"a":1})");

  CJsonDocument empty;
  // Unlike Add, Replace does not create a tree on an empty document.
  EXPECT_FALSE(empty.Replace("a", "x"));
  EXPECT_EQ(empty.GetErrorText(), "json data is null!");
  EXPECT_TRUE(empty.IsEmpty());
  // Delete fails on an empty document, yet on a loaded one a missing target counts as success.
  EXPECT_FALSE(empty.Delete(0));

  // An empty document value has no text to copy.
  CJsonDocument target;
  EXPECT_FALSE(target.Add("k", CJsonDocument()));
  EXPECT_EQ(target.GetErrorText(), "prase json string error at ");
  EXPECT_TRUE(target.IsEmpty());
  // The adders and Replace that take a document all refuse an empty one, and Replace then keeps
  // the old element.
  EXPECT_FALSE(target.Add(CJsonDocument()));
  EXPECT_FALSE(target.AddAsFirst(CJsonDocument()));
  CJsonDocument arr("[1]");
  EXPECT_FALSE(arr.Replace(0, CJsonDocument()));
  EXPECT_EQ(arr.ToString(), "[1]");
}

TEST(JsonDocumentTest, ReplaceAndDelete) {
  CJsonDocument doc(R"({"a":1,"b":2})");
  // Replace never adds: a missing key fails for text and document values alike.
  EXPECT_FALSE(doc.Replace("c", "x"));
  EXPECT_FALSE(doc.Replace("c", CJsonDocument("[1]")));  // the copy it made is freed
  EXPECT_EQ(doc.ToString(), R"({"a":1,"b":2})");
  // Deleting a missing key succeeds and changes nothing.
  EXPECT_TRUE(doc.Delete("c"));
  // "A" matches "a" regardless of case, and the member takes the spelling passed in.
  EXPECT_TRUE(doc.Replace("A", "x"));
  EXPECT_TRUE(doc.Replace("b", CJsonDocument(R"({"n":[]})")));
  EXPECT_EQ(doc.ToString(), R"({"A":"x","b":{"n":[]}})");
  EXPECT_TRUE(doc.Delete("a"));
  EXPECT_EQ(doc.ToString(), R"({"b":{"n":[]}})");
}

TEST(JsonDocumentTest, ArrayOperations) {
  CJsonDocument list;
  EXPECT_TRUE(list.Add(1));
  EXPECT_TRUE(list.Add("two"));
  // The first keyless Add made an array; AddAsFirst puts 0 ahead of 1 and "two".
  EXPECT_TRUE(list.AddAsFirst(0u));
  EXPECT_TRUE(list.Add(false, true));
  EXPECT_TRUE(list.Add(CJsonDocument(R"({"k":1})")));
  EXPECT_TRUE(list.IsArray());
  EXPECT_EQ(list.ToString(), R"([0,1,"two",true,{"k":1}])");
  EXPECT_EQ(list.GetArraySize(), 5);
  int32_t first = -1;
  // A negative index reaches the first element, so -1 gives 0 here. Index 5 is one past the end
  // and fails.
  EXPECT_TRUE(list.Get(-1, first));
  EXPECT_EQ(first, 0);
  std::string text;
  EXPECT_FALSE(list.Get(5, text));
  EXPECT_TRUE(list.Get(2, text));
  EXPECT_EQ(text, "two");
  // Replace(-5) likewise hits element 0. Replace past the end fails, but Delete past the end
  // succeeds with no change.
  EXPECT_TRUE(list.Replace(-5, "zero"));
  EXPECT_FALSE(list.Replace(9, 1));
  EXPECT_TRUE(list.Delete(9));
  // Trace: after the replace the list is ["zero",1,"two",true,{"k":1}], and deleting index 1
  // removes the 1.
  EXPECT_TRUE(list.Delete(1));
  EXPECT_EQ(list.ToString(), R"(["zero","two",true,{"k":1}])");
}

TEST(JsonDocumentTest, CopiesAreOwning) {
  CJsonDocument doc(R"({"inner":{"x":1}})");
  // Constructing from a view copies its node, so adding to the copy leaves the source alone;
  // assignment copies the same way.
  CJsonDocument copy(doc["inner"]);
  EXPECT_TRUE(copy.Add("y", 2));
  EXPECT_EQ(doc.ToString(), R"({"inner":{"x":1}})");
  CJsonDocument assigned;
  assigned = doc["inner"];
  assigned.Delete("x");
  EXPECT_EQ(doc.ToString(), R"({"inner":{"x":1}})");
  // The pointer constructor copies the pointed-to document, and a null pointer gives an empty one.
  EXPECT_TRUE(CJsonDocument(&doc) == doc);
  EXPECT_TRUE(CJsonDocument(static_cast<const CJsonDocument*>(nullptr)).IsEmpty());
  doc = doc;
  EXPECT_EQ(doc.ToString(), R"({"inner":{"x":1}})");
  // Assigning one of its own views: the text is taken before the view goes.
  doc = doc["inner"];
  EXPECT_EQ(doc.ToString(), R"({"x":1})");
}

TEST(JsonDocumentTest, ViewsChangeTheTreeInPlace) {
  CJsonDocument doc(R"({"a":{"b":[1,2]}})");
  // operator[] returns a reference into the tree, so Add through nested views changes doc itself.
  // "A" reaches "a" because lookup ignores case.
  EXPECT_TRUE(doc["a"]["b"].Add(3));
  EXPECT_TRUE(doc["A"].Add("c", "d"));
  EXPECT_EQ(doc.ToString(), R"({"a":{"b":[1,2,3],"c":"d"}})");
  // A missing key gives a detached empty document.
  CJsonDocument& missing = doc["zz"];
  EXPECT_TRUE(missing.IsEmpty());
  // Writes to the detached document succeed but never reach doc.
  EXPECT_TRUE(missing.Add("k", 1));
  EXPECT_EQ(doc.ToString(), R"({"a":{"b":[1,2,3],"c":"d"}})");
}

// Under AddressSanitizer these catch views left behind on freed nodes.
TEST(JsonDocumentTest, ViewsNeverOutliveTheirNodes) {
  CJsonDocument doc(R"({"key":{"v":1},"list":[{"v":1},{"v":2}]})");
  // Two spellings of one key view the same member; replacing it drops both views.
  EXPECT_EQ(doc["key"]("v"), "1");
  EXPECT_EQ(doc["KEY"]("v"), "1");
  // Replace through a third spelling frees the old member; both spellings then look up afresh and
  // read 2.
  EXPECT_TRUE(doc.Replace("Key", CJsonDocument(R"({"v":2})")));
  EXPECT_EQ(doc["KEY"]("v"), "2");
  EXPECT_EQ(doc["key"]("v"), "2");
  // After Delete, both views come back empty rather than pointing at the freed member.
  EXPECT_TRUE(doc.Delete("kEy"));
  EXPECT_TRUE(doc["KEY"].IsEmpty());
  EXPECT_TRUE(doc["key"].IsEmpty());
  // Adding the key makes a fresh lookup find the new member in every spelling.
  EXPECT_TRUE(doc.AddEmptySubObject("key"));
  EXPECT_FALSE(doc["KEY"].IsEmpty());

  CJsonDocument& list = doc["list"];
  EXPECT_EQ(list[-1]("v"), "1");
  // Indexes -1 and 0 name the same first element.
  EXPECT_EQ(list[0]("v"), "1");
  EXPECT_TRUE(list.Replace(0, CJsonDocument(R"({"v":3})")));
  EXPECT_EQ(list[-1]("v"), "3");
  EXPECT_EQ(list[0]("v"), "3");
  EXPECT_EQ(list[1]("v"), "2");
  // Delete(-1) removes that first element, so {"v":2} moves to index 0 and index 1 is gone.
  EXPECT_TRUE(list.Delete(-1));
  EXPECT_EQ(list[-1]("v"), "2");
  EXPECT_EQ(list[0]("v"), "2");
  EXPECT_TRUE(list[1].IsEmpty());
  EXPECT_TRUE(list.Add(CJsonDocument(R"({"v":4})")));
  EXPECT_EQ(list[1]("v"), "4");
  EXPECT_TRUE(list.AddAsFirst(5));
  EXPECT_EQ(list(-1), "5");
  EXPECT_EQ(list[0].ToString(), "5");
  // "key" prints last because it was deleted and then added again after "list".
  EXPECT_EQ(doc.ToString(), R"({"list":[5,{"v":2},{"v":4}],"key":{}})");

  // Nested views go with their parent view.
  CJsonDocument& deep = doc["list"][1];
  EXPECT_EQ(deep("v"), "2");
  // Deleting "list" drops deep along with the list view, and a fresh lookup finds nothing.
  EXPECT_TRUE(doc.Delete("list"));
  EXPECT_TRUE(doc["list"].IsEmpty());
}

// Views reached by different spellings of a key, or by different indexes of one element,
// see each other's deletions and replacements (under AddressSanitizer a stale one is a
// use after free).
TEST(JsonDocumentTest, SiblingViewsOfOneNodeSeeEachOthersChanges) {
  // Each case names one node two ways: first is used to change it, and second is the view that
  // must follow the change.
  struct Case {
    const char* name;
    const char* text;
    CJsonDocument& (*first)(CJsonDocument&);
    CJsonDocument& (*second)(CJsonDocument&);
  };
  const Case cases[] = {
      {"key spellings", R"({"a":{"k":{"v":1},"n":2}})", [](CJsonDocument& d) -> CJsonDocument& { return d["a"]; },
       [](CJsonDocument& d) -> CJsonDocument& { return d["A"]; }},
      {"indexes 0 and -1", R"([{"k":{"v":1},"n":2}])", [](CJsonDocument& d) -> CJsonDocument& { return d[0]; },
       [](CJsonDocument& d) -> CJsonDocument& { return d[-1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      CJsonDocument doc(c.text);
      CJsonDocument& sibling = c.second(doc);
      EXPECT_EQ(sibling["k"]("v"), "1");
      EXPECT_TRUE(c.first(doc).Delete("k"));
      // A deleted member reads as an empty document with empty text.
      EXPECT_EQ(sibling["k"].ToString(), "");
      EXPECT_TRUE(sibling["k"].IsEmpty());
    }
    {
      CJsonDocument doc(c.text);
      CJsonDocument& sibling = c.second(doc);
      EXPECT_EQ(sibling["k"]("v"), "1");
      // Replace by "K" is seen through the sibling's "k" lookup.
      EXPECT_TRUE(c.first(doc).Replace("K", CJsonDocument(R"({"v":7})")));
      EXPECT_EQ(sibling["k"]("v"), "7");
    }
    {
      // A view two levels down, below a sibling, goes when its ancestor is removed.
      CJsonDocument doc(c.text);
      CJsonDocument& deep = c.second(doc)["k"];
      EXPECT_EQ(deep.ToString(), R"({"v":1})");
      EXPECT_TRUE(c.first(doc).Delete("K"));
      EXPECT_TRUE(c.second(doc)["k"].IsEmpty());
      EXPECT_EQ(c.second(doc).ToString(), R"({"n":2})");
    }
  }

  // Arrays viewed through two spellings: index views shift with the sibling's changes.
  CJsonDocument doc(R"({"list":[{"v":1},{"v":2}]})");
  CJsonDocument& upper = doc["LIST"];
  EXPECT_EQ(upper[0]("v"), "1");
  EXPECT_EQ(upper[1]("v"), "2");
  // Deleting element 0 through doc["list"] shifts upper: the old index 1 is now index 0, and index
  // 1 is empty.
  EXPECT_TRUE(doc["list"].Delete(0));
  EXPECT_EQ(upper[0]("v"), "2");
  EXPECT_TRUE(upper[1].IsEmpty());
  // Head insertion and replacement through one spelling are seen through the other in the same
  // way.
  EXPECT_TRUE(doc["list"].AddAsFirst(CJsonDocument(R"({"v":0})")));
  EXPECT_EQ(upper[0]("v"), "0");
  EXPECT_TRUE(doc["list"].Replace(1, CJsonDocument(R"({"v":9})")));
  EXPECT_EQ(upper[1]("v"), "9");
}

}  // namespace
