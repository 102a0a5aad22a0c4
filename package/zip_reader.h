// The zip reader's flat, handle-based API. Every call stores its result as the reader's
// process-wide last result (see UnzipResultText with code 1).
#pragma once

#include <atomic>
#include <cstdint>

#include "package/zip_archive_reader.h"
#include "package/zip_common.h"
#include "platform/file_handle.h"

ZipApiHandle* UnzipOpenFile(const wchar_t* path, const char* password);
ZipApiHandle* UnzipOpenMemory(const void* buffer, uint32_t length, const char* password);
// Reads from the handle's current position on; the handle must be able to seek.
ZipApiHandle* UnzipOpenHandle(platform::FileHandle handle, const char* password);
// Index -1: the entry count in entry->index.
uint32_t UnzipGetItem(ZipApiHandle* zip, int index, ZipReaderEntry* entry);
uint32_t UnzipFindItem(ZipApiHandle* zip, const wchar_t* name, bool ignoreCase, int* index, ZipReaderEntry* entry);
// A relative target lands under the base folder and may not leave it; an absolute one is
// the caller's. A failed or cancelled extraction leaves no file behind.
uint32_t UnzipItemToFile(ZipApiHandle* zip, int index, const wchar_t* target);
uint32_t UnzipItemToHandle(ZipApiHandle* zip, int index, platform::FileHandle handle);
// The next piece of the entry: 0 at its end, kZipErrMoreData while more follows.
uint32_t UnzipItemToMemory(ZipApiHandle* zip, int index, void* buffer, uint32_t length);
uint32_t UnzipSetBaseDir(ZipApiHandle* zip, const wchar_t* folder);
uint32_t UnzipClose(ZipApiHandle* zip);
uint32_t UnzipResultText(uint32_t code, wchar_t* buffer, uint32_t size);
bool IsUnzipHandle(const ZipApiHandle* zip);
// The flag extraction polls after every piece (null: none).
void UnzipSetCancelFlag(const std::atomic<int>* flag);
