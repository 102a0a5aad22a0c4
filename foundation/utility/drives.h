// Drives and volumes on this system's terms: a query about "the drive" of a path is about
// the file system that holds the path. There are no drive letters and no optical-drive
// enumeration here, so those queries find nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace libutil {

char GetCdDriveLetter(int index);         // 0: no lettered optical drives
char GetCdDriveLetterByDevice(int n);     // 0
bool IsHdDvdDisc(char letter);            // false
bool IsBluRayDisc(char letter);           // false

// The volume serial (the file system id's low 32 bits), 0 on failure.
uint32_t GetVolumeSerial(const char* path);
// The volume label with "\" turned into "/"; empty and false when there is none.
bool GetVolumeLabel(const char* path, char* out, size_t size);

// 0 when the path is or holds a "VIDEO_TS" folder, 2 for "BDMV", -1 for neither (names
// without regard to case, a trailing "/" allowed). A path ending with the folder is cut
// before it when trim is set; a folder found inside replaces the path unless trim is set.
// out receives the last folder name of the resulting path.
int FindDiscFolder(std::string* path, bool trim, std::string* out);

// Free bytes available to the caller and the total of the file system holding the path;
// both 0 and false on failure.
bool GetDiskSpaceA(const char* path, uint64_t* freeBytes, uint64_t* totalBytes);
bool IsFatVolume(const char* path);
// 1 FAT12/16, 2 FAT32 (every FAT mount, whose variant the mount table does not tell), 3 NTFS, 0 otherwise.
int GetVolumeFsKind(const char* path);
bool IsRemovableDrive(const char* path);
bool IsFixedDrive(const char* path);
// A fixed drive whose bus is neither USB nor FireWire.
bool IsInternalFixedDrive(const char* path);

}  // namespace libutil
