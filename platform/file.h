// Files and folders on native (UTF-8) paths: INI profiles, free space, safe tree
// deletion, temporary folders, existence tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Reads an integer key of an INI section ("[root]\nkey=1"), like the Windows
// private-profile call: the default when the file, section or key is missing;
// a value that does not start with a number reads as 0.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);
// Reads a text key of an INI section; the default when missing. Sections and keys match in
// any ASCII case, whatever the locale.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);

bool PathExists(const std::string& path);   // anything, links not followed
bool IsDirectory(const std::string& path);  // a real folder (a link to one is not)
bool IsDirectoryOrLinkToOne(const std::string& path);  // a folder, also when reached through links
bool IsRegularFile(const std::string& path);

// Creates one folder (mode 0755); true when it exists afterwards as a folder, else false with
// errno telling why (ENOTDIR when something else is there).
bool MakeDirectory(const std::string& path);

// Free bytes of the file system that holds the path (or its nearest existing parent):
// f_bavail, or f_bfree when running as root. false when it cannot be measured.
bool GetFreeSpaceBytes(const std::string& path, uint64_t* freeBytes);

// Deletes a folder tree without ever following a symbolic link out of it (a link
// inside is removed as a link). false when the folder does not exist or is not a
// folder; single failures are skipped and make the result false.
bool DeleteTree(const std::string& path);
// The same, removing only the files, only the folders (which then go only when empty), or both.
bool DeleteTreeParts(const std::string& path, bool files, bool folders);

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

// Replaces the file at path with the bytes. They go to a new temporary file in path's folder,
// created exclusively under an unpredictable name (so nothing planted there is followed), with
// exactly the given mode, flushed to disk when sync is set, then renamed over path (a link at
// path is replaced, not followed). false on any failure; no temporary file stays behind.
bool ReplaceFileContents(const std::string& path, const std::string& bytes, unsigned mode, bool sync);

// Renames from to to, never replacing anything at to, not even what appears there meanwhile:
// renameat2 with RENAME_NOREPLACE, or where the file system lacks it, a hard link then unlink
// for a file and an exclusive mkdir then rename for a folder. false on failure, with the errno
// value in *error when given (EEXIST: something is at to; EXDEV: another file system).
bool RenameNoReplace(const std::string& from, const std::string& to, int* error);
// Makes RenameNoReplace behave as on a file system without RENAME_NOREPLACE (tests).
void SetRenameNoReplaceFlagUnsupported(bool unsupported);

// fopen, except that a symbolic link at the last component fails the open instead of being
// followed. Only the "r", "w" and "a" modes with "+", "b", "t" and "e" are known.
std::FILE* OpenStreamNoFollow(const std::string& path, const char* mode);
// A new file for binary writing ("wb"): whatever file or link is at path is removed first, never
// followed or truncated (a folder there fails the call). nullptr on failure, errno set.
std::FILE* CreateStreamAnew(const std::string& path);

// ---- Below a trusted folder ----
// The "Below" calls take a path that lies below root. root is taken as it is (it may be a
// user's link), but no link below it is followed: each folder on the way is opened by name
// inside the one before (openat with O_DIRECTORY | O_NOFOLLOW). Those that create make a
// missing folder, and remove a link met on the way, never following it, to make a folder in
// its place; anything else there that is no folder fails the call. A path outside root, or with
// a "." or ".." name, fails too (EINVAL).

// Makes every folder of path below root; true when the last one is then open to us.
bool MakeFoldersBelow(const std::string& root, const std::string& path);
// CreateStreamAnew, in the folder reached that way.
std::FILE* CreateStreamAnewBelow(const std::string& root, const std::string& path);

// ---- Positional I/O, link-safe creation and file metadata (archive extraction and packing) ----

// One open file on a native path. Move-only; closed by the destructor.
class NativeFile {
 public:
  NativeFile() = default;
  ~NativeFile();
  NativeFile(NativeFile&& other) noexcept;
  NativeFile& operator=(NativeFile&& other) noexcept;
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  bool OpenRead(const std::string& path);
  // Creates or truncates a file for writing; never follows a symbolic link at the last
  // component (a link there fails the open). mode is used when the file is new.
  bool CreateNoFollow(const std::string& path, unsigned mode);
  // Creates the file anew (0644) for writing and reading, then sets its size; writers at
  // independent offsets can then share it with WriteAt. Whatever file or link was at path is
  // removed first, never followed or truncated (a folder there fails the call).
  bool CreateSized(const std::string& path, int64_t size);
  // CreateSized in the folder reached below root as the "Below" calls above reach it.
  bool CreateSizedBelow(const std::string& root, const std::string& path, int64_t size);
  // OpenRead of a file below root: a link on the way (or at the name) fails the open.
  bool OpenReadBelow(const std::string& root, const std::string& path);
  // Another descriptor of an open file: the same file even after its name was moved or
  // replaced. Positional reads only (the position is shared with the original).
  bool OpenDuplicate(int descriptor);
  // The close result (0 also when nothing was open).
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Reads up to size bytes at the current position; -1 on error, 0 at the end.
  int64_t Read(void* buffer, size_t size);
  // Writes all bytes at the current position; false on error (disk full included).
  bool Write(const void* buffer, size_t size);
  // Positional reads and writes that leave the current position alone. ReadAt reads on until
  // size bytes or the end of the file: fewer only there; -1 on error.
  int64_t ReadAt(void* buffer, size_t size, uint64_t offset);
  bool WriteAt(const void* buffer, size_t size, uint64_t offset);
  // As WriteAt, but the count written before an error (all size bytes on success).
  size_t WritePartAt(const void* buffer, size_t size, uint64_t offset);
  // Appends size bytes of source, from sourceOffset on, at this file's current position: in
  // the kernel when inKernel (copy_file_range, or sendfile between file systems that refuse
  // it; no copy through the process), else, or for what the kernel left, by reads and writes
  // through buffer.
  // false when a write fails (this file's LastError), a read fails (the source's LastError,
  // this one's 0) or the source ends early (both 0).
  bool CopyFrom(NativeFile& source, uint64_t sourceOffset, uint64_t size, char* buffer, size_t bufferSize,
                bool inKernel = true);
  // origin: SEEK_SET, SEEK_CUR or SEEK_END values (0, 1, 2); -1 on error.
  int64_t Seek(int64_t offset, int origin);
  int64_t Size() const;
  bool SetSize(uint64_t size);
  bool SetMode(unsigned mode);
  bool SetModifiedTime(int64_t seconds, uint32_t nanoseconds);
  // The errno of the last failed call.
  int LastError() const { return lastError_; }

 private:
  // Takes fd (a new file, -1 with errno on failure) and gives it size.
  bool SizeNew(int fd, int64_t size);

  int fd_ = -1;
  // Writers at independent offsets share one file, and a full disk fails them all at once.
  std::atomic<int> lastError_{0};
};

struct PathInfo {
  bool exists = false;
  bool isDirectory = false;
  bool isLink = false;
  bool isRegular = false;
  unsigned mode = 0;  // st_mode, type bits included
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
};
// Facts about a path itself (a link is not followed); exists false when there is nothing.
PathInfo GetPathInfo(const std::string& path);
bool ReadSymbolicLink(const std::string& path, std::string* target);
bool CreateSymbolicLink(const std::string& target, const std::string& path);
// Sets permission bits and the modification time of a path that is not a link.
bool SetPathMode(const std::string& path, unsigned mode);
bool SetPathModifiedTime(const std::string& path, int64_t seconds, uint32_t nanoseconds);
// The process's file-creation mask (read without changing it).
unsigned GetCreationMask();
// The number of processors this process may run on.
unsigned GetProcessorCount();

}  // namespace platform
