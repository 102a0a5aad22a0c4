// The zip writer's flat, handle-based API. Every call stores its result as the process-wide
// last result (see ZipResultText with code 1).
#pragma once

#include <cstdint>

#include "package/zip_common.h"
#include "platform/file_handle.h"

// Creates (truncates) the file; null on failure.
ZipApiHandle* ZipCreateOnFile(const wchar_t* path, const char* password);
// Writes into the caller's buffer, or into a new zero-filled block of that capacity.
ZipApiHandle* ZipCreateInMemory(void* buffer, uint32_t capacity, const char* password);
// Writes at the handle's current position; the handle stays the caller's.
ZipApiHandle* ZipCreateOnHandle(platform::FileHandle handle, const char* password);

uint32_t ZipAddFromFile(ZipApiHandle* zip, const wchar_t* name, const wchar_t* sourcePath);
uint32_t ZipAddFromMemory(ZipApiHandle* zip, const wchar_t* name, const void* data, uint32_t length);
// length 0: not given (read to the end).
uint32_t ZipAddFromHandle(ZipApiHandle* zip, const wchar_t* name, platform::FileHandle source, uint32_t length);
uint32_t ZipAddDirectory(ZipApiHandle* zip, const wchar_t* name);
// Ends additions and returns the memory archive; kZipErrNotMemory for other outputs.
uint32_t ZipTakeMemory(ZipApiHandle* zip, void** data, uint32_t* length);
// Ends additions, releases what the writer opened, frees the writer and the handle.
uint32_t ZipFinish(ZipApiHandle* zip);
// Copies the message (code 1: the last result), cut to size - 1 characters; returns its full length.
uint32_t ZipResultText(uint32_t code, char* buffer, uint32_t size);
bool IsZipWriterHandle(const ZipApiHandle* zip);
