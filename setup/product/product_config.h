// The compiled-in identity of the product and its maker, read through the GetCfg* accessors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One reason row on the uninstall survey page, filled in by a product's GetUninstallSurveyItems.
struct UninstallSurveyItem {
  // Set from the first column of each survey row.
  int32_t kind = 0;
  // Text ids, where -1 is the unset value.
  int32_t reasonTextId = -1;
  int32_t replyTextId = -1;
  int32_t buttonTextId = -1;
  // The link opened for the item; this product sets the site root for every item.
  std::string url;
  int32_t spare = -1;
};

// One promoted product: the name is set directly, while text stays empty and textId names the UI
// text instead.
struct PromotedProductItem {
  std::wstring name;
  std::wstring text;
  int32_t textId = -1;
  int32_t bitmapId = -1;
};

// COLORREF values (0x00BBGGRR), each group normal, hover, pressed, disabled.
struct ButtonColourTable {
  // Each group is indexed normal 0, hover 1, pressed 2 and disabled 3.
  uint32_t text[4];
  uint32_t border[4];
  uint32_t fill[4];
};

struct TextColourTable {
  // Four colours, read as one table by GetCfgTextColours.
  uint32_t colours[4];
};

// Every value the setup reads about the product; the rest of the setup reads them through the
// GetCfg* accessors.
class IProductConfig {
 public:
  virtual std::string GetBrand() = 0;
  virtual std::string GetProductName() = 0;
  virtual std::string GetProductNameAlias() = 0;
  virtual std::string GetShortName() = 0;
  virtual std::string GetInstallFolderName() = 0;
  virtual std::string GetUninstallName() = 0;
  virtual std::string GetClientIdX86() = 0;
  virtual std::string GetClientIdX64() = 0;
  virtual std::string GetOldProductName() = 0;
  virtual std::string GetMainExeNameX86() = 0;
  virtual std::string GetMainExeNameX64() = 0;
  virtual int32_t GetPlatformKind() = 0;
  virtual int32_t GetOsMask() = 0;
  virtual std::string GetProcessesToKill() = 0;
  virtual std::string GetFilesToMoveAside() = 0;
  virtual std::string GetProductCode() = 0;
  virtual std::string GetDomain() = 0;
  virtual std::string GetStatsApiUrl() = 0;
  virtual std::string GetWebHost() = 0;
  virtual std::string GetUserExperienceUrl() = 0;
  virtual std::string GetLicenseUrl() = 0;
  virtual std::string GetHomePageUrl() = 0;
  virtual std::string GetCompanyName() = 0;
  virtual std::string GetOldInstallKey() = 0;
  virtual std::string GetFinishPageX86() = 0;
  virtual std::string GetFinishPageX64() = 0;
  virtual std::string GetFinishPageAltX86() = 0;
  virtual std::string GetFinishPageAltX64() = 0;
  virtual std::string GetFinishPagePlainX86() = 0;
  virtual std::string GetFinishPagePlainX64() = 0;
  virtual std::string GetFinishPageSilentX86() = 0;
  virtual std::string GetFinishPageSilentX64() = 0;
  virtual std::string GetFinishPageAltPlainX86() = 0;
  virtual std::string GetFinishPageAltPlainX64() = 0;
  virtual std::string GetUninstallFeedbackUrl() = 0;
  virtual bool UseAlternateLayout() = 0;
  virtual std::vector<UninstallSurveyItem> GetUninstallSurveyItems() = 0;
  virtual std::vector<PromotedProductItem> GetPromotedProducts() = 0;
  virtual ButtonColourTable GetButtonColours() = 0;
  virtual TextColourTable GetTextColours() = 0;

 protected:
  // Protected and non-virtual, so the object cannot be deleted through an IProductConfig pointer;
  // the shared pointer deletes it as the concrete type.
  ~IProductConfig() = default;  // owned through a shared pointer of the concrete type
};

// Defaults every product shares unless it says otherwise.
class ProductConfigBase : public IProductConfig {
 public:
  virtual ~ProductConfigBase() = default;
  // Defaults to the product name; GetCfgUninstallName and the winstore default folder use it.
  std::string GetUninstallName() override { return GetProductName(); }
  // Empty makes GetProductRegistryName fall back to the arch-suffixed setup name.
  std::string GetOldProductName() override { return ""; }
  // Empty makes GetOldInstallPathFor answer false without reading the registry.
  std::string GetOldInstallKey() override { return ""; }
  // Alternate finish pages default to empty.
  std::string GetFinishPageAltX86() override { return ""; }
  std::string GetFinishPageAltX64() override { return ""; }
  std::string GetFinishPageAltPlainX86() override { return ""; }
  std::string GetFinishPageAltPlainX64() override { return ""; }
  std::string GetUninstallFeedbackUrl() override { return ""; }
  // False keeps the standard layouts.
  bool UseAlternateLayout() override { return false; }
  // No survey rows unless a product supplies them.
  std::vector<UninstallSurveyItem> GetUninstallSurveyItems() override { return {}; }
  ButtonColourTable GetButtonColours() override;
  TextColourTable GetTextColours() override;
};

// What all of the maker's products share.
class TarvexProductConfig : public ProductConfigBase {
 public:
  // Used for the install folder name, the default install path and GetCfgBrandW.
  std::string GetBrand() override { return "Tarvex"; }
  // These resolve to the deployment settings and the language-picked statistics host in the .cpp.
  std::string GetDomain() override;
  std::string GetStatsApiUrl() override;
  std::string GetWebHost() override;
  std::string GetCompanyName() override { return "Tarvex Software Inc."; }
  std::string GetUninstallFeedbackUrl() override;
};

// The product this installer installs.
class LumenixProductConfig : public TarvexProductConfig {
 public:
  std::string GetProductName() override { return "Tarvex Lumenix"; }
  // The alias repeats the product name.
  std::string GetProductNameAlias() override { return GetProductName(); }
  std::string GetShortName() override { return "Lumenix"; }
  std::string GetInstallFolderName() override { return "Lumenix"; }
  // The 32-bit client id is empty; GetCfgClientId(false) returns it.
  std::string GetClientIdX86() override { return ""; }
  std::string GetClientIdX64() override { return "90"; }
  std::string GetMainExeNameX86() override { return "Tarvex Lumenix.exe"; }
  std::string GetMainExeNameX64() override { return "Tarvex Lumenix.exe"; }
  // Kind 16 makes GetCfgPlatformKind give 1 and makes CfgUseX64Package true on every system.
  int32_t GetPlatformKind() override { return 16; }
  // 255 passes NormaliseOsMask unchanged, meaning every version.
  int32_t GetOsMask() override { return 255; }
  std::string GetProcessesToKill() override;
  std::string GetFilesToMoveAside() override;
  std::string GetProductCode() override { return "lumenix"; }
  std::string GetUserExperienceUrl() override;
  std::string GetLicenseUrl() override;
  std::string GetHomePageUrl() override;
  std::string GetFinishPageX86() override;
  // The 64-bit finish page reuses the 32-bit one.
  std::string GetFinishPageX64() override { return GetFinishPageX86(); }
  std::string GetFinishPagePlainX86() override;
  std::string GetFinishPagePlainX64() override { return GetFinishPagePlainX86(); }
  // The silent pages are the plain pages.
  std::string GetFinishPageSilentX86() override { return GetFinishPagePlainX86(); }
  std::string GetFinishPageSilentX64() override { return GetFinishPagePlainX64(); }
  std::vector<UninstallSurveyItem> GetUninstallSurveyItems() override;
  std::vector<PromotedProductItem> GetPromotedProducts() override;
  ButtonColourTable GetButtonColours() override;
};

// Returns the concrete product type; Config() in the .cpp uses it as an IProductConfig.
std::shared_ptr<LumenixProductConfig>& GetProductConfig();

// The statistics URL for a system language id: Japanese and German have their own regions.
std::string StatsApiUrlForLanguage(uint16_t langId);

std::string GetCfgBrand();
std::wstring GetCfgBrandW();
std::string GetCfgProductName();
std::wstring GetCfgProductNameW();
std::string GetCfgShortName();
std::wstring GetCfgShortNameW();
// Brand + "\" + install folder name (the brand part only when there is a brand).
std::string GetCfgInstallFolderName();
std::wstring GetCfgInstallFolderNameW();
std::string GetCfgUninstallName();
std::wstring GetCfgUninstallNameW();
std::string GetCfgClientId(bool x64);
std::string GetCfgOldProductName();
std::string GetCfgMainExeNameX86();
std::wstring GetCfgMainExeNameX86W();
std::string GetCfgMainExeNameX64();
std::wstring GetCfgMainExeNameX64W();
// Returns 2, 1 or 0 from the configured kind 17, 16 or any other.
int GetCfgPlatformKind();
// Whether the 64-bit package is used on this system.
bool CfgUseX64Package();
int GetCfgOsMask();
// Comma-separated configuration lists split into wide names.
std::vector<std::wstring> GetCfgProcessesToKill();
std::vector<std::wstring> GetCfgFilesToMoveAside();
std::string GetCfgProductCode();
std::string GetCfgDomain();
std::string GetCfgStatsApiUrl();
std::wstring GetCfgWebHostW();
std::string GetCfgUserExperienceUrl();
std::string GetCfgLicenseUrl();
std::string GetCfgHomePageUrl();
std::string GetCfgCompanyName();
std::string GetCfgOldInstallKey();
// first picks the variant used on the first finish, otherwise the plain page.
std::string GetCfgFinishPageX86(bool first);
std::string GetCfgFinishPageX64(bool first);
std::string GetCfgFinishPageAltX86(bool first);
std::string GetCfgFinishPageAltX64(bool first);
std::string GetCfgFinishPageSilentX86();
std::string GetCfgFinishPageSilentX64();
std::string GetCfgUninstallFeedbackUrl();
// False keeps the standard layouts.
bool CfgUseAlternateLayout();
std::vector<UninstallSurveyItem> GetCfgUninstallSurveyItems();
std::vector<PromotedProductItem> GetCfgPromotedProducts();
ButtonColourTable GetCfgButtonColours();
TextColourTable GetCfgTextColours();
std::string GetCfgFileVersion();
std::string GetCfgCopyright();
// A fixed 60 seconds.
int GetCfgMainExeWaitSeconds();
bool CfgVersionTextWithName();

// Keeps only the known version bits of a configured mask; 255 means every version.
int NormaliseOsMask(int mask);
// The install folder name from a brand and a folder name.
std::string MakeInstallFolderName(const std::string& brand, const std::string& folder);
// The package choice for a platform kind: 17 follows the system, otherwise 16 means 64-bit.
bool UseX64PackageForKind(int32_t kind, bool system64);
