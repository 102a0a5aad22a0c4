/*
 * Implements the product configuration: the maker's and the product's overrides, plus the free
 * GetCfg* accessors the rest of the setup calls. Each accessor reads one virtual through Config(),
 * which builds the single product object on first use. The W forms convert the narrow result with
 * AnsiToWide, and list values are split at commas. Platform kind, OS mask and package choice go
 * through small pure helpers that accept any value.
 */
#include "setup/product/product_config.h"

#include "foundation/deployment_hosts.h"
#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "platform/system.h"
#include "reporting/web_api_hosts.h"

namespace {

std::string WebPage(const char* scheme, const char* pathAndQuery) {
  // pathAndQuery is appended to the host as given, so it starts with "/" or is empty; ("https",
  // "") gives the site's root.
  return std::string(scheme) + "://" + deployment::kWebHost + pathAndQuery;
}

// "a.exe,b.dll" gives two entries; empty items and spaces are handled however SplitWString handles
// them.
std::vector<std::wstring> SplitList(const std::string& list) { return SplitWString(AnsiToWide(list), L","); }

// Goes through GetProductConfig, which creates the object on the first call.
IProductConfig& Config() { return *GetProductConfig(); }

}  // namespace

// Rows are text, border and fill, each with normal, hover, pressed and disabled colours, as the
// table type lays them out.
ButtonColourTable ProductConfigBase::GetButtonColours() {
  return {{0x048FF1, 0xFFFFFF, 0xFFFFFF, 0xD7D7D7},
          {0x048FF1, 0x048FF1, 0x048FF1, 0x048FF1},
          {0xC7EDFF, 0x048FF1, 0x048FF1, 0xD700D7}};
}

TextColourTable ProductConfigBase::GetTextColours() { return {{0xE58C19, 0xBFBFBF, 0x373737, 0x373737}}; }

std::string TarvexProductConfig::GetDomain() { return deployment::kDomain; }
// The region is picked from the system's default language each time this is read.
std::string TarvexProductConfig::GetStatsApiUrl() { return StatsApiUrlForLanguage(platform::GetSystemDefaultLangID()); }
std::string TarvexProductConfig::GetWebHost() { return deployment::kWebHost; }
std::string TarvexProductConfig::GetUninstallFeedbackUrl() { return WebPage("https", "/uninstall-software.htm"); }

std::string LumenixProductConfig::GetProcessesToKill() {
  return "Tarvex Lumenix.exe,Tarvex Lumenix.exe,LumenixUpdater.exe,LumenixReport.exe";
}
std::string LumenixProductConfig::GetFilesToMoveAside() {
  return "LumenixLiveUpdate.exe,LicenseGuard64.dll,LicenseGuard32.dll,LumenixUtils.dll";
}
std::string LumenixProductConfig::GetUserExperienceUrl() {
  return WebPage("http", "/u-experience.htm?ad=lumenix_client&s=lumenix_client&v=");
}
std::string LumenixProductConfig::GetLicenseUrl() {
  return WebPage("http", "/tarvex-user-license-agreement.htm?ad=lumenix_client&s=lumenix_client&v=");
}
std::string LumenixProductConfig::GetHomePageUrl() { return WebPage("https", "/?s=lumenix_client&ad=lumenix_client&v="); }
std::string LumenixProductConfig::GetFinishPageX86() {
  return WebPage("https", "/thankyou.htm?ad=lumenix_client_thankyou&s=lumenix_client&downloadmode=1&v=");
}
std::string LumenixProductConfig::GetFinishPagePlainX86() {
  return WebPage("https", "/thankyou.htm?ad=lumenix_client_thankyou&s=lumenix_client&v=");
}

std::vector<UninstallSurveyItem> LumenixProductConfig::GetUninstallSurveyItems() {
  // Each row is kind, reason text id and reply text id, giving seven items in this order; -1 is
  // the same value the struct starts with.
  const int rows[7][3] = {{6, 62, 70}, {1, 63, -1}, {3, 64, 72}, {0, 65, -1}, {3, 66, 73}, {1, 67, -1}, {1, 61, -1}};
  std::vector<UninstallSurveyItem> items;
  for (const auto& row : rows) {
    UninstallSurveyItem item;
    item.kind = row[0];
    item.reasonTextId = row[1];
    item.replyTextId = row[2];
    // Every item shares button text 56 and the site root as its link.
    item.buttonTextId = 56;
    item.url = WebPage("https", "");
    items.push_back(item);
  }
  return items;
}

std::vector<PromotedProductItem> LumenixProductConfig::GetPromotedProducts() {
  // Three items take text ids 83, 84 and 85 in name order, all with bitmap 132; their text field
  // stays empty.
  const wchar_t* names[3] = {L"Tarvex Photon", L"Tarvex Keystone", L"Tarvex Driftwood"};
  std::vector<PromotedProductItem> items;
  for (int i = 0; i < 3; ++i) {
    PromotedProductItem item;
    item.name = names[i];
    item.textId = 83 + i;
    item.bitmapId = 132;
    items.push_back(item);
  }
  return items;
}

ButtonColourTable LumenixProductConfig::GetButtonColours() {
  return {{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xD7D7D7},
          {0xF4891B, 0xFFA03F, 0xFFA03F, 0xD700D7},
          {0xF4891B, 0xFFA03F, 0xFFA03F, 0xD700D7}};
}

std::shared_ptr<LumenixProductConfig>& GetProductConfig() {
  // Built on the first call and kept for the program's life. The returned reference lets callers
  // read or replace the shared object, and the next call rebuilds it if it was reset to null.
  static std::shared_ptr<LumenixProductConfig> config;
  if (!config) config = std::make_shared<LumenixProductConfig>();
  return config;
}

std::string StatsApiUrlForLanguage(uint16_t langId) {
  // The low 10 bits of a language id are its primary language. 0x0411 gives 0x11 and the Japanese
  // host, 0x0407 gives 0x07 and the German host, and 0x0409 or any other id gives the enu host.
  const uint16_t primary = langId & 0x3FF;
  // The hosts in use: the deployment values unless the demo or a test points them at loopback.
  const WebApiHosts hosts = GetWebApiHosts();
  std::string host = hosts.enu;
  if (primary == 0x11) {
    host = hosts.jpn;
  } else if (primary == 0x07) {
    host = hosts.ger;
  }
  return std::string("https://") + host + "/api/client_json_post/";
}

std::string MakeInstallFolderName(const std::string& brand, const std::string& folder) {
  std::string name;
  // ("B", "F") gives "B\F", and ("", "F") gives "F".
  if (!brand.empty()) name = brand + "\\";
  return name + folder;
}

// 255 passes unchanged; any other value keeps its low seven bits, so 0x1FF becomes 0x7F and 0xC8
// becomes 0x48.
int NormaliseOsMask(int mask) { return mask == 255 ? 255 : (mask & 0x7F); }

// Kind 17 follows system64, kind 16 is always 64-bit, and any other kind is 32-bit.
bool UseX64PackageForKind(int32_t kind, bool system64) { return kind == 17 ? system64 : kind == 16; }

std::string GetCfgBrand() { return Config().GetBrand(); }
std::wstring GetCfgBrandW() { return AnsiToWide(GetCfgBrand()); }
std::string GetCfgProductName() { return Config().GetProductName(); }
std::wstring GetCfgProductNameW() { return AnsiToWide(GetCfgProductName()); }
std::string GetCfgShortName() { return Config().GetShortName(); }
std::wstring GetCfgShortNameW() { return AnsiToWide(GetCfgShortName()); }
std::string GetCfgInstallFolderName() {
  return MakeInstallFolderName(Config().GetBrand(), Config().GetInstallFolderName());
}
std::wstring GetCfgInstallFolderNameW() { return AnsiToWide(GetCfgInstallFolderName()); }
std::string GetCfgUninstallName() { return Config().GetUninstallName(); }
std::wstring GetCfgUninstallNameW() { return AnsiToWide(GetCfgUninstallName()); }
std::string GetCfgClientId(bool x64) { return x64 ? Config().GetClientIdX64() : Config().GetClientIdX86(); }
std::string GetCfgOldProductName() { return Config().GetOldProductName(); }
std::string GetCfgMainExeNameX86() { return Config().GetMainExeNameX86(); }
std::wstring GetCfgMainExeNameX86W() { return AnsiToWide(GetCfgMainExeNameX86()); }
std::string GetCfgMainExeNameX64() { return Config().GetMainExeNameX64(); }
std::wstring GetCfgMainExeNameX64W() { return AnsiToWide(GetCfgMainExeNameX64()); }
int GetCfgPlatformKind() {
  const int32_t kind = Config().GetPlatformKind();
  // Maps configured kind 17 to 2, 16 to 1 and anything else to 0; AppendArchSuffixFor adds the
  // suffix only for 2.
  return kind == 17 ? 2 : kind == 16 ? 1 : 0;
}
bool CfgUseX64Package() { return UseX64PackageForKind(Config().GetPlatformKind(), platform::Is64BitSystem()); }
int GetCfgOsMask() { return NormaliseOsMask(Config().GetOsMask()); }
std::vector<std::wstring> GetCfgProcessesToKill() { return SplitList(Config().GetProcessesToKill()); }
std::vector<std::wstring> GetCfgFilesToMoveAside() { return SplitList(Config().GetFilesToMoveAside()); }
std::string GetCfgProductCode() { return Config().GetProductCode(); }
std::string GetCfgDomain() { return Config().GetDomain(); }
std::string GetCfgStatsApiUrl() { return Config().GetStatsApiUrl(); }
std::wstring GetCfgWebHostW() { return AnsiToWide(Config().GetWebHost()); }
std::string GetCfgUserExperienceUrl() { return Config().GetUserExperienceUrl(); }
std::string GetCfgLicenseUrl() { return Config().GetLicenseUrl(); }
std::string GetCfgHomePageUrl() { return Config().GetHomePageUrl(); }
std::string GetCfgCompanyName() { return Config().GetCompanyName(); }
std::string GetCfgOldInstallKey() { return Config().GetOldInstallKey(); }
// For this product, first picks the thank-you page whose query adds downloadmode=1; otherwise the
// plain page is used.
std::string GetCfgFinishPageX86(bool first) {
  return first ? Config().GetFinishPageX86() : Config().GetFinishPagePlainX86();
}
std::string GetCfgFinishPageX64(bool first) {
  return first ? Config().GetFinishPageX64() : Config().GetFinishPagePlainX64();
}
std::string GetCfgFinishPageAltX86(bool first) {
  return first ? Config().GetFinishPageAltX86() : Config().GetFinishPageAltPlainX86();
}
std::string GetCfgFinishPageAltX64(bool first) {
  return first ? Config().GetFinishPageAltX64() : Config().GetFinishPageAltPlainX64();
}
std::string GetCfgFinishPageSilentX86() { return Config().GetFinishPageSilentX86(); }
std::string GetCfgFinishPageSilentX64() { return Config().GetFinishPageSilentX64(); }
std::string GetCfgUninstallFeedbackUrl() { return Config().GetUninstallFeedbackUrl(); }
bool CfgUseAlternateLayout() { return Config().UseAlternateLayout(); }
std::vector<UninstallSurveyItem> GetCfgUninstallSurveyItems() { return Config().GetUninstallSurveyItems(); }
std::vector<PromotedProductItem> GetCfgPromotedProducts() { return Config().GetPromotedProducts(); }
ButtonColourTable GetCfgButtonColours() { return Config().GetButtonColours(); }
TextColourTable GetCfgTextColours() { return Config().GetTextColours(); }
// These four values are fixed here, not read through the product object.
std::string GetCfgFileVersion() { return "1.0.0.0"; }
std::string GetCfgCopyright() { return "Copyright (C) 2026 Tarvex Software Inc. All rights reserved."; }
int GetCfgMainExeWaitSeconds() { return 60; }
// False keeps the product name out of the front of ReadVersionTextInto's label.
bool CfgVersionTextWithName() { return false; }
