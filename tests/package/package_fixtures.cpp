/*
 * Helpers for the package tests. They run shell commands from quoted arguments, build a fixed
 * sample tree, and describe any tree as sorted text so two trees compare by string equality. They
 * also make 7z archives with the 7zz command and rename entries in place inside a 7z archive whose
 * headers are stored uncompressed. Run and Quote together build Make7zz's command line.
 * MakeSampleTree and DescribeTree pair with an extraction, so a test can compare an unpacker's
 * output with the tree 7zz extracts.
 */
#include "tests/package/package_fixtures.h"

#include "tests/support/test_paths.h"
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace package_test {

// Decodes system's raw status: a normal exit gives its exit code, and death by a signal gives -1.
int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps the text in single quotes for a POSIX shell; each quote inside becomes '\'' , so it's
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

void MakeSampleTree(const std::string& root) {
  fs::create_directories(root + "/bin");
  fs::create_directories(root + "/data/deep/er");
  fs::create_directories(root + "/empty");
  WriteFileBytes(root + "/readme.txt", "Lumenix\n");
  WriteFileBytes(root + "/bin/lumenix", "#!/bin/sh\necho lumenix\n");
  fs::permissions(root + "/bin/lumenix", fs::perms(0755));
  // Seed 7 makes the big file identical on every run. Of each 4096 bytes, the first 2048 are
  // random and the rest are the low byte of the index, mixing incompressible and compressible
  // data.
  std::mt19937 random(7);
  std::string big(3 * 1000 * 1000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 4096 < 2048 ? random() : i);
  WriteFileBytes(root + "/data/deep/er/big.bin", big);
  WriteFileBytes(root + "/data/zero.bin", "");
  // The link target is relative, so the link stays valid after the tree is copied or extracted
  // elsewhere.
  fs::create_symlink("zero.bin", root + "/data/zero-link");
}

std::string DescribeTree(const std::string& root) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.lexically_relative(root).string();
    // symlink_status does not follow links, so a link is described by its target text, not by the
    // file it points at.
    const auto status = fs::symlink_status(path);
    std::ostringstream line;
    // Only the owner's execute bit is recorded.
    const unsigned exec = static_cast<unsigned>(status.permissions() & fs::perms::owner_exec) ? 1 : 0;
    if (fs::is_symlink(status)) {
      line << name << " link " << fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      line << name << " dir";
    } else {
      const std::string bytes = ReadFileBytes(path.string());
      line << name << " file exec=" << exec << " size=" << bytes.size() << " crc="
           << crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    }
    lines.push_back(line.str());
  }
  // Sorting makes the description independent of directory iteration order.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool Make7zz(const std::string& archive, const std::string& folder, const std::string& entries,
             const std::string& switches) {
  return Run("cd " + Quote(folder) + " && 7zz a -bso0 -bsp0 " + switches + " " + Quote(archive) + " " + entries +
             " >/dev/null") == 0;
}

bool PatchArchiveNames(const std::string& archive, const std::u16string& from, const std::u16string& to) {
  std::string bytes = ReadFileBytes(archive);
  auto encode = [](const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  };
  const std::string a = encode(from), b = encode(to);
  // Names of different lengths would shift the archive's bytes, so they are refused. The search
  // skips the 32-byte 7z start header.
  if (a.size() != b.size() || bytes.size() < 32) return false;
  bool found = false;
  // The search resumes after the replaced text, so a replacement is never matched again.
  for (size_t at = bytes.find(a, 32); at != std::string::npos; at = bytes.find(a, at + b.size())) {
    bytes.replace(at, b.size(), b);
    found = true;
  }
  if (!found) return false;
  auto read64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
  };
  auto write32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  // The start header holds the next header's offset, counted from byte 32, and its size as
  // little-endian 64-bit values at 12 and 20.
  const uint64_t nextOffset = read64(12), nextSize = read64(20);
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  // The next header's CRC at 28 must be written first, because the start header's CRC at 8 covers
  // bytes 12 to 31, which include it.
  write32(28, static_cast<uint32_t>(crc32(0, data + 32 + nextOffset, static_cast<uInt>(nextSize))));
  write32(8, static_cast<uint32_t>(crc32(0, data + 12, 20)));
  return WriteFileBytes(archive, bytes);
}

std::string BinaryDir() { return test_paths::BinaryDir(); }

}  // namespace package_test
