/*
 * Tests the C-style JSON node layer beneath the document class. JsonParse builds a tree of
 * JsonNode records, JsonPrint and JsonPrintUnformatted render it into buffers released with
 * JsonFree, and JsonDelete frees a whole tree. Number nodes carry a kind (Int or Double) and a
 * separate sign field. A failed parse leaves a per-thread error position pointing into the input,
 * and memory hooks let a test make allocation fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/json_node.h"

namespace {

// The printers return a heap buffer or null. The helper copies it into a std::string, shows null
// as "<null>", and releases the buffer with JsonFree.
std::string Compact(const JsonNode* node) {
  char* text = JsonPrintUnformatted(node);
  std::string out = text ? text : "<null>";
  JsonFree(text);
  return out;
}

std::string Formatted(const JsonNode* node) {
  char* text = JsonPrint(node);
  std::string out = text ? text : "<null>";
  JsonFree(text);
  return out;
}

// Owns a parsed tree for one scope and deletes it on exit, including when an ASSERT returns early.
struct Parsed {
  explicit Parsed(const char* text) : node(JsonParse(text)) {}
  ~Parsed() { JsonDelete(node); }
  JsonNode* node;
};

TEST(JsonNodeTest, NumberKindsAndPrinting) {
  // A negative number has sign -1. A leading zero is accepted ("0123" is 123), and a lone "-"
  // parses as an Int zero. An exponent keeps a number Int only when it is zero, as in "1e0"; "1E2"
  // becomes a Double. Integral doubles print without decimals. Others print with six decimals or,
  // like 1.5e-7 and 12345678901.5, in exponent form.
  const struct {
    const char* text;
    int kind;
    int sign;
    const char* printed;
  } cases[] = {
      {"42", JsonInt, 1, "42"},
      {"-42", JsonInt, -1, "-42"},
      {"0123", JsonInt, 1, "123"},
      {"-", JsonInt, -1, "0"},
      {"1e0", JsonInt, 1, "1"},
      {"7E+0", JsonInt, 1, "7"},
      {"42.0", JsonDouble, 1, "42"},
      {"4.2e1", JsonDouble, 1, "42"},
      {"1E2", JsonDouble, 1, "100"},
      {"1500.0", JsonDouble, 1, "1500"},
      {"0.5", JsonDouble, 1, "0.500000"},
      {"1.5e-7", JsonDouble, 1, "1.500000e-07"},
      {"12345678901.5", JsonDouble, 1, "1.234568e+10"},
      {"-2.25", JsonDouble, -1, "-2.250000"},
      // Integers go through a double: 2^53 + 1 rounds to 2^53.
      {"9007199254740993", JsonInt, 1, "9007199254740992"},
      {"-4294967296", JsonInt, -1, "-4294967296"},
      // Beyond 64 bits the integer saturates instead of converting out of range.
      {"99999999999999999999999", JsonInt, 1, "18446744073709551615"},
      // Huge exponents saturate; infinity has no JSON spelling and prints as null.
      {"1e99999999999999999999", JsonDouble, 1, "null"},
      {"-1e400", JsonDouble, -1, "null"},
      {"1e-99999999999999999999", JsonDouble, 1, "0"},
      {"0e99999", JsonDouble, 1, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    ASSERT_NE(p.node, nullptr);
    EXPECT_EQ(p.node->type, c.kind);
    EXPECT_EQ(p.node->sign, c.sign);
    EXPECT_EQ(Compact(p.node), c.printed);
  }
  // The printed integral double parses back as an Int.
  Parsed back("1500");
  EXPECT_EQ(back.node->type, JsonInt);
}

TEST(JsonNodeTest, CreatedNumbersPrint) {
  // Sign -1 makes the 64-bit magnitude print as a signed value: UINT64_MAX gives -1, and
  // 0x8000000000000000 gives the lowest int64. NaN and infinity print as null.
  const struct {
    JsonNode* node;
    const char* printed;
  } cases[] = {
      {JsonCreateInt(UINT64_MAX, 1), "18446744073709551615"},
      {JsonCreateInt(UINT64_MAX, -1), "-1"},
      {JsonCreateInt(0x8000000000000000ull, -1), "-9223372036854775808"},
      {JsonCreateDouble(NAN, -1), "null"},
      {JsonCreateDouble(-INFINITY, -1), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compact(c.node), c.printed);
    JsonDelete(c.node);
  }
  // Integral doubles of 1e63 and more need far more than 64 bytes; the text is whole.
  JsonNode* big = JsonCreateDouble(1e300, -1);
  std::string text = Compact(big);
  // 1e300 prints all its integral digits, 301 in all. The largest negative double needs a minus
  // sign plus 309 digits, 310 characters.
  EXPECT_EQ(text.size(), 301u);
  EXPECT_EQ(text.substr(0, 4), "1000");
  JsonDelete(big);
  JsonNode* max = JsonCreateDouble(-1.7976931348623157e308, -1);
  EXPECT_EQ(Compact(max).size(), 310u);
  JsonDelete(max);
}

TEST(JsonNodeTest, StringEscapes) {
  const struct {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t\q")", "\b\f\n\r\tq"},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u4E2D")", "\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD840\uDC00")", "\xF0\xA0\x80\x80"},
      {R"("x\uDC00y")", "xy"},
      {R"("x\u0000y")", "xy"},
      {R"("x\uD83Dy")", "xy"},
      {R"("x\uD83D\u0041y")", "xy"},
      // Fewer than four hex digits: the escape is dropped, the following bytes stay.
      {R"("x\u12g")", "xg"},
      {R"("x\u1")", "x"},
      {R"("x\uD83D\uDE")", "x"},
      // The text may end inside the string or right after a backslash.
      {"\"abc", "abc"},
      {"\"ab\\", "ab"},
      {"\"ab\\u12", "ab"},
      {"\"\xE4\xB8\xAD\"", "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    ASSERT_NE(p.node, nullptr);
    ASSERT_EQ(p.node->type, JsonString);
    EXPECT_EQ(std::string(p.node->text), c.value);
  }
}

TEST(JsonNodeTest, StringPrinting) {
  JsonNode* s = JsonCreateString("a\x01\"\\/\n\t\x7f\xC3\xA9");
  EXPECT_EQ(Compact(s), "\"a\\u0001\\\"\\\\/\\n\\t\x7f\xC3\xA9\"");
  JsonDelete(s);
}

TEST(JsonNodeTest, FormattedExampleText) {
  Parsed p(R"({"a":1,"b":[1,2],"c":{"d":"x"}})");
  ASSERT_NE(p.node, nullptr);
  // Formatted output indents with tabs, puts a tab after each colon, and keeps arrays on one line
  // with ", " between items.
  EXPECT_EQ(Formatted(p.node),
            "{\n"
            "\t\"a\":\t1,\n"
            "\t\"b\":\t[1, 2],\n"
            "\t\"c\":\t{\n"
            "\t\t\"d\":\t\"x\"\n"
            "\t}\n"
            "}");
  EXPECT_EQ(Compact(p.node), R"({"a":1,"b":[1,2],"c":{"d":"x"}})");

  Parsed empties(R"({"o":{},"a":[],"n":[{"k":null}]})");
  // An empty object still opens a line and closes at its own indent, and an empty array prints as
  // []. An object inside an array is indented one level deeper than the array.
  EXPECT_EQ(Formatted(empties.node),
            "{\n\t\"o\":\t{\n\t},\n\t\"a\":\t[],\n\t\"n\":\t[{\n\t\t\t\"k\":\tnull\n\t\t}]\n}");
  EXPECT_EQ(Compact(empties.node), R"({"o":{},"a":[],"n":[{"k":null}]})");
}

TEST(JsonNodeTest, ParseSuccessesAndErrorPositions) {
  // errorOffset is where JsonGetErrorPos points after the parse. Input that runs out points at its
  // end ("   " at 3, "[1,2" at 4). Otherwise it points at the first token that does not fit: the 2
  // in "[1 2]", the unquoted a in "{a:1}", or the } after a trailing comma. A success leaves no
  // position, even with trailing text such as "nullx".
  const struct {
    const char* text;
    bool ok;
    long errorOffset;  // from the start of the text; -1: none
  } cases[] = {
      {" \n\t 7", true, -1},
      {"{\"a\":1} trailing", true, -1},
      {"nullx", true, -1},
      {"true", true, -1},
      {"", false, 0},
      {"   ", false, 3},
      {"[1,2", false, 4},
      {"[1 2]", false, 3},
      {"{\"a\" 1}", false, 5},
      {"{a:1}", false, 1},
      {"{\"a\":1,}", false, 7},
      {"{\"a\":1;", false, 6},
      {"x", false, 0},
      {"[1,[2,]]", false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonNode* node = JsonParse(c.text);
    EXPECT_EQ(node != nullptr, c.ok);
    if (c.errorOffset < 0)
      EXPECT_EQ(JsonGetErrorPos(), nullptr);
    else
      EXPECT_EQ(JsonGetErrorPos(), c.text + c.errorOffset);
    JsonDelete(node);
  }
}

TEST(JsonNodeTest, NestingDepthIsBounded) {
  // Exactly JsonMaxParseDepth nested arrays are still accepted.
  std::string ok(JsonMaxParseDepth, '[');
  ok += std::string(JsonMaxParseDepth, ']');
  JsonNode* node = JsonParse(ok.c_str());
  EXPECT_NE(node, nullptr);
  JsonDelete(node);

  // Far deeper than any stack could recurse through: fails where the limit is passed.
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += i % 2 ? "[" : "{\"k\":";
  node = JsonParse(deep.c_str());
  EXPECT_EQ(node, nullptr);
  ASSERT_NE(JsonGetErrorPos(), nullptr);
  EXPECT_TRUE(*JsonGetErrorPos() == '[' || *JsonGetErrorPos() == '{');
}

TEST(JsonNodeTest, ErrorPositionIsPerThread) {
  const char* bad = "[1,x]";
  EXPECT_EQ(JsonParse(bad), nullptr);
  // A successful parse on another thread reports no position there and leaves this thread's
  // position on the x at offset 3.
  std::thread other([] {
    JsonNode* n = JsonParse("[1]");
    EXPECT_EQ(JsonGetErrorPos(), nullptr);
    JsonDelete(n);
  });
  other.join();
  EXPECT_EQ(JsonGetErrorPos(), bad + 3);
}

TEST(JsonNodeTest, LookupsAndLinking) {
  Parsed p(R"({"name":1,"NAME":2,"list":[10,20,30]})");
  // Object lookup ignores case and returns the first match, so "NAME" finds "name" with 1. Array
  // index -1 gives the first element, and index 3, one past the end, gives null.
  EXPECT_EQ(JsonGetObjectItem(p.node, "NAME")->intValue, 1u);
  JsonNode* list = JsonGetObjectItem(p.node, "list");
  EXPECT_EQ(JsonGetArraySize(list), 3);
  EXPECT_EQ(JsonGetArrayItem(list, -1)->intValue, 10u);
  EXPECT_EQ(JsonGetArrayItem(list, 3), nullptr);
  EXPECT_EQ(JsonCompareKeys(nullptr, nullptr), 0);
  EXPECT_NE(JsonCompareKeys(nullptr, "a"), 0);

  // Trace: [10,20,30] gains 5 at the head and "z" at the end. Index 2 (the 20) becomes null, and
  // deleting index 1 drops 10, leaving [5,null,30,"z"].
  JsonAddItemToArrayHead(list, JsonCreateInt(5, 1));
  JsonAddItemToArray(list, JsonCreateString("z"));
  JsonReplaceItemInArray(list, 2, JsonCreateNull());
  JsonDeleteItemFromArray(list, 1);
  EXPECT_EQ(Compact(list), R"([5,null,30,"z"])");

  JsonNode* stray = JsonCreateTrue();
  EXPECT_FALSE(JsonReplaceItemInArray(list, 9, stray));  // stays with the caller
  EXPECT_FALSE(JsonReplaceItemInObject(p.node, "missing", stray));
  JsonDelete(stray);

  // The replaced member takes the key "Name". The reference then made to the first "NAME" match is
  // that false node, so "copy" prints false.
  EXPECT_TRUE(JsonReplaceItemInObject(p.node, "Name", JsonCreateFalse()));
  JsonDeleteItemFromObject(p.node, "list");
  JsonNode* ref = JsonCreateReference(JsonGetObjectItem(p.node, "NAME"));
  JsonAddItemToObject(p.node, "copy", ref);
  EXPECT_EQ(Compact(p.node), R"({"Name":false,"NAME":2,"copy":false})");
}

TEST(JsonNodeTest, AllocationFailureGivesNull) {
  // budget is static because a lambda converts to a plain function pointer only when it captures
  // nothing.
  static int budget;
  JsonHooks hooks{[](size_t n) -> void* { return budget-- > 0 ? std::malloc(n) : nullptr; }, std::free};
  JsonInitHooks(&hooks);
  // Each pass lets b allocations succeed. A parse that runs out returns null without an error
  // position, since nothing in the text was wrong. A parse that finishes then meets an exhausted
  // budget when printing.
  for (int b = 0; b < 12; ++b) {
    budget = b;
    JsonNode* node = JsonParse(R"({"a":[1,"x",{"b":2}]})");
    if (node) {
      budget = 0;
      EXPECT_EQ(JsonPrint(node), nullptr);
      JsonDelete(node);
    } else {
      EXPECT_EQ(JsonGetErrorPos(), nullptr);
    }
  }
  // Passing null restores the default allocator for later tests.
  JsonInitHooks(nullptr);
}

}  // namespace
