#include "setup/dialog/version_text.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <cctype>
#include <vector>

#include "foundation/log.h"
#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "package/resource_data.h"
#include "package/setup_info.h"
#include "setup/product/product_config.h"
#include "setup/texts/ui_text.h"

bool IsBuildDateText(const std::string& text) {
  // Only the shape is checked: "03/02/2024" passes, "3/2/2024" (8 characters) fails, and the digit
  // values are not range-checked.
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool ReadVersionTextInto(bool package64, SetupInfo* info, std::string* version, std::string* label) {
  const std::string text = LoadResourceData(package64 ? 504 : 503, "txt");
  if (text.empty()) {
    WriteLog("Get version error!!\n");
    return false;
  }
  // Text of 1 to 5 bytes fails without a log line.
  if (text.size() <= 5) return false;

  std::wstring wide = AnsiToWide(text);
  ReplaceAllW(wide, L"official", GetUiText(55));
  if (CfgVersionTextWithName()) wide = GetCfgProductNameW() + L" " + wide;
  // The label comes from the translated wide text, while the version and the date come from the
  // untouched narrow text.
  if (label) *label = WideToAnsi(wide);

  std::vector<std::string> tokens;
  // Runs of spaces count as one separator; a leading space would make tokens[0] empty.
  boost::algorithm::split(tokens, text, boost::algorithm::is_any_of(" "), boost::algorithm::token_compress_on);
  if (!tokens.empty() && version) *version = tokens[0];
  if (tokens.size() >= 3 && info) {
    std::string date = tokens[2];
    std::erase(date, '(');
    std::erase(date, ')');
    // Only a real date goes into the 16-byte field; anything else would be shown and
    // reported as a build date.
    info->SetText(SetupInfo::kBuildDateAt, SetupInfo::kBuildDateWidth, IsBuildDateText(date) ? date : "");
  }
  return true;
}
