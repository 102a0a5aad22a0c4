/*
 * Implements the writer's flat API over ZipArchiveWriter in the same shape as the reader's. Create
 * calls build a writer and wrap it; the other calls unwrap the handle, turn null names into empty
 * ones and forward. Every result is stored in a process-wide atomic last result kept apart from
 * the reader's. ZipFinish is the only call here that ends a writer: it writes the central
 * directory, releases the outputs and frees both the writer and its handle.
 */
#include "package/zip_writer.h"

#include <atomic>
#include <cstring>
#include <string>

#include "package/zip_archive_writer.h"
#include "platform/codepage.h"

namespace {

std::atomic<uint32_t> g_lastResult{kZipOk};

uint32_t Store(uint32_t code) {
  g_lastResult = code;
  return code;
}

// A failed creation deletes the writer and yields a null handle, while the code stays readable
// through ZipResultText with code 1.
ZipApiHandle* Create(ZipArchiveWriter* writer, uint32_t code) {
  Store(code);
  return WrapZipObject(kZipWriterHandleKind, writer, code);
}

// The writer behind a handle, or the code that refuses the handle.
uint32_t Check(const ZipApiHandle* zip, ZipArchiveWriter** writer) { return UnwrapZipHandle(zip, kZipWriterHandleKind, writer); }

}  // namespace

ZipApiHandle* ZipCreateOnFile(const wchar_t* path, const char* password) {
  if (!path) return Create(nullptr, kZipErrArguments);
  auto* writer = new ZipArchiveWriter(password);
  return Create(writer, writer->CreateOnFile(platform::ToNativePath(path)));
}

ZipApiHandle* ZipCreateInMemory(void* buffer, uint32_t capacity, const char* password) {
  auto* writer = new ZipArchiveWriter(password);
  return Create(writer, writer->CreateInMemory(buffer, capacity));
}

ZipApiHandle* ZipCreateOnHandle(platform::FileHandle handle, const char* password) {
  auto* writer = new ZipArchiveWriter(password);
  return Create(writer, writer->CreateOnHandle(handle));
}

uint32_t ZipAddFromFile(ZipApiHandle* zip, const wchar_t* name, const wchar_t* sourcePath) {
  ZipArchiveWriter* writer = nullptr;
  if (uint32_t code = Check(zip, &writer)) return Store(code);
  std::string path;
  // Converted before the call so the native path outlives AddFromFile; without a source path the
  // writer receives null.
  if (sourcePath) path = platform::ToNativePath(sourcePath);
  // A null name is passed as an empty name, leaving its rejection or acceptance to the writer.
  return Store(writer->AddFromFile(name ? name : L"", sourcePath ? &path : nullptr));
}

uint32_t ZipAddFromMemory(ZipApiHandle* zip, const wchar_t* name, const void* data, uint32_t length) {
  ZipArchiveWriter* writer = nullptr;
  if (uint32_t code = Check(zip, &writer)) return Store(code);
  return Store(writer->AddFromMemory(name ? name : L"", data, length));
}

uint32_t ZipAddFromHandle(ZipApiHandle* zip, const wchar_t* name, platform::FileHandle source, uint32_t length) {
  ZipArchiveWriter* writer = nullptr;
  if (uint32_t code = Check(zip, &writer)) return Store(code);
  return Store(writer->AddFromHandle(name ? name : L"", source, length));
}

uint32_t ZipAddDirectory(ZipApiHandle* zip, const wchar_t* name) {
  ZipArchiveWriter* writer = nullptr;
  if (uint32_t code = Check(zip, &writer)) return Store(code);
  return Store(writer->AddDirectory(name ? name : L""));
}

uint32_t ZipTakeMemory(ZipApiHandle* zip, void** data, uint32_t* length) {
  ZipArchiveWriter* writer = nullptr;
  // With a null handle the outputs are cleared first, so callers see null and zero beside the
  // kZipErrArguments that Check then returns.
  if (!zip) {
    if (data) *data = nullptr;
    if (length) *length = 0;
  }
  if (uint32_t code = Check(zip, &writer)) return Store(code);
  if (!data || !length) return Store(kZipErrArguments);
  return Store(writer->TakeMemory(data, length));
}

uint32_t ZipFinish(ZipApiHandle* zip) {
  ZipArchiveWriter* writer = nullptr;
  if (uint32_t code = Check(zip, &writer)) return Store(code);
  // The EndAdditions code is kept and returned, yet Release and both deletes still run, so the
  // handle is gone even after a failure.
  uint32_t code = writer->EndAdditions();
  writer->Release();
  delete writer;
  delete zip;
  return Store(code);
}

uint32_t ZipResultText(uint32_t code, char* buffer, uint32_t size) {
  // Code 1 reads the writer's last result; reader-only codes get the unknown-code message here.
  const char* text = ZipResultMessage(code == 1 ? g_lastResult.load() : code, false);
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  if (buffer && size > 0) {
    // The full length is returned; the copy is cut to size-1 bytes plus a terminator.
    uint32_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return length;
}

bool IsZipWriterHandle(const ZipApiHandle* zip) { return zip && zip->kind == kZipWriterHandleKind; }
