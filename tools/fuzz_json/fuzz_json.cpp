// Feeds arbitrary bytes to the JSON parser, then prints, copies and walks what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/json_document.h"
#include "foundation/json_node.h"

namespace {

void Walk(CJsonDocument& doc, int depth) {
  if (depth > 4) return;
  int size = doc.GetArraySize();
  for (int i = -1; i < size && i < 4; ++i) {
    std::string text = doc(i);
    Walk(doc[i], depth + 1);
  }
  doc.Replace(0, "r");
  doc.Delete(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // stops at an embedded NUL like a C string
  JsonNode* root = JsonParse(text.c_str());
  if (!root) {
    const char* at = JsonGetErrorPos();
    if (at && (at < text.c_str() || at > text.c_str() + text.size())) std::abort();
    return 0;
  }
  char* compact = JsonPrintUnformatted(root);
  char* formatted = JsonPrint(root);
  if (!compact || !formatted) std::abort();
  // What we print must parse again.
  JsonNode* again = JsonParse(compact);
  if (!again) std::abort();
  JsonDelete(again);
  JsonFree(compact);
  JsonFree(formatted);
  JsonDelete(root);

  CJsonDocument doc(text);
  CJsonDocument copy(doc);
  // A copy goes through the compact text, which must always parse again (the values may
  // differ: "%f" rounds, and a 309-digit integral double reads back as a saturated Int).
  if (copy.IsEmpty() != doc.IsEmpty()) std::abort();
  std::string value;
  int32_t number = 0;
  doc.Get("a", value);
  doc.Get(0, number);
  (void)doc("a");
  Walk(doc, 0);
  doc["a"].Add("k", 1);
  doc.Replace("a", copy);
  doc.Delete("A");
  (void)doc.ToFormattedString();
  return 0;
}
