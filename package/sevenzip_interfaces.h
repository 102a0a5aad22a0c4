// Our declarations of the COM-style binary interface of 7-Zip's codec library
// (/usr/lib/p7zip/7z.so, 7-Zip 26): plain types, property variants, the interface ids and
// the vtables we call or implement. The library is built without a virtual destructor in
// IUnknown (module interface type 0), so no interface here declares one; objects we hand to
// the library free themselves in Release.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sevenzip {

using HRESULT = int32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;  // length-prefixed wide text, owned by the library's allocator

// These are the standard COM result codes; results from the library are compared against them, so
// they must match what it returns.
constexpr HRESULT kS_OK = 0;
// kS_FALSE is also a success code, but Create7zHandler accepts only kS_OK.
constexpr HRESULT kS_FALSE = 1;
constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kE_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// HRESULT_FROM_WIN32 of an errno-like code, as the library builds it on Linux.
constexpr HRESULT HresultFromErrno(int error) {
  // Keeps the low 16 bits of the code under the 0x8007 prefix: errno 5 gives 0x80070005, and zero
  // or a negative code gives kE_FAIL.
  return error <= 0 ? kE_FAIL : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

// The 16-byte COM GUID layout; the library reads ids through pointers to this struct, so the size
// check below must hold.
struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16);

// Compares field by field, so two ids match only when every part agrees.
inline bool SameGuid(const GUID& a, const GUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// Interface ids: {23170F69-40C1-278A-0000-00gg00nn0000} for group gg and number nn.
constexpr GUID MakeInterfaceId(uint8_t group, uint8_t number) {
  return GUID{0x23170F69u, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, number, 0x00, 0x00}};
}
// Archive format class ids: {23170F69-40C1-278A-1000-000110ff0000} for format id ff.
constexpr GUID MakeFormatClassId(uint8_t formatId) {
  return GUID{0x23170F69u, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, formatId, 0x00, 0x00}};
}

// The standard COM IUnknown id; each stream's QueryInterface answers to it.
constexpr GUID kIID_IUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIID_IProgress = MakeInterfaceId(0x00, 0x05);
constexpr GUID kIID_ISequentialInStream = MakeInterfaceId(0x03, 0x01);
constexpr GUID kIID_ISequentialOutStream = MakeInterfaceId(0x03, 0x02);
constexpr GUID kIID_IInStream = MakeInterfaceId(0x03, 0x03);
constexpr GUID kIID_IOutStream = MakeInterfaceId(0x03, 0x04);
constexpr GUID kIID_ICryptoGetTextPassword = MakeInterfaceId(0x05, 0x10);
constexpr GUID kIID_ICryptoGetTextPassword2 = MakeInterfaceId(0x05, 0x11);
constexpr GUID kIID_ISetProperties = MakeInterfaceId(0x06, 0x03);
constexpr GUID kIID_IArchiveOpenCallback = MakeInterfaceId(0x06, 0x10);
constexpr GUID kIID_IArchiveExtractCallback = MakeInterfaceId(0x06, 0x20);
constexpr GUID kIID_IInArchive = MakeInterfaceId(0x06, 0x60);
constexpr GUID kIID_IArchiveUpdateCallback = MakeInterfaceId(0x06, 0x80);
constexpr GUID kIID_IOutArchive = MakeInterfaceId(0x06, 0xA0);
// Passed to createObject to get the 7z format handler.
constexpr GUID kCLSID_Format7z = MakeFormatClassId(0x07);

// Type tags for PROPVARIANT::vt, limited to the ones this code reads or writes; the values follow
// COM's VARENUM numbering.
enum : VARTYPE {
  kVT_EMPTY = 0,
  kVT_I4 = 3,
  kVT_BSTR = 8,
  kVT_BOOL = 11,
  kVT_UI4 = 19,
  kVT_UI8 = 21,
  kVT_FILETIME = 64,
};
// Boolean variants hold -1 for true and 0 for false, never 1.
constexpr int16_t kVARIANT_TRUE = -1;
constexpr int16_t kVARIANT_FALSE = 0;

// A 64-bit count of 100-nanosecond ticks, split into two halves with the low word first.
struct FILETIME {
  uint32_t low;
  uint32_t high;
};

// The library fills this for property queries. vt says which union member is live, and a BSTR
// member belongs to the library's allocator, so it is released through ClearVariant.
struct PROPVARIANT {
  VARTYPE vt;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t reserved3;
  union {
    int16_t boolVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t hVal;
    uint64_t uhVal;
    FILETIME filetime;
    BSTR bstrVal;
  };
};
// These checks pin the layout the library expects: 16 bytes in all, with the value at offset 8.
static_assert(sizeof(PROPVARIANT) == 16);
static_assert(offsetof(PROPVARIANT, ulVal) == 8);

// Property ids of items.
enum : PROPID {
  // Property ids go straight through to GetProperty calls, so they must equal the library's own
  // numbering.
  kpidPath = 3,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
  kpidCTime = 10,
  kpidATime = 11,
  kpidMTime = 12,
  kpidEncrypted = 15,
  kpidIsAnti = 21,
  kpidPosixAttrib = 53,
  kpidSymLink = 54,
};

// Module properties and the interface type the library is built with.
constexpr PROPID kModulePropInterfaceType = 0;
// This is read at load; a library that does not report it as a UI4 leaves
// LibraryFunctions::version at 0.
constexpr PROPID kModulePropVersion = 1;
// LoadLocked refuses a library that reports any other interface type, because these vtables would
// not line up with it.
constexpr uint32_t kInterfaceTypeNoVirtualDestructor = 0;

// Windows file attributes as the library stores them; the high 16 bits hold the POSIX mode
// when kFileAttributeUnixExtension is set.
constexpr uint32_t kFileAttributeReadOnly = 0x1;
// With the Unix extension set, a folder with mode 0755 is held as 0755 << 16 | 0x8000 | 0x10.
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeUnixExtension = 0x8000;

namespace ask_mode {
// These are passed as askExtractMode to GetStream and PrepareOperation.
enum : int32_t { kExtract = 0, kTest = 1, kSkip = 2 };
}
namespace operation_result {
enum : int32_t {
  // The values count up from 0 in declaration order, so kDataError is 2 and kWrongPassword is 9;
  // the order must match the library's.
  kOK = 0,
  kUnsupportedMethod,
  kDataError,
  kCRCError,
  kUnavailable,
  kUnexpectedEnd,
  kDataAfterEnd,
  kIsNotArc,
  kHeadersError,
  kWrongPassword,
};
}

// ---- Interfaces (vtable order matters) ----

struct IUnknown {
  // There is no virtual destructor here, so these three methods fill the first vtable slots of
  // every interface below.
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

// SetCompleted's pointer may be null, and PrintedProgress ignores such a call.
struct IProgress : IUnknown {
  virtual HRESULT SetTotal(uint64_t total) = 0;
  virtual HRESULT SetCompleted(const uint64_t* completed) = 0;
};

struct ISequentialInStream : IUnknown {
  // processed receives the count actually read; the stream classes return success with 0 at the
  // end of their data.
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

struct IInStream : ISequentialInStream {
  // An origin of 0, 1 or 2 seeks from the start, the current position or the end, as SeekIn
  // handles it.
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};

struct IOutStream : ISequentialOutStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(uint64_t newSize) = 0;
};

struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

struct ICryptoGetTextPassword2 : IUnknown {
  virtual HRESULT CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** outStream, int32_t askExtractMode) = 0;
  virtual HRESULT PrepareOperation(int32_t askExtractMode) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;
};

struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                       IArchiveOpenCallback* openCallback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
  virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(PROPID propId, PROPVARIANT* value) = 0;
  virtual HRESULT GetNumberOfProperties(uint32_t* count) = 0;
  virtual HRESULT GetPropertyInfo(uint32_t index, BSTR* name, PROPID* propId, VARTYPE* type) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(uint32_t* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(uint32_t index, BSTR* name, PROPID* propId, VARTYPE* type) = 0;
};

struct IArchiveUpdateCallback : IProgress {
  virtual HRESULT GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProps,
                                    uint32_t* indexInArchive) = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
  virtual HRESULT GetStream(uint32_t index, ISequentialInStream** inStream) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;
};

struct IOutArchive : IUnknown {
  virtual HRESULT UpdateItems(ISequentialOutStream* outStream, uint32_t count,
                              IArchiveUpdateCallback* callback) = 0;
  virtual HRESULT GetFileTimeType(uint32_t* type) = 0;
};

struct ISetProperties : IUnknown {
  // names and values are parallel arrays of count entries.
  virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values, uint32_t count) = 0;
};

// Exported functions of the library.
using CreateObjectFunc = HRESULT (*)(const GUID* classId, const GUID* iid, void** object);
using GetModulePropFunc = HRESULT (*)(PROPID propId, PROPVARIANT* value);
using SysAllocStringFunc = BSTR (*)(const wchar_t* text);
using SysFreeStringFunc = void (*)(BSTR text);
using VariantClearFunc = HRESULT (*)(PROPVARIANT* value);

}  // namespace sevenzip
