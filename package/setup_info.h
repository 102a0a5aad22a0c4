// SetupInfo: the 4,096-byte package information block. Integers are little-endian; text
// fields are NUL-terminated narrow text, read only within their widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SetupInfo {
  static constexpr size_t kSize = 4096;
  static constexpr char kSignature[9] = "LXmarkPK";

  // Field offsets and widths within the block.
  static constexpr size_t kUninstallerOffsetAt = 8;
  static constexpr size_t kUninstallerSizeAt = 16;
  static constexpr size_t kPayloadOffsetAt = 24;
  static constexpr size_t kPayloadSizeAt = 32;
  static constexpr size_t kUninstallerMd5At = 57;
  static constexpr size_t kSubFolderAt = 121, kSubFolderWidth = 64;
  static constexpr size_t kProductNameAt = 185, kProductNameWidth = 64;
  static constexpr size_t kVersionAt = 249, kVersionWidth = 32;
  static constexpr size_t kFullNameAt = 281, kFullNameWidth = 16;
  static constexpr size_t kBuildDateAt = 297, kBuildDateWidth = 16;
  static constexpr size_t kHelpLinkAt = 313, kHelpLinkWidth = 128;
  static constexpr size_t kCopyrightAt = 441, kCopyrightWidth = 508 - 441;
  static constexpr size_t kIs64BitAt = 508;

  unsigned char bytes[kSize];

  SetupInfo() { Reset(); }
  // Zeroes the whole block and writes the signature at offset 0.
  void Reset();

  uint64_t GetU64(size_t at) const;
  void SetU64(size_t at, uint64_t value);
  // Text up to its first NUL, at most width bytes.
  std::string GetText(size_t at, size_t width) const;
  // Writes at most width - 1 bytes and a NUL; the rest of the field is zeroed.
  void SetText(size_t at, size_t width, const std::string& text);

  uint64_t UninstallerOffset() const { return GetU64(kUninstallerOffsetAt); }
  uint32_t UninstallerSize() const { return static_cast<uint32_t>(GetU64(kUninstallerSizeAt)); }
  uint64_t PayloadOffset() const { return GetU64(kPayloadOffsetAt); }
  uint64_t PayloadSize() const { return GetU64(kPayloadSizeAt); }
  std::string SubFolderName() const { return GetText(kSubFolderAt, kSubFolderWidth); }
  std::string ProductName() const { return GetText(kProductNameAt, kProductNameWidth); }
  std::string VersionText() const { return GetText(kVersionAt, kVersionWidth); }
  std::string FullProductName() const { return GetText(kFullNameAt, kFullNameWidth); }
  std::string BuildDate() const { return GetText(kBuildDateAt, kBuildDateWidth); }
  std::string HelpLink() const { return GetText(kHelpLinkAt, kHelpLinkWidth); }
  std::string Copyright() const { return GetText(kCopyrightAt, kCopyrightWidth); }
  int32_t Is64BitFlag() const;
  void Set64BitFlag(int32_t flag);
};
static_assert(sizeof(SetupInfo) == SetupInfo::kSize);
