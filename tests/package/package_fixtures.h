// Shared fixtures of the package tests: sample trees, 7zz as the oracle, tree comparison,
// and hand-made archives with names no packer would write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace package_test {

// Runs a shell command; its exit status.
int Run(const std::string& command);
std::string Quote(const std::string& text);

// A tree with text, a random 3 MB file, an executable script, an empty folder, a nested
// folder and a relative link inside the tree.
void MakeSampleTree(const std::string& root);

// "type mode size bytes-or-target" lines for every entry below root, sorted; equal
// descriptions mean equal trees (names, kinds, executable bits, bytes, link targets).
std::string DescribeTree(const std::string& root);

// Makes a 7z archive with 7zz from inside folder (entries given relative to it).
bool Make7zz(const std::string& archive, const std::string& folder, const std::string& entries,
             const std::string& switches = "");

// Replaces every UTF-16LE occurrence of from by to (same length) in an archive whose
// headers are stored uncompressed (-mhc=off), and mends the start header's CRCs.
bool PatchArchiveNames(const std::string& archive, const std::u16string& from, const std::u16string& to);

// Events seen by a ProgressCallback.
struct Event {
  int code;
  int value1;
};

std::string BinaryDir();

}  // namespace package_test
