/*
 * Handles a package whose uninstaller digest does not match. It warns the user, then builds a
 * report address from the package's information block and the MD5 of the whole file.
 * ReportCorruptedPackage runs these steps in order: CheckPackageMd5, the message box,
 * ReadPackageInfo, hashing, then ComposeCorruptedPackageAddress. When no block can be read, the
 * product and version fields are left empty.
 */
#include "package/corrupted_package_report.h"

#include "foundation/deployment_hosts.h"
#include "foundation/md5.h"
#include "foundation/text_conversion.h"
#include "package/package_info.h"
#include "package/setup_info.h"
#include "platform/ascii_case.h"
#include "platform/gui/window.h"

namespace {

// The maker's product numbers on its report page.
int ProductNumber(const std::string& productName, bool is64Bit) {
  // Only one product name maps to a non-zero number: 2 for the 64-bit build and 1 otherwise. Every
  // other name, including an empty one, gives 0.
  if (productName == "Lumenix") return is64Bit ? 2 : 1;
  return 0;
}

}  // namespace

std::string ComposeCorruptedPackageAddress(const std::string& productName, bool is64Bit, const std::string& version,
                                           const std::string& digestHex) {
  std::string shortVersion;
  for (char c : version) {
    // Dots are dropped and at most 8 other characters are kept. "1.2.3.4567" gives "1234567";
    // "10.20.30.40.5" gives "10203040", and the final 5 is cut.
    if (c != '.' && shortVersion.size() < 8) shortVersion += c;
  }
  const std::string upper = platform::AsciiUppered(digestHex);
  return std::string("https://") + deployment::kWebHost + "/report/corrupted" +
         "?s=" + std::to_string(ProductNumber(productName, is64Bit)) + "&v=" + shortVersion + "&crc=" + upper;
}

void ReportCorruptedPackage(const wchar_t* packagePath) {
  // A null path, or a package whose check passes, ends here without any message.
  if (!packagePath || CheckPackageMd5(packagePath)) return;
  platform::MessageBoxW(nullptr, L"It looks like the setup file has been corrupted, please download again.", L"Error:",
                        platform::MB_OK | platform::MB_ICONERROR);
  SetupInfo info;
  // When haveBlock is false, the 64-bit flag is false and product and version are empty, so the
  // address carries s=0 and an empty v.
  const bool haveBlock = ReadPackageInfo(packagePath, &info) == platform::S_OK;
  unsigned char digest[16] = {};
  Md5Digest md5;
  // This digest covers the whole file, not only the uninstaller bytes that CheckPackageMd5
  // compares.
  md5.HashFilePath(WideStringToUtf8(packagePath).c_str(), digest);
  const std::string address =
      ComposeCorruptedPackageAddress(haveBlock ? info.ProductName() : std::string(), haveBlock && info.Is64BitFlag() != 0,
                                     haveBlock ? info.VersionText() : std::string(), Md5Digest::ToHexString(digest));
  (void)address;  // composed for the report page; the installer does not open it
}
