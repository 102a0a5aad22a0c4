// Files and folders on native (UTF-8) paths: INI profiles, free space, safe tree
// deletion, temporary folders, existence tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads an integer key of an INI section ("[root]\nkey=1"), like the Windows
// private-profile call: the default when the file, section or key is missing;
// a value that does not start with a number reads as 0.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);
// Reads a text key of an INI section; the default when missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);

bool PathExists(const std::string& path);   // anything, links not followed
bool IsDirectory(const std::string& path);  // a real folder (a link to one is not)
bool IsRegularFile(const std::string& path);

// Creates one folder (mode 0755); true when it exists afterwards as a folder.
bool MakeDirectory(const std::string& path);

// Free bytes of the file system that holds the path (or its nearest existing parent):
// f_bavail, or f_bfree when running as root. false when it cannot be measured.
bool GetFreeSpaceBytes(const std::string& path, uint64_t* freeBytes);

// Deletes a folder tree without ever following a symbolic link out of it (a link
// inside is removed as a link). false when the folder does not exist or is not a
// folder; single failures are skipped and make the result false.
bool DeleteTree(const std::string& path);

// Creates a new private folder (mode 0700) named prefix + six random characters
// inside parent (the temporary folder when empty); empty on failure.
std::string CreateUniqueTempFolder(const std::string& parent, const std::string& prefix);

// The temporary folder: TMPDIR, else /tmp.
std::string GetTempFolder();

struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;  // a real folder, not a link to one
  bool isLink = false;
};
// Lists a folder's entries in the file system's order, without "." and "..";
// false when the folder cannot be opened.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries);
// Removes one file or link (never a folder); true on success.
bool DeleteFile(const std::string& path);
// Removes one empty folder; true on success.
bool RemoveEmptyDirectory(const std::string& path);

}  // namespace platform
