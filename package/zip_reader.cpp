/*
 * Implements the reader's flat API as thin wrappers over ZipArchiveReader. Open calls create a
 * reader and wrap it in a ZipApiHandle; every other call unwraps the handle, checks its pointer
 * arguments and forwards. Each result passes through Store into one process-wide atomic last
 * result, shared by all reader handles and kept apart from the writer's, which UnzipResultText
 * reads when given code 1. A writer handle is refused with kZipErrMixedMode.
 */
#include "package/zip_reader.h"

#include <string>

#include "platform/codepage.h"

namespace {

// Written by every call on any thread; with concurrent callers it holds whichever result was
// stored last.
std::atomic<uint32_t> g_lastResult{kZipOk};

uint32_t Store(uint32_t code) {
  g_lastResult = code;
  return code;
}

// On failure WrapZipObject deletes the reader and null is returned; deleting a null reader does
// nothing, so UnzipOpenFile can report a null path without creating one.
ZipApiHandle* Open(ZipArchiveReader* reader, uint32_t code) {
  Store(code);
  return WrapZipObject(kZipReaderHandleKind, reader, code);
}

uint32_t Check(const ZipApiHandle* zip, ZipArchiveReader** reader) { return UnwrapZipHandle(zip, kZipReaderHandleKind, reader); }

}  // namespace

ZipApiHandle* UnzipOpenFile(const wchar_t* path, const char* password) {
  if (!path) return Open(nullptr, kZipErrArguments);
  auto* reader = new ZipArchiveReader(password);
  return Open(reader, reader->OpenFile(platform::ToNativePath(path)));
}

ZipApiHandle* UnzipOpenMemory(const void* buffer, uint32_t length, const char* password) {
  auto* reader = new ZipArchiveReader(password);
  return Open(reader, reader->OpenMemory(buffer, length));
}

ZipApiHandle* UnzipOpenHandle(platform::FileHandle handle, const char* password) {
  auto* reader = new ZipArchiveReader(password);
  return Open(reader, reader->OpenHandle(handle));
}

uint32_t UnzipGetItem(ZipApiHandle* zip, int index, ZipReaderEntry* entry) {
  ZipArchiveReader* reader = nullptr;
  // A null or wrong-kind handle is refused before the reader is touched, and that refusal also
  // becomes the last result.
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  return Store(reader->GetItem(index, entry));
}

uint32_t UnzipFindItem(ZipApiHandle* zip, const wchar_t* name, bool ignoreCase, int* index, ZipReaderEntry* entry) {
  ZipArchiveReader* reader = nullptr;
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  if (!name) return Store(kZipErrArguments);
  return Store(reader->FindItem(name, ignoreCase, index, entry));
}

uint32_t UnzipItemToFile(ZipApiHandle* zip, int index, const wchar_t* target) {
  ZipArchiveReader* reader = nullptr;
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  if (!target) return Store(kZipErrArguments);
  return Store(reader->ItemToFile(index, target));
}

uint32_t UnzipItemToHandle(ZipApiHandle* zip, int index, platform::FileHandle handle) {
  ZipArchiveReader* reader = nullptr;
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  return Store(reader->ItemToHandle(index, handle));
}

uint32_t UnzipItemToMemory(ZipApiHandle* zip, int index, void* buffer, uint32_t length) {
  ZipArchiveReader* reader = nullptr;
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  return Store(reader->ItemToMemory(index, buffer, length));
}

uint32_t UnzipSetBaseDir(ZipApiHandle* zip, const wchar_t* folder) {
  ZipArchiveReader* reader = nullptr;
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  if (!folder) return Store(kZipErrArguments);
  return Store(reader->SetBaseDir(folder));
}

uint32_t UnzipClose(ZipApiHandle* zip) {
  ZipArchiveReader* reader = nullptr;
  if (uint32_t code = Check(zip, &reader)) return Store(code);
  // The reader is destroyed before the handle record, and the caller's handle pointer is invalid
  // afterwards.
  delete reader;
  delete zip;
  return Store(kZipOk);
}

uint32_t UnzipResultText(uint32_t code, wchar_t* buffer, uint32_t size) {
  // Code 1 is not a result code; it asks for the last stored result instead.
  const char* text = ZipResultMessage(code == 1 ? g_lastResult.load() : code, true);
  std::wstring wide(text, text + std::char_traits<char>::length(text));  // the messages are ASCII
  // The full length is returned even when the buffer is shorter, so a caller can size a second
  // call; the copy is cut to size-1 characters and terminated whenever size is at least 1.
  uint32_t length = static_cast<uint32_t>(wide.size());
  if (buffer && size > 0) {
    uint32_t n = length < size - 1 ? length : size - 1;
    wide.copy(buffer, n);
    buffer[n] = L'\0';
  }
  return length;
}

// Checks only the kind field, so any non-null record carrying the reader kind passes.
bool IsUnzipHandle(const ZipApiHandle* zip) { return zip && zip->kind == kZipReaderHandleKind; }

void UnzipSetCancelFlag(const std::atomic<int>* flag) { ZipArchiveReader::SetCancelFlag(flag); }
