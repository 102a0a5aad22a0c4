// Records, states, piece statuses and result codes that cross the downloader's interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// COM-style results: negative means failure.
inline constexpr int32_t kS_OK = 0;
inline constexpr int32_t kE_FAIL = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kE_ABORT = static_cast<int32_t>(0x80004004u);
inline constexpr int32_t kE_INVALIDARG = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kE_POINTER = static_cast<int32_t>(0x80004003u);

// A mirror URL must fit the record's 1,040-byte text field with its NUL.
inline constexpr size_t kMaxUrlLength = 1039;
inline constexpr int kUrlSlots = 10;
inline constexpr int64_t kBlockSize = 1048576;

// A field that one thread writes and others read while the item sits in the shared map.
// Copying a record takes a snapshot, so the records stay plain values for their readers.
template <typename T>
class SharedField {
 public:
  SharedField(T value = T()) : value_(value) {}
  SharedField(const SharedField& other) : value_(other.load()) {}
  SharedField& operator=(const SharedField& other) {
    value_.store(other.load(), std::memory_order_relaxed);
    return *this;
  }
  SharedField& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return load(); }
  T load() const { return value_.load(std::memory_order_relaxed); }
  T fetch_add(T delta) { return value_.fetch_add(delta, std::memory_order_relaxed); }
  bool compare_exchange(T expected, T desired) {
    return value_.compare_exchange_strong(expected, desired, std::memory_order_relaxed);
  }

 private:
  std::atomic<T> value_;
};

struct UrlCfg {
  std::string url;
  bool valid = false;
  uint32_t ping = 0;
  bool networkNotFull = false;
  std::string domain;
  bool pingAnswered = false;
  int64_t expectedSize = 0;
  int64_t remoteSize = 0;
};

struct DownloadCfg {
  std::string path;
  int32_t fileSize = 0;
  UrlCfg urls[kUrlSlots];
  std::string fileMd5;
  std::vector<std::string> blockMd5s;
  int32_t rangesPerMirror = 2;

  void Reset() {
    path.clear();
    for (UrlCfg& url : urls) url = UrlCfg();
  }
};

enum DownloadItemStatus : int32_t {
  E_Status_Runing = 0,
  E_Status_StopByDispatch = 1,
  E_Status_Fail = 2,
  E_Status_Succeed = 3,
  E_Status_Replaced = 4,
};

class DownloaderCurl;

// One byte range (a piece). Ranges are inclusive; current is the next byte to write.
struct DownloadItem {
  int32_t id = 0;
  int64_t start = 0;
  SharedField<int64_t> current;
  SharedField<int64_t> end;
  std::string url;
  SharedField<void*> transfer{nullptr};  // the libcurl handle while a transfer runs
  SharedField<int32_t> curlResult;
  DownloaderCurl* owner = nullptr;
  SharedField<uint32_t> thread;  // the number of the item's thread, for the log
  SharedField<uint32_t> lastDataTick;
  uint32_t startTick = 0;
  SharedField<uint32_t> finishTick;
  SharedField<uint32_t> speed;
  SharedField<int32_t> status;
};

// Names of statuses 0-4; "Unknown" for anything else.
const char* GetPieceStatusName(const int32_t* status);

struct ProxyCfg {
  int32_t enabled = 0;
  int32_t type = 0;  // 0 HTTP, 1 SOCKS5, other: no proxy
  std::string host;
  std::string port;
  std::string user;
  std::string password;
};

struct DownloadStatus {
  int32_t plannedItems = 0;
  int64_t total = 0;
  int64_t written = 0;
  std::map<int, DownloadItem> items;
};

struct DomainSizeInfo {
  std::string domain;
  int64_t size = 0;  // KiB, truncated
};

// Why work went to the backup mirror.
enum BackupSwitchReason : int32_t {
  kSwitchRepair = 0,
  kSwitchStalled = 1,
  kSwitchFailed = 2,
  kSwitchSplit = 3,
};

struct BackupSwitchInfo {
  std::string domain;
  int32_t reason = 0;
};

enum DownloadState : int32_t {
  kStateIdle = 0,
  kStateNeedUpdate = 3,
  kStateFailed = 4,
  kStateFinished = 5,
};

enum DownloadError : int32_t {
  NoError = 0,
  NoNeedDownload = 1,
  NeedUpdateDownload = 2,
  ConfigDownloadError = 3,
  ConfigLoadError = 4,
  ConfigLoadVersionError = 5,
  ConfigLoadFileSizeError = 6,
  ConfigLoadUrlSizeError = 7,
  ConfigLoadUrlError = 8,
  ConfigLoadHashSizeError = 9,
  ConfigLoadHashError = 10,
  DownloadCheckUrlError = 11,
  DownloadMallocError = 12,
  DownloadUrlCountError = 13,
  DownloadExeError = 14,
  DispatchSuccessError = 15,
  DispatchFailError = 16,
  DispatchTimeoutError = 17,
  RepairSuccessError = 18,
  RepairFailError = 19,
  RepairTimeoutError = 20,
  CheckHashError = 21,
};

// The fixed English name of an error code; any other value gives its decimal text.
std::string GetDownloadErrorName(int32_t code);

// Progress events.
inline constexpr int kEventWritten = 3;
inline constexpr int kEventFailed = 4;
inline constexpr int kEventFinished = 5;
inline constexpr int kEventPieceEnded = 7;
