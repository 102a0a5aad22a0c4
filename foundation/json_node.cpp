/*
 * Turns JSON text into a tree of heap-allocated JsonNode records and back into text, and lets
 * callers build, search and relink such trees. Parsing is recursive descent: ParseValue dispatches
 * on the first character to the number, string, array and object readers. These link children into
 * a doubly linked sibling list under the parent's child pointer and record a failure position in a
 * per-thread variable. Printing walks the same tree into a PrintBuffer that grows by doubling.
 * Every allocation and release goes through the two hook pointers, so hooks changed while nodes or
 * printed texts are alive would release those blocks with a function other than the one that made
 * them.
 */
#include "foundation/json_node.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii_case.h"

namespace {

// Allocation hooks used by every function below, printed output and JsonFree included.
// JsonInitHooks swaps them, and a null hook member falls back to the standard library function.
void* (*g_allocate)(size_t) = std::malloc;
void (*g_release)(void*) = std::free;

// Per thread, so parses on different threads never see each other's error position.
thread_local const char* t_errorPos = nullptr;

// Zero-filling makes every pointer start null, type start as JsonFalse (0) and sign as 0. The
// parser and the linkers rely on next, prev, child, text and key being null on a fresh node.
JsonNode* NewNode() {
  auto* node = static_cast<JsonNode*>(g_allocate(sizeof(JsonNode)));
  if (node) std::memset(node, 0, sizeof(JsonNode));
  return node;
}

// Copies the terminator too, using the allocate hook. Null input gives null, so callers tell that
// apart from an allocation failure by also checking the input.
char* CopyText(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(g_allocate(length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

// Converts without undefined behaviour: NaN gives 0, values beyond the range saturate.
int64_t SaturateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // This is 2^63 as a double; any value at or above it would overflow the cast, so it clamps. The
  // lower bound -2^63 is itself representable, hence < rather than <=.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

uint64_t SaturateToUint64(double value) {
  // The negated comparison also sends NaN to 0, because every comparison with NaN is false.
  // 18446744073709551616.0 is 2^64.
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

// ---- Parsing ----

const char* SkipSpace(const char* p) {
  while (p && *p && static_cast<unsigned char>(*p) <= 32) ++p;
  return p;
}

// Declared ahead because arrays and objects call back into it for each element, which makes the
// parser mutually recursive, with depth passed down.
const char* ParseValue(JsonNode* node, const char* p, int depth);

// Reads all digits, integer and fraction, into one double while counting fraction digits, then
// scales by ten to the power (exponent minus fraction digits). Example: "-12.5e1" gives sum 125,
// one fraction digit and exponent 1, so 125 × 10^0 = 125 and doubleValue -125, typed JsonDouble
// because a fraction was present. The caller has already checked that *p is '-' or a digit; a lone
// "-" yields JsonInt 0.
const char* ParseNumber(JsonNode* node, const char* p) {
  int sign = 1;
  double sum = 0;
  long long fractionDigits = 0;
  long long exponent = 0;
  int exponentSign = 1;
  if (*p == '-') {
    sign = -1;
    ++p;
  }
  // A leading zero is consumed alone, and the digit loop runs only if a nonzero digit comes first.
  // So "0123" is read as 0 and the position is left at "123"; inside an array or object those
  // leftover digits then fail the parse.
  if (*p == '0') ++p;
  if (*p >= '1' && *p <= '9') {
    while (*p >= '0' && *p <= '9') sum = sum * 10.0 + (*p++ - '0');
  }
  // A dot counts only when a digit follows, so "1." stops before the dot and reads as the integer
  // 1.
  if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
    ++p;
    while (*p >= '0' && *p <= '9') {
      sum = sum * 10.0 + (*p++ - '0');
      // The cap keeps the counter far from overflow. Digits past a double's precision still
      // multiply sum, which can reach infinity.
      if (fractionDigits < 100000000) ++fractionDigits;
    }
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+') {
      ++p;
    } else if (*p == '-') {
      exponentSign = -1;
      ++p;
    }
    // The exponent saturates: far beyond any double's range, and never overflows.
    while (*p >= '0' && *p <= '9') {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
  }
  exponent *= exponentSign;
  node->sign = sign;
  // No fraction digits and a zero net exponent make an integer: "300" and "3e0" both give JsonInt,
  // while "1.0" gives JsonDouble.
  if (fractionDigits == 0 && exponent == 0) {
    // The magnitude is clamped to 64 bits and then multiplied by the sign in unsigned arithmetic.
    // So "-5" stores the two's complement bit pattern of -5, which PrintInt turns back into "-5"
    // because sign is -1.
    node->intValue = SaturateToUint64(sum) * static_cast<uint64_t>(static_cast<int64_t>(sign));
    node->doubleValue = static_cast<double>(node->intValue);
    node->type = JsonInt;
  } else {
    double value;
    // A zero mantissa short-circuits, so 0 × 10^huge, which would give NaN when pow overflows, is
    // never formed.
    if (sum == 0) {
      value = 0;
    } else if (std::isinf(sum)) {
      value = sum;  // more digits than a double holds: already saturated
    } else {
      // Example: "2.5" gives sum 25 and exponent -1, so 25 × 0.1. pow may overflow to infinity or
      // underflow to zero for extreme exponents.
      value = sum * std::pow(10.0, static_cast<double>(exponent - fractionDigits));
      if (std::isnan(value)) value = 0;
    }
    node->doubleValue = sign * value;
    // The integer view of a double is truncated toward zero and clamped, so 1e300 stores
    // INT64_MAX.
    node->intValue = static_cast<uint64_t>(SaturateToInt64(node->doubleValue));
    node->type = JsonDouble;
  }
  return p;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the digits after a backslash-u. Consumes the hexadecimal digits present (up to
// four); returns the value, or -1 when there were fewer than four (the escape is dropped).
long ReadHex4(const char** pp) {
  const char* p = *pp;
  long value = 0;
  int digits = 0;
  while (digits < 4) {
    int v = HexValue(p[digits]);
    if (v < 0) break;
    value = value * 16 + v;
    ++digits;
  }
  *pp = p + digits;
  return digits == 4 ? value : -1;
}

// Encodes a code point as 1 to 4 UTF-8 bytes and returns the count. With out null it only
// measures, which lets the counting pass of ScanString size the buffer. Example: 0xE9 needs two
// bytes, 0xC3 0xA9.
size_t PutUtf8(unsigned long cp, char* out) {
  size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (out) {
    switch (n) {
      case 1: out[0] = static_cast<char>(cp); break;
      case 2:
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      case 3:
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      default:
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
  }
  return n;
}

// One pass over a string body (after the opening quote). With out null it only counts the
// output bytes; both runs consume exactly the same input. Returns the position after the
// closing quote, or at the end of the text when the quote is missing.
const char* ScanString(const char* p, char* out, size_t* outLength) {
  size_t n = 0;
  while (*p && *p != '"') {
    if (*p != '\\') {
      if (out) out[n] = *p;
      ++n;
      ++p;
      continue;
    }
    ++p;  // the backslash
    char c = *p;
    if (!c) break;  // a backslash just before the end ends the string there
    ++p;
    char plain;
    switch (c) {
      case 'b': plain = 8; break;
      case 'f': plain = 12; break;
      case 'n': plain = 10; break;
      case 'r': plain = 13; break;
      case 't': plain = 9; break;
      case 'u': {
        long cp = ReadHex4(&p);
        // Escapes that are short, encode NUL or are an unpaired low surrogate produce no output. A
        // NUL byte would otherwise end the stored C string early.
        if (cp < 0 || cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) continue;  // dropped
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p[0] != '\\' || p[1] != 'u') continue;  // no partner: the high half is dropped
          p += 2;
          long low = ReadHex4(&p);
          if (low < 0xDC00 || low > 0xDFFF) continue;  // both escapes dropped
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        n += PutUtf8(static_cast<unsigned long>(cp), out ? out + n : nullptr);
        continue;
      }
      default: plain = c; break;
    }
    if (out) out[n] = plain;
    ++n;
  }
  if (*p == '"') ++p;
  *outLength = n;
  return p;
}

// Two passes over the same text: the first counts decoded bytes, the second writes into a block of
// exactly that size plus the terminator. Both passes make identical decisions from the input
// alone, so the counted length is the written length.
const char* ParseString(JsonNode* node, const char* p) {
  if (*p != '"') {
    t_errorPos = p;
    return nullptr;
  }
  size_t length = 0;
  ScanString(p + 1, nullptr, &length);
  auto* out = static_cast<char*>(g_allocate(length + 1));
  // Allocation failure returns null without setting the error position, which stays null as
  // JsonGetErrorPos documents.
  if (!out) return nullptr;
  const char* end = ScanString(p + 1, out, &length);
  out[length] = '\0';
  node->text = out;
  node->type = JsonString;
  return end;
}

// Appends a fresh node behind *last (or as the first child) and makes it the last.
JsonNode* AppendNewChild(JsonNode* node, JsonNode** last) {
  JsonNode* item = NewNode();
  if (!item) return nullptr;
  if (*last) {
    (*last)->next = item;
    item->prev = *last;
  } else {
    node->child = item;
  }
  *last = item;
  return item;
}

const char* ParseArray(JsonNode* node, const char* p, int depth) {
  node->type = JsonArray;
  // p points at the bracket; skipping it and the whitespace after it lets "[ ]" count as empty. A
  // trailing comma as in "[1,]" reaches ParseValue with "]" and fails there.
  p = SkipSpace(p + 1);
  if (*p == ']') return p + 1;
  JsonNode* last = nullptr;
  for (;;) {
    // The node is linked before its value is parsed, so after a later failure JsonDelete of the
    // root still reaches and frees it.
    JsonNode* item = AppendNewChild(node, &last);
    if (!item) return nullptr;
    // ParseValue returns null on failure and SkipSpace passes null through, so the single check
    // after this line catches both.
    p = SkipSpace(ParseValue(item, SkipSpace(p), depth + 1));
    if (!p) return nullptr;
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ']') return p + 1;
    t_errorPos = p;
    return nullptr;
  }
}

const char* ParseObject(JsonNode* node, const char* p, int depth) {
  node->type = JsonObject;
  p = SkipSpace(p + 1);
  if (*p == '}') return p + 1;
  JsonNode* last = nullptr;
  for (;;) {
    JsonNode* item = AppendNewChild(node, &last);
    if (!item) return nullptr;
    // The key is parsed as a string into text, then moved to key with the type reset, so the value
    // parse below starts from a clean node. A key that is not a quoted string fails inside
    // ParseString.
    p = SkipSpace(ParseString(item, SkipSpace(p)));
    if (!p) return nullptr;
    item->key = item->text;
    item->text = nullptr;
    item->type = 0;
    if (*p != ':') {
      t_errorPos = p;
      return nullptr;
    }
    p = SkipSpace(ParseValue(item, SkipSpace(p + 1), depth + 1));
    if (!p) return nullptr;
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == '}') return p + 1;
    t_errorPos = p;
    return nullptr;
  }
}

// Keywords are matched by prefix only, so "nullx" reads as null and leaves "x" for the caller.
// true also sets intValue to 1, so its integer view reads 1.
const char* ParseValue(JsonNode* node, const char* p, int depth) {
  if (!p) return nullptr;
  if (!std::strncmp(p, "null", 4)) {
    node->type = JsonNull;
    return p + 4;
  }
  if (!std::strncmp(p, "false", 5)) {
    node->type = JsonFalse;
    return p + 5;
  }
  if (!std::strncmp(p, "true", 4)) {
    node->type = JsonTrue;
    node->intValue = 1;
    return p + 4;
  }
  if (*p == '"') return ParseString(node, p);
  if (*p == '-' || (*p >= '0' && *p <= '9')) return ParseNumber(node, p);
  if (*p == '[' || *p == '{') {
    // depth counts enclosing containers, and the check comes before entering one, so at most
    // JsonMaxParseDepth levels of nesting are accepted.
    if (depth >= JsonMaxParseDepth) {
      t_errorPos = p;
      return nullptr;
    }
    return *p == '[' ? ParseArray(node, p, depth) : ParseObject(node, p, depth);
  }
  t_errorPos = p;
  return nullptr;
}

// ---- Printing ----

// A growing output buffer made with the hooks; on any failure it releases itself.
class PrintBuffer {
 public:
  ~PrintBuffer() {
    if (data_) g_release(data_);
  }
  // Grows by doubling from 256 until the text plus a terminator fits, so data_ is NUL-terminated
  // after every successful append. Example: with 200 bytes held in 256, appending 100 needs 301,
  // so capacity doubles to 512.
  bool Append(const char* text, size_t length) {
    if (failed_) return false;
    if (length_ + length + 1 > capacity_) {
      size_t capacity = capacity_ ? capacity_ : 256;
      while (capacity < length_ + length + 1) capacity *= 2;
      auto* grown = static_cast<char*>(g_allocate(capacity));
      if (!grown) {
        // Once failed, every later Append and Take fails too, so the whole print fails rather than
        // producing partial text.
        failed_ = true;
        return false;
      }
      if (data_) {
        std::memcpy(grown, data_, length_);
        g_release(data_);
      }
      data_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(data_ + length_, text, length);
    length_ += length;
    data_[length_] = '\0';
    return true;
  }
  bool Append(const char* text) { return Append(text, std::strlen(text)); }
  bool Append(char c) { return Append(&c, 1); }
  bool Tabs(int count) {
    for (int i = 0; i < count; ++i)
      if (!Append('\t')) return false;
    return true;
  }
  // Ownership of the text passes to the caller, who releases it with JsonFree. An empty print
  // still yields an allocated empty string.
  char* Take() {
    if (failed_) return nullptr;
    if (!data_ && !Append("", 0)) return nullptr;
    char* out = data_;
    data_ = nullptr;
    return out;
  }

 private:
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// sign -1 reads the stored bits as signed; any other sign prints them unsigned. So the bit pattern
// of -5 prints "-5" with sign -1 but 18446744073709551611 with sign 1. The 22-byte buffer fits 20
// digits, a minus sign and the terminator.
bool PrintInt(const JsonNode* node, PrintBuffer& out) {
  char buffer[22];
  if (node->sign == -1)
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(node->intValue));
  else
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(node->intValue));
  return out.Append(buffer);
}

bool PrintDouble(const JsonNode* node, PrintBuffer& out) {
  double d = node->doubleValue;
  // JSON has no spelling for NaN or infinity.
  if (std::isnan(d) || std::isinf(d)) return out.Append("null");
  char buffer[64];
  const char* format;
  // Values within DBL_EPSILON of their floor print without decimals; very small or very large
  // other values use exponent form, and the rest use fixed notation with six decimals. Example:
  // 2.0 prints "2", 0.5 prints "0.500000", 1e-7 prints "1.000000e-07".
  if (std::fabs(std::floor(d) - d) <= DBL_EPSILON)
    format = "%.0f";
  else if (std::fabs(d) < 1.0e-6 || std::fabs(d) > 1.0e9)
    format = "%e";
  else
    format = "%f";
  int length = std::snprintf(buffer, sizeof buffer, format, d);
  if (length < 0) return false;
  if (static_cast<size_t>(length) < sizeof buffer) return out.Append(buffer, length);
  // An integral value of 1e63 or more: "%.0f" needs up to 309 digits.
  char large[400];
  std::snprintf(large, sizeof large, format, d);
  return out.Append(large);
}

// Escapes quote, backslash and control bytes below 32. Bytes of 128 and above are copied
// unchanged, so UTF-8 text passes through as is. Null text prints as "".
bool PrintStringText(const char* text, PrintBuffer& out) {
  if (!out.Append('"')) return false;
  if (text) {
    for (const char* p = text; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      bool ok;
      switch (c) {
        case '"': ok = out.Append("\\\""); break;
        case '\\': ok = out.Append("\\\\"); break;
        case 8: ok = out.Append("\\b"); break;
        case 12: ok = out.Append("\\f"); break;
        case 10: ok = out.Append("\\n"); break;
        case 13: ok = out.Append("\\r"); break;
        case 9: ok = out.Append("\\t"); break;
        default:
          if (c < 32) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            ok = out.Append(escape);
          } else {
            ok = out.Append(static_cast<char>(c));
          }
      }
      if (!ok) return false;
    }
  }
  return out.Append('"');
}

bool PrintValue(const JsonNode* node, int depth, bool formatted, PrintBuffer& out);

// Arrays stay on one line even when formatted; only a space after each comma is added.
bool PrintArray(const JsonNode* node, int depth, bool formatted, PrintBuffer& out) {
  if (!out.Append('[')) return false;
  for (const JsonNode* c = node->child; c; c = c->next) {
    if (!PrintValue(c, depth + 1, formatted, out)) return false;
    if (c->next && !out.Append(formatted ? ", " : ",")) return false;
  }
  return out.Append(']');
}

// Formatted objects put each member on its own line, indented with depth+1 tabs and with a tab
// between colon and value; the closing brace gets depth tabs.
bool PrintObject(const JsonNode* node, int depth, bool formatted, PrintBuffer& out) {
  if (!out.Append('{')) return false;
  if (formatted && !out.Append('\n')) return false;
  for (const JsonNode* c = node->child; c; c = c->next) {
    if (formatted && !out.Tabs(depth + 1)) return false;
    if (!PrintStringText(c->key, out) || !out.Append(':')) return false;
    if (formatted && !out.Append('\t')) return false;
    if (!PrintValue(c, depth + 1, formatted, out)) return false;
    if (c->next && !out.Append(',')) return false;
    if (formatted && !out.Append('\n')) return false;
  }
  if (formatted && !out.Tabs(depth)) return false;
  return out.Append('}');
}

bool PrintValue(const JsonNode* node, int depth, bool formatted, PrintBuffer& out) {
  // Only the low byte selects the kind, so reference nodes, which carry JsonReferenceFlag above
  // it, print like the node they copy. An unknown kind fails the whole print.
  switch (node->type & 0xFF) {
    case JsonFalse: return out.Append("false");
    case JsonTrue: return out.Append("true");
    case JsonNull: return out.Append("null");
    case JsonInt: return PrintInt(node, out);
    case JsonDouble: return PrintDouble(node, out);
    case JsonString: return PrintStringText(node->text, out);
    case JsonArray: return PrintArray(node, depth, formatted, out);
    case JsonObject: return PrintObject(node, depth, formatted, out);
    default: return false;
  }
}

// All or nothing: any failure returns null, and the buffer's destructor frees the partial text.
char* Print(const JsonNode* node, bool formatted) {
  if (!node) return nullptr;
  PrintBuffer out;
  if (!PrintValue(node, 0, formatted, out)) return nullptr;
  return out.Take();
}

// ---- Linking helpers ----

void SuffixObject(JsonNode* prev, JsonNode* item) {
  // Links two siblings only; the caller sets the parent's child pointer for the first item.
  prev->next = item;
  item->prev = prev;
}

// Walks index steps along the sibling list. A negative index returns the first child, and an index
// past the end returns null.
JsonNode* ChildAt(const JsonNode* node, int index) {
  if (!node) return nullptr;
  JsonNode* c = node->child;
  while (c && index > 0) {
    c = c->next;
    --index;
  }
  return c;
}

// Returns the first child whose key matches without regard to ASCII case, so with duplicate keys
// the later ones are unreachable by key.
JsonNode* ChildByKey(const JsonNode* node, const char* key) {
  if (!node) return nullptr;
  JsonNode* c = node->child;
  while (c && JsonCompareKeys(c->key, key)) c = c->next;
  return c;
}

// Works for any position in the list. Clearing the node's own links afterwards lets it be deleted
// or relinked without touching its former siblings.
void Unlink(JsonNode* parent, JsonNode* c) {
  if (c->prev) c->prev->next = c->next;
  if (c->next) c->next->prev = c->prev;
  if (c == parent->child) parent->child = c->next;
  c->prev = c->next = nullptr;
}

// Gives item the old node's position, then deletes the old node together with its subtree and key.
// item keeps whatever key it already has.
void PutInPlace(JsonNode* parent, JsonNode* old, JsonNode* item) {
  item->next = old->next;
  item->prev = old->prev;
  if (item->next) item->next->prev = item;
  if (old == parent->child)
    parent->child = item;
  else
    item->prev->next = item;
  // Clearing these links matters because JsonDelete follows next and would otherwise free the
  // siblings now linked to item.
  old->next = old->prev = nullptr;
  JsonDelete(old);
}

}  // namespace

// Clears the error position first, so a success leaves it null. Text after the first complete
// value is not examined. On failure the partly built tree is freed whole, because each node was
// linked as it was made.
JsonNode* JsonParse(const char* text) {
  t_errorPos = nullptr;
  if (!text) return nullptr;
  JsonNode* root = NewNode();
  if (!root) return nullptr;
  if (!ParseValue(root, SkipSpace(text), 0)) {
    JsonDelete(root);
    return nullptr;
  }
  return root;
}

char* JsonPrint(const JsonNode* node) { return Print(node, true); }
char* JsonPrintUnformatted(const JsonNode* node) { return Print(node, false); }
// Null is ignored, so callers can pass the result of a failed print without checking it.
void JsonFree(void* pointer) {
  if (pointer) g_release(pointer);
}
const char* JsonGetErrorPos() { return t_errorPos; }

// A null hooks pointer or a null member restores the standard malloc or free for that hook.
void JsonInitHooks(const JsonHooks* hooks) {
  g_allocate = (hooks && hooks->allocate) ? hooks->allocate : std::malloc;
  g_release = (hooks && hooks->release) ? hooks->release : std::free;
}

// Walks the sibling chain iteratively and recurses only into children, so stack depth follows
// nesting rather than list length. A reference node frees only its own record and key, never the
// text and children it shares.
void JsonDelete(JsonNode* node) {
  while (node) {
    JsonNode* next = node->next;
    if (!(node->type & JsonReferenceFlag)) {
      if (node->child) JsonDelete(node->child);
      if (node->text) g_release(node->text);
    }
    if (node->key) g_release(node->key);
    g_release(node);
    node = next;
  }
}

// Counts the children of an object just the same; a null node gives 0.
int JsonGetArraySize(const JsonNode* node) {
  int n = 0;
  for (const JsonNode* c = node ? node->child : nullptr; c; c = c->next) ++n;
  return n;
}

JsonNode* JsonGetArrayItem(const JsonNode* node, int index) { return ChildAt(node, index); }
JsonNode* JsonGetObjectItem(const JsonNode* node, const char* key) { return ChildByKey(node, key); }

// Example: "Name" and "name" give 0, and "ab" against "abc" gives a negative value, the terminator
// minus 'c'. A single null key compares as 1 in either order, so it never matches a non-null key.
int JsonCompareKeys(const char* a, const char* b) {
  if (!a) return a == b ? 0 : 1;
  if (!b) return 1;
  const auto lower = [](char c) { return static_cast<int>(platform::AsciiLower(static_cast<unsigned char>(c))); };
  for (; lower(*a) == lower(*b); ++a, ++b)
    if (!*a) return 0;
  return lower(*a) - lower(*b);
}

namespace {
JsonNode* CreateOfType(int type) {
  JsonNode* node = NewNode();
  if (node) node->type = type;
  return node;
}
}  // namespace

JsonNode* JsonCreateNull() { return CreateOfType(JsonNull); }
JsonNode* JsonCreateTrue() { return CreateOfType(JsonTrue); }
JsonNode* JsonCreateFalse() { return CreateOfType(JsonFalse); }
JsonNode* JsonCreateBool(int value) { return CreateOfType(value ? JsonTrue : JsonFalse); }
JsonNode* JsonCreateArray() { return CreateOfType(JsonArray); }
JsonNode* JsonCreateObject() { return CreateOfType(JsonObject); }

// sign is stored as given; PrintDouble does not read it.
JsonNode* JsonCreateDouble(double value, int sign) {
  JsonNode* node = CreateOfType(JsonDouble);
  if (node) {
    node->doubleValue = value;
    node->intValue = static_cast<uint64_t>(SaturateToInt64(value));
    node->sign = sign;
  }
  return node;
}

// intValue holds the raw bits; pass sign -1 for a negative value stored as a two's complement
// pattern so that it prints as negative.
JsonNode* JsonCreateInt(uint64_t value, int sign) {
  JsonNode* node = CreateOfType(JsonInt);
  if (node) {
    node->intValue = value;
    node->doubleValue = static_cast<double>(value);
    node->sign = sign;
  }
  return node;
}

// Null text makes an empty string node; a failed copy frees the node and returns null.
JsonNode* JsonCreateString(const char* text) {
  JsonNode* node = CreateOfType(JsonString);
  if (node) {
    node->text = CopyText(text ? text : "");
    if (!node->text) {
      JsonDelete(node);
      return nullptr;
    }
  }
  return node;
}

namespace {
// Builds an array from count items made by make(i). If any item fails, the array and all items
// made so far are freed. A count of zero or less gives an empty array.
template <typename Make>
JsonNode* CreateArrayOf(int count, Make make) {
  JsonNode* array = JsonCreateArray();
  JsonNode* prev = nullptr;
  for (int i = 0; array && i < count; ++i) {
    JsonNode* item = make(i);
    if (!item) {
      JsonDelete(array);
      return nullptr;
    }
    if (prev)
      SuffixObject(prev, item);
    else
      array->child = item;
    prev = item;
  }
  return array;
}
}  // namespace

JsonNode* JsonCreateIntArray(const int* values, int sign, int count) {
  return CreateArrayOf(count, [&](int i) {
    return JsonCreateDouble(static_cast<double>(static_cast<uint32_t>(values[i])), sign);
  });
}
JsonNode* JsonCreateFloatArray(const float* values, int count) {
  return CreateArrayOf(count, [&](int i) { return JsonCreateDouble(values[i], -1); });
}
JsonNode* JsonCreateDoubleArray(const double* values, int count) {
  return CreateArrayOf(count, [&](int i) { return JsonCreateDouble(values[i], -1); });
}
JsonNode* JsonCreateStringArray(const char* const* texts, int count) {
  return CreateArrayOf(count, [&](int i) { return JsonCreateString(texts[i]); });
}

// Copies every field, text and child pointers included, so the reference shares them with the
// original, and the flag makes JsonDelete leave them alone. The original therefore has to outlive
// the reference. Its key is cleared so it holds only its own.
JsonNode* JsonCreateReference(const JsonNode* node) {
  JsonNode* ref = NewNode();
  if (!ref) return nullptr;
  *ref = *node;
  ref->key = nullptr;
  ref->type |= JsonReferenceFlag;
  ref->next = ref->prev = nullptr;
  return ref;
}

// Walks to the end on each call, so appending n items one by one takes time quadratic in n.
void JsonAddItemToArray(JsonNode* array, JsonNode* item) {
  if (!array || !item) return;
  JsonNode* c = array->child;
  if (!c) {
    array->child = item;
    return;
  }
  while (c->next) c = c->next;
  SuffixObject(c, item);
}

void JsonAddItemToArrayHead(JsonNode* array, JsonNode* item) {
  if (!array || !item) return;
  item->prev = nullptr;
  item->next = array->child;
  if (array->child) array->child->prev = item;
  array->child = item;
}

// The key is copied before item is touched, so a failed copy leaves item unchanged and still the
// caller's. Any earlier key of item is replaced.
bool JsonAddItemToObject(JsonNode* object, const char* key, JsonNode* item) {
  if (!object || !item) return false;
  char* copy = CopyText(key);
  if (key && !copy) return false;
  if (item->key) g_release(item->key);
  item->key = copy;
  JsonAddItemToArray(object, item);
  return true;
}

bool JsonAddItemReferenceToArray(JsonNode* array, const JsonNode* item) {
  if (!array || !item) return false;
  JsonNode* ref = JsonCreateReference(item);
  if (!ref) return false;
  JsonAddItemToArray(array, ref);
  return true;
}

// If linking fails the reference is freed; deleting a reference leaves the shared original intact.
bool JsonAddItemReferenceToObject(JsonNode* object, const char* key, const JsonNode* item) {
  if (!object || !item) return false;
  JsonNode* ref = JsonCreateReference(item);
  if (!ref) return false;
  if (!JsonAddItemToObject(object, key, ref)) {
    JsonDelete(ref);
    return false;
  }
  return true;
}

// The unlinked node now belongs to the caller; the result is null when the index is out of range.
JsonNode* JsonDetachItemFromArray(JsonNode* array, int index) {
  JsonNode* c = ChildAt(array, index);
  if (c) Unlink(array, c);
  return c;
}

void JsonDeleteItemFromArray(JsonNode* array, int index) { JsonDelete(JsonDetachItemFromArray(array, index)); }

JsonNode* JsonDetachItemFromObject(JsonNode* object, const char* key) {
  JsonNode* c = ChildByKey(object, key);
  if (c) Unlink(object, c);
  return c;
}

void JsonDeleteItemFromObject(JsonNode* object, const char* key) { JsonDelete(JsonDetachItemFromObject(object, key)); }

bool JsonReplaceItemInArray(JsonNode* array, int index, JsonNode* item) {
  if (!item) return false;
  JsonNode* c = ChildAt(array, index);
  if (!c) return false;
  PutInPlace(array, c, item);
  return true;
}

// The stored key is copied from the key argument, not taken from the replaced node, so its letter
// case follows the caller. The copy is made before PutInPlace, so a failed copy leaves the object
// unchanged.
bool JsonReplaceItemInObject(JsonNode* object, const char* key, JsonNode* item) {
  if (!item) return false;
  JsonNode* c = ChildByKey(object, key);
  if (!c) return false;
  char* copy = CopyText(key);
  if (key && !copy) return false;
  if (item->key) g_release(item->key);
  item->key = copy;
  PutInPlace(object, c, item);
  return true;
}
