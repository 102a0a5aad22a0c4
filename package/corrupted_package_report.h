// The damaged-package path: a message to the user and the composed report address.
#pragma once

#include <string>

// When CheckPackageMd5 fails: shows "It looks like the setup file has been corrupted, please
// download again." (title "Error:"), hashes the whole package and composes the report
// address. Nothing else uses the address.
void ReportCorruptedPackage(const wchar_t* packagePath);

// The report address: the maker's site with "?s=" product number, "&v=" version without
// dots (at most 8 characters) and "&crc=" the package digest in upper-case hex.
std::string ComposeCorruptedPackageAddress(const std::string& productName, bool is64Bit, const std::string& version,
                                           const std::string& digestHex);
