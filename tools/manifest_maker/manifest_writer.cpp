/*
 * Builds the download manifest as XML text. Md5Hex hashes a buffer through OpenSSL's EVP MD5 and
 * spells each digest byte as two upper-case hex digits. MakeManifest takes the whole-file hash and
 * then one hash per 1 MiB block, and writes the download element with its size, name and optional
 * version. It then writes the url list and the hash list, each item numbered from 0. Fields of
 * ManifestOptions other than -1 override the size and the counts, lower the hashes or leave one
 * hash out, so a caller can produce manifests that disagree with their content.
 */
#include "tools/manifest_maker/manifest_writer.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/ascii_case.h"

namespace manifest {

std::string Md5Hex(const void* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    // High nibble first: the byte 0x3C gives "3" then "C", so an MD5 of 16 bytes becomes 32
    // characters.
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

std::string MakeManifest(const std::string& content, const std::vector<std::string>& urls,
                         const ManifestOptions& options) {
  const int64_t size = options.size >= 0 ? options.size : static_cast<int64_t>(content.size());
  std::vector<std::string> hashes = {Md5Hex(content.data(), content.size())};
  // For 2.5 MiB of content the blocks start at 0, 1 MiB and 2 MiB, the last holding 0.5 MiB,
  // giving four hashes in all. Empty content keeps only the whole-file hash.
  for (size_t at = 0; at < content.size(); at += 1048576) {
    hashes.push_back(Md5Hex(content.data() + at, std::min<size_t>(1048576, content.size() - at)));
  }
  if (options.lowerCaseHash) {
    for (std::string& h : hashes) h = platform::AsciiLowered(h);
  }
  // The name and the version go in unescaped, as they stand.
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<download size=\"" + std::to_string(size) +
                    "\" name=\"" + options.name + "\"";
  if (!options.version.empty()) xml += " version=\"" + options.version + "\"";
  xml += ">\n  <url size=\"" + std::to_string(options.urlSize >= 0 ? options.urlSize : static_cast<int>(urls.size())) + "\">\n";
  for (size_t i = 0; i < urls.size(); ++i) {
    xml += "    <item_" + std::to_string(i) + " value=\"" + urls[i] + "\"/>\n";
  }
  xml += "  </url>\n  <hash size=\"" +
         std::to_string(options.hashSize >= 0 ? options.hashSize : static_cast<int>(hashes.size())) + "\">\n";
  for (size_t i = 0; i < hashes.size(); ++i) {
    // A dropped item leaves a gap in the item_ numbers, and the size attribute still counts it
    // unless hashSize is given.
    if (static_cast<int>(i) == options.dropHashItem) continue;
    xml += "    <item_" + std::to_string(i) + " value=\"" + hashes[i] + "\"/>\n";
  }
  xml += "  </hash>\n</download>\n";
  return xml;
}

}  // namespace manifest
