/*
 * Answers drive and volume queries for a path by converting it to a native path and reading the
 * platform's volume information for the file system that holds it. The shared Volume helper fails
 * for a null or unconvertible path, so each volume query then reports 0, false or an empty label.
 * FindDiscFolder is the only routine that looks at folder contents: it checks the path's last name
 * first and only then lists the folder for a disc sub-folder. The optical-drive and disc-type
 * queries return fixed answers without looking at anything.
 */
#include "foundation/utility/drives.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/utility/native_path.h"
#include "foundation/utility/path_functions.h"
#include "foundation/utility/std_text.h"
#include "platform/file.h"
#include "platform/volume.h"

namespace libutil {
namespace {

// An empty native path, from null input or text that did not convert, fails without asking the
// platform.
bool Volume(const char* path, platform::VolumeInfo* info) {
  const std::string native = AnsiPathToNative(path);
  return !native.empty() && platform::GetVolumeInfo(native, info);
}

// The entry of folder whose name equals name without regard to case, when it is a folder.
bool FindSubFolder(const std::string& folder, const char* name, std::string* found) {
  std::vector<platform::DirectoryEntry> entries;
  // An empty folder is listed as the root "/", and a folder that cannot be listed finds nothing.
  if (!platform::ListDirectory(folder.empty() ? "/" : folder, &entries)) return false;
  // The first case-insensitive match in listing order wins, and a file with that name is passed
  // over.
  for (const auto& e : entries) {
    if (e.isDirectory && CompareNoCase(e.name, name) == 0) {
      *found = e.name;
      return true;
    }
  }
  return false;
}

}  // namespace

// These four ignore their argument and always report no drive and no disc.
char GetCdDriveLetter(int index) { return 0; }
char GetCdDriveLetterByDevice(int n) { return 0; }
bool IsHdDvdDisc(char letter) { return false; }
bool IsBluRayDisc(char letter) { return false; }

uint32_t GetVolumeSerial(const char* path) {
  platform::VolumeInfo info;
  return Volume(path, &info) ? info.serial : 0;
}

bool GetVolumeLabel(const char* path, char* out, size_t size) {
  // Clearing out first means each failure below leaves an empty text.
  if (out && size > 0) out[0] = '\0';
  platform::VolumeInfo info;
  if (!out || size == 0 || !Volume(path, &info) || info.label.empty()) return false;
  std::string label = NativePathToAnsi(info.label);
  std::replace(label.begin(), label.end(), '\\', '/');
  // The label is cut to size - 1 bytes so the terminator fits: with size 4, "DISC1" becomes "DIS".
  if (label.size() >= size) label.resize(size - 1);
  std::memcpy(out, label.c_str(), label.size() + 1);
  return true;
}

int FindDiscFolder(std::string* path, bool trim, std::string* out) {
  if (!path) return -1;
  static const struct {
    const char* name;
    int kind;
  } kFolders[] = {{"VIDEO_TS", 0}, {"BDMV", 2}};
  std::string& p = *path;
  std::string last;
  // Example with trim set: for "/media/disc/VIDEO_TS/" the last name is "VIDEO_TS", trailing
  // separators end at 20, and cutting its 8 characters leaves "/media/disc/". The kind is 0 and
  // out gets "disc".
  GetLastPathComponent(p.data(), p.data() + p.size(), &last);
  int kind = -1;
  for (const auto& f : kFolders) {
    if (CompareNoCase(last, f.name) == 0) {
      kind = f.kind;
      if (trim) {
        size_t end = p.size();
        while (end > 0 && (p[end - 1] == '/' || p[end - 1] == '\\')) --end;
        p.resize(end - last.size());
      }
      break;
    }
  }
  // Only a path that does not end in a disc folder is listed, with VIDEO_TS sought before BDMV.
  // Example: "/media/disc" holding "video_ts" becomes "/media/disc/video_ts", keeping the found
  // spelling. With trim set the path stays unchanged and only the kind comes back.
  if (kind < 0) {
    const std::string native = AnsiPathToNative(p.c_str());
    for (const auto& f : kFolders) {
      std::string found;
      if (!FindSubFolder(native, f.name, &found)) continue;
      kind = f.kind;
      if (!trim) {
        const bool slash = !p.empty() && (p.back() == '/' || p.back() == '\\');
        p = slash ? p + NativePathToAnsi(found) + "/" : p + "/" + NativePathToAnsi(found);
      }
      break;
    }
  }
  if (out) GetLastPathComponent(p.data(), p.data() + p.size(), out);
  return kind;
}

bool GetDiskSpaceA(const char* path, uint64_t* freeBytes, uint64_t* totalBytes) {
  platform::VolumeInfo info;
  // A volume reporting a total of 0 bytes counts as failure, so both outputs become 0.
  const bool ok = Volume(path, &info) && info.totalBytes > 0;
  if (freeBytes) *freeBytes = ok ? info.freeBytes : 0;
  if (totalBytes) *totalBytes = ok ? info.totalBytes : 0;
  return ok;
}

bool IsFatVolume(const char* path) { return GetVolumeFsKind(path) == 1 || GetVolumeFsKind(path) == 2; }

int GetVolumeFsKind(const char* path) {
  platform::VolumeInfo info;
  if (!Volume(path, &info)) return 0;
  // Lower-casing first lets "VFAT" and "vfat" match alike.
  const std::string type = ToLowerStd(info.fsType);
  // The mount table does not tell the FAT variants apart; such volumes are FAT32 in practice.
  if (type == "vfat" || type == "msdos") return 2;
  if (type == "ntfs" || type == "ntfs3") return 3;
  return 0;
}

bool IsRemovableDrive(const char* path) {
  platform::VolumeInfo info;
  // A volume that is not a block device counts as neither removable nor fixed in these three
  // queries.
  return Volume(path, &info) && info.blockDevice && info.removable;
}

bool IsFixedDrive(const char* path) {
  platform::VolumeInfo info;
  return Volume(path, &info) && info.blockDevice && !info.removable;
}

bool IsInternalFixedDrive(const char* path) {
  platform::VolumeInfo info;
  return Volume(path, &info) && info.blockDevice && !info.removable && !info.usbOrFirewire;
}

}  // namespace libutil
