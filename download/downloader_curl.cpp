#include "download/downloader_curl.h"
#include "download/released_downloaders.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/md5.h"
#include "foundation/text_conversion.h"
#include "foundation/xml_parse.h"
#include "platform/ascii_case.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

// libcurl is initialised once for the whole process before any transfer.
struct CurlGlobalInit {
  CurlGlobalInit() { curl_global_init(CURL_GLOBAL_ALL); }
} g_curlGlobalInit;

std::string UpperHex(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

// The MD5 of the whole open file in upper-case hex; false when it cannot be read.
bool WholeFileMd5(platform::NativeFile& file, std::string* hex) {
  std::vector<unsigned char> buffer(static_cast<size_t>(kBlockSize));
  Md5Digest whole;
  Md5Context context;
  whole.Init(&context);
  int64_t offset = 0;
  for (;;) {
    const int64_t got = file.ReadAt(buffer.data(), buffer.size(), offset);
    if (got < 0) return false;
    if (got == 0) break;
    whole.Update(&context, buffer.data(), static_cast<unsigned>(got));
    offset += got;
  }
  whole.Final(&context);
  *hex = UpperHex(whole.Digest());
  return true;
}

// Header names fold as ASCII, whatever the locale.
bool StartsWithNoCase(const char* data, size_t size, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size >= n && platform::EqualAsciiNoCase(std::string_view(data, n), prefix);
}

}  // namespace

// What one range transfer learned from its reply headers.
struct DownloaderCurl::Transfer {
  DownloadItem* item = nullptr;
  CURL* curl = nullptr;
  int64_t requestStart = 0;
  bool wholeFile = false;
  int64_t rangeStart = -1;  // from Content-Range of the last reply
  bool checked = false;
  bool refused = false;            // the reply says the range is not there as asked
  bool notRanged = false;          // a 200 to a range: a captive portal's page, a proxy that dropped Range
  MirrorHealth* mirror = nullptr;  // the health of the item's mirror
  bool storeFailed = false;  // the target file refused bytes of this transfer
  // The bytes written within the latest low-speed time, oldest first, and their sum.
  std::deque<std::pair<uint32_t, int64_t>> recent;
  int64_t recentBytes = 0;

  // Whether the transfer delivers with these bytes: what it wrote within the latest windowMs
  // reaches need, what the low-speed rule asks for in that time. A trickle, or a byte followed
  // by silence, never does: such a transfer is one the rule itself cuts as too slow.
  bool Delivers(uint32_t now, int64_t bytes, int64_t need, uint32_t windowMs) {
    recent.emplace_back(now, bytes);
    recentBytes += bytes;
    while (static_cast<uint32_t>(now - recent.front().first) >= windowMs) {
      recentBytes -= recent.front().second;
      recent.pop_front();
      if (recent.empty()) return false;
    }
    // Older pieces are no longer needed once the newer ones alone reach need: those stay in the
    // window longer. So a steady transfer keeps one entry, a trickle at most need.
    while (recent.size() > 1 && recentBytes - recent.front().second >= need) {
      recentBytes -= recent.front().second;
      recent.pop_front();
    }
    return recentBytes >= need;
  }
};

bool CreateDownloader(IDownloader** out) {
  if (out == nullptr) return false;
  *out = new DownloaderCurl();
  return *out != nullptr;
}

namespace {
std::mutex g_releaseMutex;
std::condition_variable g_releaseDone;
int g_releasing = 0;  // downloaders handed over and not yet deleted
}  // namespace

int ReleaseDownloaderAsync(IDownloader* downloader) {
  {
    std::lock_guard<std::mutex> lock(g_releaseMutex);
    ++g_releasing;
  }
  std::thread([downloader] {
    delete downloader;
    std::lock_guard<std::mutex> lock(g_releaseMutex);
    if (--g_releasing == 0) g_releaseDone.notify_all();
  }).detach();
  return 1;
}

void WaitForReleasedDownloaders() {
  std::unique_lock<std::mutex> lock(g_releaseMutex);
  g_releaseDone.wait(lock, [] { return g_releasing == 0; });
}

DownloaderCurl::DownloaderCurl() = default;

DownloaderCurl::~DownloaderCurl() {
  StopAndJoin();
  CloseFile();
}

void DownloaderCurl::StopAndJoin() {
  DownloaderCurl::Stop();
  ShutdownWorkers();
}

// ---- threads ----

void DownloaderCurl::StartThread(std::function<void()> body) {
  ReapFinishedThreads();
  std::lock_guard<std::mutex> lock(threadsMutex_);
  const uint64_t key = nextThreadKey_++;
  threads_.emplace(key, std::thread([this, key, body = std::move(body)] {
    body();
    std::lock_guard<std::mutex> done(threadsMutex_);
    finishedThreads_.push_back(key);
  }));
}

void DownloaderCurl::ReapFinishedThreads() {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    for (const uint64_t key : finishedThreads_) {
      auto found = threads_.find(key);
      if (found == threads_.end()) continue;
      ended.push_back(std::move(found->second));
      threads_.erase(found);
    }
    finishedThreads_.clear();
  }
  // Each has left its body; joining only waits for its last instructions.
  for (std::thread& t : ended) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else if (t.joinable()) t.join();
  }
}

void DownloaderCurl::JoinWorkers() {
  for (;;) {
    std::vector<std::thread> batch;
    {
      std::lock_guard<std::mutex> lock(threadsMutex_);
      for (auto& [key, t] : threads_) batch.push_back(std::move(t));
      threads_.clear();
      finishedThreads_.clear();
    }
    if (batch.empty()) return;
    for (std::thread& t : batch) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // never happens for the engine's own calls; keeps a misuse from aborting
      } else if (t.joinable()) {
        t.join();
      }
    }
  }
}

void DownloaderCurl::ShutdownWorkers() {
  stopRequested_ = true;
  running_ = false;
  WakeDispatcher();
  if (loader_.joinable()) {
    if (loader_.get_id() == std::this_thread::get_id()) loader_.detach();
    else loader_.join();
  }
  JoinWorkers();
}

void DownloaderCurl::WakeDispatcher() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  wakeCv_.notify_all();
}

void DownloaderCurl::SleepMs(uint32_t ms) {
  if (ms == 0) return;
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wakeCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopRequested_.load(); });
}

// ---- simple accessors ----

int DownloaderCurl::SetCallback(ProgressCallback callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  callback_ = std::move(callback);
  return callback_ ? kS_OK : kE_POINTER;
}

void DownloaderCurl::Notify(int code, int64_t value1, int64_t value2) {
  ProgressCallback callback;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = callback_;
  }
  if (callback) callback(code, static_cast<int>(static_cast<uint32_t>(value1)), static_cast<int>(static_cast<uint32_t>(value2)));
}

int DownloaderCurl::GetStatus(DownloadStatus* status) {
  if (status == nullptr) return kE_POINTER;
  status->plannedItems = plannedItems_;
  status->written = written_;
  status->total = total_;
  status->items.clear();
  std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
  status->items = items_;
  return kS_OK;
}

void DownloaderCurl::SetProxy(const ProxyCfg& proxy) {
  std::lock_guard<std::mutex> lock(infoMutex_);
  proxy_ = proxy;
}

void DownloaderCurl::SetTargetRoot(std::string folder) {
  std::lock_guard<std::mutex> lock(infoMutex_);
  targetRoot_ = std::move(folder);
}

void DownloaderCurl::SetProbes(const MirrorProbes& probes) {
  probes_ = probes;
  probesSet_ = true;
}

std::string DownloaderCurl::GetLastFailLink() {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return lastFailLink_;
}

std::string DownloaderCurl::GetRepairLink() {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return repairLink_;
}

std::vector<UrlCfg> DownloaderCurl::GetAllUrls() {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return allUrls_;
}

std::vector<UrlCfg> DownloaderCurl::GetUsedUrls() {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return urls_;
}

std::vector<BackupSwitchInfo> DownloaderCurl::GetBackupSwitches() {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return switches_;
}

void DownloaderCurl::AddSwitch(const std::string& domain, int32_t reason) {
  usingBackup_ = true;
  std::lock_guard<std::mutex> lock(infoMutex_);
  switches_.push_back({domain, reason});
}

double DownloaderCurl::GetBackupKiB() {
  std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
  double kib = 0;
  for (const auto& [id, item] : items_) {
    if (IsBackupUrl(item.url)) kib += static_cast<double>(item.current - item.start) / 1024.0;
  }
  return kib;
}

std::vector<DomainSizeInfo> DownloaderCurl::GetDomainSizes() {
  const std::vector<UrlCfg> used = GetUsedUrls();
  std::vector<DomainSizeInfo> sizes;
  for (const UrlCfg& url : used) {
    if (url.domain.empty()) continue;
    int64_t size = 0;
    if (IsBackupUrl(url.domain)) {
      size = static_cast<int64_t>(GetBackupKiB());
    } else {
      std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
      double kib = 0;
      for (const auto& [id, item] : items_) {
        if (item.url.find(url.domain) != std::string::npos) {
          kib += static_cast<double>(item.current - item.start) / 1024.0;
        }
      }
      size = static_cast<int64_t>(kib);
    }
    sizes.push_back({url.domain, size});
  }
  return sizes;
}

// ---- lifecycle ----

void DownloaderCurl::Reset(bool keepStop) {
  // A stop that arrived after the start must survive the loader's own resets.
  if (!keepStop) stopRequested_ = false;
  written_ = 0;
  running_ = false;
  curlError_ = 0;
  errorCode_ = 0;
  repaired_ = false;
  state_ = kStateIdle;
  ended_ = false;
  repairRounds_ = 0;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    lastFailLink_.clear();
    repairLink_.clear();
    switches_.clear();
  }
  std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
  pendingRepairs_.clear();
}

void DownloaderCurl::EndDownload(int32_t state, int32_t error, int event, int64_t value1, int64_t value2) {
  {
    // Decided under the lock Stop sets its flag under: a stop that came first owns the end (no
    // state, no event, its incomplete file removed); an end that came first keeps a verified
    // file from the stop's removal. A check that verified a file a stop has since removed
    // therefore never reports it finished.
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    if (stopRequested_) return;
    bool expected = false;
    if (!ended_.compare_exchange_strong(expected, true)) return;
    if (error >= 0) errorCode_ = error;
    state_ = state;
    running_ = false;
    if (state == kStateFinished) targetIncomplete_ = false;
  }
  WakeDispatcher();
  if (state != kStateFinished) {
    CloseFile();
    RemoveIncompleteTarget();
  }
  Notify(event, value1, value2);
}

// A failed completion check that ends the download keeps a range failure's code.
void DownloaderCurl::FailAfterCheck() {
  const int32_t code = errorCode_;
  const int32_t error = (code == DispatchFailError || code == RepairFailError) ? -1 : CheckHashError;
  EndDownload(kStateFailed, error, kEventFailed, written_, total_);
}

int DownloaderCurl::Stop() {
  {
    // Under the item lock: InitDownload checks the flag and sets running under it too.
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    stopRequested_ = true;
    running_ = false;
    for (auto& [id, item] : items_) item.status = E_Status_StopByDispatch;
    pendingRepairs_.clear();
  }
  total_ = 0;
  written_ = 0;
  WakeDispatcher();
  RemoveIncompleteTarget();
  return kS_OK;
}

void DownloaderCurl::RemoveIncompleteTarget() {
  if (!targetIncomplete_.exchange(false)) return;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    path = targetPath_;
  }
  // Writes still under way land in the unlinked file, which goes with its last handle.
  if (!path.empty() && platform::DeleteFile(path)) WriteLog("Download_RemoveTarget : %s.\n", path.c_str());
}

std::string DownloaderCurl::TargetRoot() const {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return targetRoot_;
}

bool DownloaderCurl::CreateTarget(const std::string& path, int64_t size) {
  const std::string root = TargetRoot();
  std::unique_lock<std::shared_mutex> lock(fileLock_);
  // Sized up front: every block exists, so a missing range reads as a bad block.
  return root.empty() ? file_.CreateSized(path, size) : file_.CreateSizedBelow(root, path, size);
}

bool DownloaderCurl::OpenTargetForReading(const std::string& path, platform::NativeFile* file) const {
  const std::string root = TargetRoot();
  if (!root.empty()) return file->OpenReadBelow(root, path);
  return platform::IsRegularFile(path) && file->OpenRead(path);
}

std::FILE* DownloaderCurl::CreateManifestCopy(const std::string& path) const {
  const std::string root = TargetRoot();
  // A new file: a link planted at the predictable name is removed, never written through.
  return root.empty() ? platform::CreateStreamAnew(path) : platform::CreateStreamAnewBelow(root, path);
}

void DownloaderCurl::CloseFile() {
  WriteLog("Download_CloseFile.\n");
  std::unique_lock<std::shared_mutex> lock(fileLock_);
  if (file_.IsOpen()) {
    const int result = file_.Close();
    WriteLog("CloseFile %d.\n", result);
  }
}

// ---- manifest ----

int DownloaderCurl::StartFromBuffer(const char* text, int length, std::string localPath) {
  ShutdownWorkers();
  Reset(false);
  localPath_ = localPath;
  manifestText_ = text != nullptr && length > 0 ? std::string(text, strnlen(text, static_cast<size_t>(length))) : std::string();
  const bool hasText = text != nullptr;
  running_ = true;
  loader_ = std::thread([this, hasText] {
    const int result = LoadConfigBuffer(hasText ? manifestText_.c_str() : nullptr, static_cast<int>(manifestText_.size()));
    if (result == 0) {
      WriteLog("Download_Thread_Download_Cfg : succeed.\n");
    } else {
      WriteLog("Download_Thread_Download_Cfg : failed.\n");
      WriteLog("Download_Thread_Download_Cfg : error.\n");
    }
  });
  return kS_OK;
}

int DownloaderCurl::LoadConfigBuffer(const char* text, int length) {
  Reset(true);
  int result = kE_FAIL;
  if (text != nullptr) {
    boost::shared_ptr<IXMLParse> parser;
    CreateXMLParse(&parser);
    if (!parser || parser->LoadFromString(text, length) == 0) {
      errorCode_ = ConfigLoadError;
      result = kE_INVALIDARG;
    } else {
      result = LoadConfig(parser, localPath_);
    }
  }
  if (result < 0 && !stopRequested_) {
    EndDownload(state_ == kStateNeedUpdate ? kStateNeedUpdate : kStateFailed, -1, kEventFailed, 0, 0);
  }
  return result;
}

int DownloaderCurl::LoadConfigFile(std::wstring path, std::string localPath) {
  Reset(false);
  return LoadManifestFile(path, localPath);
}

int DownloaderCurl::LoadManifestFile(const std::wstring& path, const std::string& localPath) {
  localPath_ = localPath;
  boost::shared_ptr<IXMLParse> parser;
  CreateXMLParse(&parser);
  if (!parser || parser->LoadFromFile(path) == 0) {
    errorCode_ = ConfigLoadError;
    return kE_INVALIDARG;
  }
  return LoadConfig(parser, localPath);
}

int DownloaderCurl::LoadConfig(boost::shared_ptr<IXMLParse> parser, std::string localPath) {
  if (!parser) {
    errorCode_ = ConfigLoadError;
    return kE_INVALIDARG;
  }
  DownloadCfg cfg;
  cfg.Reset();
  cfg.path = localPath;
  cfg.rangesPerMirror = 2;

  int version = 0;
  if (parser->GetAttrInt("download.version", &version) == 0) {
    state_ = kStateNeedUpdate;
    errorCode_ = ConfigLoadVersionError;
    return kE_ABORT;
  }
  if (version > 1) {
    state_ = kStateNeedUpdate;
    errorCode_ = NeedUpdateDownload;
    return kE_ABORT;
  }
  int size = 0;
  // An empty file could never be fetched in ranges: a size must be positive.
  if (parser->GetAttrInt("download.size", &size) == 0 || size <= 0) {
    errorCode_ = ConfigLoadFileSizeError;
    return kE_ABORT;
  }
  cfg.fileSize = size;
  int count = 0;
  if (parser->GetAttrInt("download.url.size", &count) == 0) {
    errorCode_ = ConfigLoadUrlSizeError;
    return kE_ABORT;
  }
  for (int n = 0; n < count && n < kUrlSlots; ++n) {
    std::string url;
    const std::string path = "download.url.item_" + std::to_string(n) + ".value";
    if (parser->GetAttrString(path, &url) == 0 || url.size() > kMaxUrlLength) {
      errorCode_ = ConfigLoadUrlError;
      return kE_ABORT;
    }
    cfg.urls[n].url = url;
    cfg.urls[n].valid = true;
  }
  if (parser->GetAttrInt("download.hash.size", &count) == 0) {
    errorCode_ = ConfigLoadHashSizeError;
    return kE_ABORT;
  }
  // The whole-file digest plus one per 1 MiB block: any other count could never verify.
  const int64_t blocks = (static_cast<int64_t>(size) + kBlockSize - 1) / kBlockSize;
  if (count != 1 + blocks) {
    errorCode_ = ConfigLoadHashSizeError;
    return kE_ABORT;
  }
  for (int n = 0; n < count; ++n) {
    std::string hash;
    const std::string path = "download.hash.item_" + std::to_string(n) + ".value";
    if (parser->GetAttrString(path, &hash) == 0) {
      errorCode_ = ConfigLoadHashError;
      return kE_ABORT;
    }
    if (n == 0) cfg.fileMd5 = hash;
    else cfg.blockMd5s.push_back(hash);
  }

  platform::NativeFile existing;
  std::string md5;
  if (!localPath.empty() && OpenTargetForReading(localPath, &existing) && WholeFileMd5(existing, &md5) &&
      md5 == cfg.fileMd5) {
    EndDownload(kStateFinished, NoNeedDownload, kEventFinished, 0, 1);
    return kS_OK;
  }
  existing.Close();
  return BeginDownload(&cfg);
}

int DownloaderCurl::StartFromUrl(std::string url, std::string localPath) {
  ShutdownWorkers();
  Reset(false);
  localPath_ = localPath;
  cfgUrl_ = url;
  ProxyCfg proxy;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    proxy = proxy_;
  }
  const uint32_t now = platform::GetTickCount();
  cfgItem_ = DownloadItem();
  cfgItem_.url = cfgUrl_;
  cfgItem_.start = 0;
  cfgItem_.current = 0;
  cfgItem_.end = GetDownloadFileLenth(cfgUrl_.c_str(), tuning_, proxy);
  cfgItem_.lastDataTick = now;
  cfgItem_.startTick = now;
  cfgPath_ = localPath + ".cfg";
  cfgFile_ = CreateManifestCopy(cfgPath_);
  if (cfgFile_ == nullptr) return kE_INVALIDARG;  // before the item exists: nothing shows as running
  {
    // The manifest transfer is an item like the ranges, so GetStatus shows it.
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    cfgItem_.id = static_cast<int>(items_.size());
    items_[cfgItem_.id] = cfgItem_;
  }
  cfgItem_.owner = this;
  const uint32_t number = ++threadCounter_;
  cfgItem_.thread = number;
  {
    // Before the thread starts: a fetch that fails at once must find running set, not follow it.
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    if (!stopRequested_) running_ = true;
  }
  loader_ = std::thread([this] { CfgDownloadThreadProc(&cfgItem_); });
  WriteLog("Download_BeginDownload : Download link id(%d) thread(%d).\n", cfgItem_.id, static_cast<int>(number));
  return kS_OK;
}

size_t DownloaderCurl::CfgWriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* item = static_cast<DownloadItem*>(user);
  if (item == nullptr || item->owner == nullptr || item->owner->cfgFile_ == nullptr) return 0;
  const size_t wrote = std::fwrite(data, 1, size * count, item->owner->cfgFile_);
  std::fflush(item->owner->cfgFile_);  // on disk as it arrives
  item->current = item->current + static_cast<int64_t>(wrote);
  return wrote;
}

void DownloaderCurl::CfgDownloadThreadProc(DownloadItem* item) {
  if (item == nullptr) {
    WriteLog("Download_Thread_Download_Cfg Error : pItem == NULL.\n");
    return;
  }
  bool fetched = false;
  for (int attempt = 0; attempt < 3 && !stopRequested_; ++attempt) {
    // Every attempt writes the manifest afresh.
    if (cfgFile_ == nullptr) cfgFile_ = CreateManifestCopy(cfgPath_);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) break;
    item->transfer = curl;
    item->current = 0;
    curl_easy_setopt(curl, CURLOPT_URL, cfgUrl_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CfgWriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, item);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an error page is no manifest
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, tuning_.lowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, tuning_.lowSpeedTimeS);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, tuning_.transferTimeoutS);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Downloader");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      ApplyProxy(curl, proxy_);
    }
    item->status = E_Status_Runing;
    const CURLcode result = curl_easy_perform(curl);
    item->curlResult = result;
    item->finishTick = platform::GetTickCount();
    item->status.compare_exchange(E_Status_Runing, result == CURLE_OK ? E_Status_Succeed : E_Status_Fail);
    curl_easy_cleanup(curl);
    item->transfer = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
      auto found = items_.find(item->id);
      if (found != items_.end() && found->second.url == item->url) found->second = *item;
    }
    fetched = result == CURLE_OK;
    if (OnCfgDownloaded(item) == 0) {
      WriteLog("Download_Thread_Download_Cfg : succeed.\n");
      return;
    }
    WriteLog("Download_Thread_Download_Cfg : failed.\n");
  }
  WriteLog("Download_Thread_Download_Cfg : error.\n");
  if (cfgFile_ != nullptr) {
    std::fclose(cfgFile_);
    cfgFile_ = nullptr;
  }
  if (stopRequested_ || ended_) return;
  // One end after the last attempt: a manifest that never arrived is error 3; one that
  // arrived but did not load keeps its loading error.
  EndDownload(state_ == kStateNeedUpdate ? kStateNeedUpdate : kStateFailed, fetched ? -1 : ConfigDownloadError,
              kEventFailed, 0, 0);
}

int DownloaderCurl::OnCfgDownloaded(DownloadItem* item) {
  if (item == nullptr || cfgFile_ == nullptr) return kE_POINTER;
  std::fclose(cfgFile_);
  cfgFile_ = nullptr;
  // A transfer that failed left no whole manifest to load; the next attempt follows, so the
  // download stays as it is.
  if (item->status != E_Status_Succeed) return kE_FAIL;
  Reset(true);
  if (!platform::IsRegularFile(cfgPath_)) return kE_FAIL;
  return LoadManifestFile(AnsiToWide(cfgPath_.c_str()), localPath_);
}

// ---- probing ----

int DownloaderCurl::CheckDownload(DownloadCfg* cfg) {
  ProxyCfg proxy;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    proxy = proxy_;
    urls_.clear();
    allUrls_.clear();
  }
  const MirrorProbes probes = probesSet_ ? probes_ : MakeCurlProbes(tuning_, proxy);
  usingBackup_ = false;
  std::vector<UrlCfg> all;
  std::vector<UrlCfg> candidates;
  int backupSlot = -1;
  const std::string label = GetBackupLabel();

  for (int i = 0; i < kUrlSlots && !stopRequested_; ++i) {
    UrlCfg& e = cfg->urls[i];
    if (!e.valid) {
      all.push_back(e);
      continue;
    }
    if (IsBackupUrl(e.url) && backupSlot < 0) {
      const int64_t size = probes.remoteSize(e.url);
      e.valid = size == cfg->fileSize;
      e.expectedSize = cfg->fileSize;
      e.remoteSize = size;
      if (e.valid) backupSlot = i;
      e.domain = label;
      all.push_back(e);
      continue;
    }
    const bool answered = PingHost(e.url, &e.ping, probes);
    WriteLog("Download_CheckPing: ID(%d), Invalid(%s), time(%d).\n", i, answered ? "true" : "false",
             static_cast<int>(e.ping));
    e.pingAnswered = answered;
    e.domain = GetHostFromUrl(e.url);
    if (!answered) {
      e.valid = false;
      all.push_back(e);
      continue;
    }
    const int64_t size = probes.remoteSize(e.url);
    e.valid = size == cfg->fileSize;
    e.expectedSize = cfg->fileSize;
    e.remoteSize = size;
    if (e.valid && !IsBackupUrl(e.url)) {
      e.networkNotFull = GetNetworkNotFull(e.url, probes);
      candidates.push_back(e);
    }
    all.push_back(e);
    WriteLog("Download_CheckDownload: ID(%d), FileSizeConsistent(%s) NetworkNotFull(%s).\n", i,
             e.valid ? "true" : "false", e.networkNotFull ? "true" : "false");
  }

  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const UrlCfg& a, const UrlCfg& b) { return a.ping < b.ping; });
  std::vector<UrlCfg> used;
  for (const UrlCfg& c : candidates) {
    if (c.networkNotFull) used.push_back(c);
  }
  if (used.empty()) {
    WriteLog("Download_CheckDownload: Warring, m_vecUrlCfg.size() <= 0.\n");
    WriteLog("Download_CheckDownload: Using Backup now.\n");
    if (backupSlot >= 0) {
      used.push_back(cfg->urls[backupSlot]);
      cfg->rangesPerMirror = 5;
    } else {
      WriteLog("Download_CheckDownload: ERROR : con't find Backup now.\n");
    }
  } else if (used.size() <= 2) {
    WriteLog("Download_CheckDownload: Warring, m_vecUrlCfg.size() <= 2.\n");
    if (backupSlot >= 0) {
      used.push_back(cfg->urls[backupSlot]);
      WriteLog("Download_CheckDownload: Add Backup now.\n");
    } else {
      WriteLog("Download_CheckDownload: Add Backup fail.\n");
    }
  }
  if (used.size() > 5) used.resize(5);
  std::lock_guard<std::mutex> lock(infoMutex_);
  if (backupSlot >= 0) backup_ = cfg->urls[backupSlot];
  urls_ = used;
  allUrls_ = all;
  return urls_.empty() ? kE_FAIL : kS_OK;
}

// ---- ranges ----

int DownloaderCurl::BeginDownload(DownloadCfg* cfg) {
  if (cfg == nullptr) return kE_POINTER;
  cfg_ = *cfg;
  total_ = cfg_.fileSize;
  const int probed = CheckDownload(&cfg_);
  if (stopRequested_) return kE_ABORT;  // a stop changes no state
  if (probed != kS_OK) {
    WriteLog("Error : BeginDownload (CheckDownload(siItem) != S_OK).\n");
    state_ = kStateFailed;
    errorCode_ = DownloadCheckUrlError;
    return kE_FAIL;
  }
  CloseFile();
  total_ = 0;
  written_ = 0;
  total_ = cfg_.fileSize;
  const bool opened = CreateTarget(cfg_.path, cfg_.fileSize);
  if (opened) {
    {
      std::lock_guard<std::mutex> lock(infoMutex_);
      targetPath_ = cfg_.path;
    }
    targetIncomplete_ = true;
    // A stop that came while the file was being made finds nothing to remove: remove it here.
    if (stopRequested_) {
      CloseFile();
      RemoveIncompleteTarget();
      return kE_ABORT;
    }
  }
  WriteLog("Download_BeginDownload : OpenFile(%d), Mutex(%d), File(%s).\n", file_.Descriptor(), 1,
           cfg_.path.c_str());
  if (!opened) {
    // Nothing could be stored: the download cannot succeed.
    state_ = kStateFailed;
    errorCode_ = DownloadExeError;
    return kE_FAIL;
  }
  return InitDownload();
}

int DownloaderCurl::InitDownload() {
  std::vector<UrlCfg> mirrors;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    mirrors = urls_;
  }
  const int m = static_cast<int>(mirrors.size());
  if (m < 1) {
    errorCode_ = DownloadUrlCountError;
    return kE_INVALIDARG;
  }
  if (stopRequested_) return kE_ABORT;
  JoinWorkers();  // threads of an earlier download point into the map about to be cleared
  const int64_t total = cfg_.fileSize;
  total_ = total;
  written_ = 0;
  const int r = cfg_.rangesPerMirror >= 1 && cfg_.rangesPerMirror <= 10 ? cfg_.rangesPerMirror : 2;
  const int n = m * r;
  plannedItems_ = n;
  const uint32_t now = platform::GetTickCount();
  std::vector<DownloadItem*> toStart;
  {
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    items_.clear();
    histories_.clear();
    if (stopRequested_) return kE_ABORT;
    BeforeRunning();
    running_ = true;
    std::vector<std::string> urls;
    for (const UrlCfg& mirror : mirrors) urls.push_back(mirror.url);
    if (backup_.valid) urls.push_back(backup_.url);
    ResetMirrorHealth(urls);
    clockFrom_ = now;
    clockStopped_ = false;
    clockLogged_ = false;
    lastRound_ = false;
    lastRefusedId_ = -1;
    lastRefusalStatus_ = 0;
    const MirrorChoice choice = Choice(now);
    const int64_t chunk = total / n;
    for (int i = 0; i < n; ++i) {
      const int64_t start = i * chunk;
      const int64_t end = i == n - 1 ? total - 1 : start + chunk - 1;
      if (end < start) continue;  // a file smaller than the range count leaves empty ranges
      DownloadItem& item = items_[static_cast<int>(items_.size())];
      item.id = static_cast<int>(items_.size()) - 1;
      item.url = choice.FirstRange(i).url;
      item.start = start;
      item.current = start;
      item.end = end;
      item.owner = this;
      item.lastDataTick = now;
      item.startTick = now;
      toStart.push_back(&item);
    }
    for (DownloadItem* item : toStart) BeginDownloadItem(item);
  }
  StartThread([this] {
    WriteLog("Download_Dispatch Begining.\n");
    Dispatch();
    WriteLog("Download_Dispatch Endding.\n");
  });
  WriteLog("Download_InitDownload : start download dispatch, thread(%d).\n", 0);
  return kS_OK;
}

int DownloaderCurl::BeginDownloadItem(DownloadItem* item) {
  if (item == nullptr) return kE_POINTER;
  if (stopRequested_) {
    item->status = E_Status_StopByDispatch;
    return kE_ABORT;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    item->status = E_Status_Fail;
    return kE_FAIL;
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->item = item;
  transfer->mirror = HealthOf(item->url);
  transfer->curl = curl;
  transfer->requestStart = item->current;
  transfer->wholeFile = item->current == 0 && item->end >= total_ - 1;
  item->curlResult = 0;
  item->owner = this;
  item->status = E_Status_Runing;
  item->transfer = curl;

  curl_easy_setopt(curl, CURLOPT_URL, item->url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ItemWriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer.get());
  // An error status is reported as one (libcurl's HTTP error), as for the manifest, and its
  // page never reaches the write.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ItemHeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ItemProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, transfer.get());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, tuning_.lowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, tuning_.lowSpeedTimeS);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, tuning_.transferTimeoutS);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, tuning_.receiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Downloader");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  if (item->current >= 0 && item->end <= cfg_.fileSize) {
    const std::string range = std::to_string(item->current.load()) + "-" + std::to_string(item->end.load());
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    ApplyProxy(curl, proxy_);
  }
  const uint32_t number = ++threadCounter_;
  item->thread = number;
  Transfer* raw = transfer.release();
  StartThread([this, item, raw] { RunItem(item, std::unique_ptr<Transfer>(raw)); });
  WriteLog("Download_BeginDownloadItem : id(%d) thread(%d).\n", item->id, static_cast<int>(number));
  return kS_OK;
}

void DownloaderCurl::RunItem(DownloadItem* item, std::unique_ptr<Transfer> transfer) {
  CURLcode result = curl_easy_perform(transfer->curl);
  // A reply that ended with bytes of the range still missing is no success.
  if (result == CURLE_OK && item->current <= item->end) result = CURLE_PARTIAL_FILE;
  // A reply that does not fit the range ended at its first write: the range was not served as
  // asked, which libcurl reports as a range error.
  if ((transfer->refused || transfer->notRanged) && result == CURLE_WRITE_ERROR) result = CURLE_RANGE_ERROR;
  item->curlResult = result;
  item->finishTick = platform::GetTickCount();
  const bool failed = item->status.compare_exchange(E_Status_Runing, result == CURLE_OK ? E_Status_Succeed : E_Status_Fail) &&
                      result != CURLE_OK;
  // A range that failed with bytes left marks its mirror; one cut at a lowered end does not, nor
  // one that failed because the file refused its bytes or the download had ended. A reply that
  // says the file or the range is not there takes the mirror out; any other failure may pass,
  // a 200 to the range included.
  if (failed && item->current <= item->end && transfer->mirror != nullptr && !transfer->storeFailed && running_) {
    long code = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &code);
    if (transfer->refused || code == 404 || code == 410 || code == 416) {
      lastRefusalStatus_ = code;
      lastRefusedId_ = item->id;
      if (!transfer->mirror->out.exchange(true)) {
        WriteLog("Download_Mirror : %s refused the range at %lld with %ld, it takes no more work, ID(%d).\n",
                 GetHostFromUrl(item->url).c_str(), static_cast<long long>(transfer->requestStart), code, item->id);
      }
    }
    transfer->mirror->failed = true;
  }
  curl_easy_cleanup(transfer->curl);
  item->transfer = nullptr;
  CheckFinish(item);
  if (transfer->storeFailed && !stopRequested_) {
    // The mirrors are not at fault: none is marked, blamed or replaced by the backup.
    WriteLog("Download_Internal : the target file refused data, ID(%d).\n", item->id);
    curlError_ = static_cast<int32_t>(result);
    EndDownload(kStateFailed, repaired_ ? RepairFailError : DispatchFailError, kEventFailed, written_, total_);
  }
  if (result == CURLE_OK || item->status == E_Status_StopByDispatch) {
    WriteLog("Download_Internal Finish (%d).\n", item->id);
  } else {
    WriteLog("Download_Internal ERROR ID(%d), Result(%d).\n", item->id, static_cast<int>(result));
  }
}

size_t DownloaderCurl::ItemHeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (StartsWithNoCase(data, n, "http/")) {
    transfer->rangeStart = -1;  // a new reply (after a redirect or an interim status)
  } else if (StartsWithNoCase(data, n, "content-range:")) {
    std::string value(data + 14, n - 14);
    const size_t bytes = value.find("bytes");
    if (bytes != std::string::npos) {
      size_t pos = value.find_first_of("0123456789", bytes + 5);
      const size_t dash = value.find('-', bytes + 5);
      if (pos != std::string::npos && dash != std::string::npos && pos < dash) {
        try {
          transfer->rangeStart = std::stoll(value.substr(pos, dash - pos));
        } catch (...) {
          transfer->rangeStart = -1;
        }
      }
    }
  }
  return n;
}

size_t DownloaderCurl::ItemWriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer == nullptr || transfer->item == nullptr) return 0;
  DownloadItem* item = transfer->item;
  DownloaderCurl* owner = item->owner;
  if (!transfer->checked) {
    // Only the bytes asked for may land in the file: a partial reply must start where the
    // range stands; a whole-file reply fits only a range that is the whole file, and only when
    // it says it carries as many bytes as the file has (a login page never lands in the file).
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const bool fits = (status == 206 && transfer->rangeStart == transfer->requestStart) ||
                      (status == 200 && transfer->wholeFile && length == owner->total_);
    if (!fits) {
      WriteLog("Download_ItemWrite : reply %ld does not fit range at %lld, ID(%d).\n", status,
               static_cast<long long>(transfer->requestStart), item->id);
      // Bytes from elsewhere in the file: the mirror will never serve this range as asked. A 200
      // says nothing about the mirror's file: a captive portal or a proxy between answered, and
      // that may pass.
      transfer->refused = status == 206;
      transfer->notRanged = status == 200;
      return 0;
    }
    transfer->checked = true;
  }
  const int64_t offered = static_cast<int64_t>(size * count);
  const int64_t current = item->current;
  const int64_t end = item->end;
  int64_t n = offered;
  if (current + n > end + 1) n = end + 1 - current;
  if (n <= 0) return 0;  // the range's end moved below this block: nothing to write
  const size_t wrote = owner->WriteData(data, static_cast<size_t>(n), current, &transfer->storeFailed);
  item->current = current + static_cast<int64_t>(wrote);
  const uint32_t now = platform::GetTickCount();
  const DownloadTuning& tuning = owner->tuning_;
  const int64_t windowS = std::max<long>(1, tuning.lowSpeedTimeS);
  if (wrote > 0 && transfer->Delivers(now, static_cast<int64_t>(wrote), std::max<int64_t>(1, tuning.lowSpeedLimit * windowS),
                                      static_cast<uint32_t>(windowS * 1000))) {
    owner->NoteDelivery(transfer->mirror, *item, now);
  }
  const uint32_t last = item->lastDataTick;
  if (now != last) {
    item->speed = static_cast<uint32_t>(static_cast<uint64_t>(wrote) * 1000 / (now - last));
    item->lastDataTick = now;
  }
  return wrote;
}

int DownloaderCurl::ItemProgressCallback(void* user, long long, long long, long long, long long) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer == nullptr || transfer->item == nullptr) return 0;
  const int32_t status = transfer->item->status;
  if (status == E_Status_StopByDispatch || status == E_Status_Fail) return 1;
  return transfer->item->owner->stopRequested_ ? 1 : 0;
}

size_t DownloaderCurl::WriteTargetAt(const char* data, size_t n, int64_t offset) {
  return file_.WritePartAt(data, n, offset);
}

size_t DownloaderCurl::WriteData(const char* data, size_t n, int64_t offset, bool* storeFailed) {
  std::shared_lock<std::shared_mutex> lock(fileLock_);
  if (!running_) return 0;
  const bool open = file_.IsOpen() && data != nullptr;
  const size_t count = open ? WriteTargetAt(data, n, offset) : 0;
  if (open && count < n) {
    // The file system refused the bytes (a full disk): every other range would meet the same,
    // so nothing more is written or restarted; the failing transfer ends the download.
    if (storeFailed != nullptr) *storeFailed = true;
    running_ = false;
  }
  std::lock_guard<std::mutex> progress(progressMutex_);
  const int64_t total = total_;
  int64_t written = written_ + static_cast<int64_t>(count);
  if (written > total) written = total;
  written_ = written;
  Notify(kEventWritten, written, total);
  return count;
}

// ---- dispatcher ----

MirrorChoice DownloaderCurl::Choice(uint32_t now) const {
  std::vector<MirrorState> mirrors;
  const auto add = [&mirrors](const std::string& url) -> MirrorState& {
    for (MirrorState& mirror : mirrors) {
      if (mirror.url == url) return mirror;
    }
    mirrors.emplace_back();
    mirrors.back().url = url;
    return mirrors.back();
  };
  {
    // The plan and the backup, chosen together under this lock. Each entry of the plan stays
    // one, so the first ranges go round it as listed.
    std::lock_guard<std::mutex> lock(infoMutex_);
    for (const UrlCfg& used : urls_) {
      mirrors.emplace_back();
      mirrors.back().url = used.url;
      mirrors.back().used = true;
    }
    if (backup_.valid) add(backup_.url).backup = true;
  }
  for (const auto& [id, item] : items_) {
    MirrorState& mirror = add(item.url);
    const int32_t status = item.status;
    // Speeds of ranges that failed say nothing about the mirror now.
    if (status != E_Status_Runing && status != E_Status_StopByDispatch && status != E_Status_Succeed) continue;
    const uint32_t speed = item.speed;
    if (speed > mirror.speed) {
      mirror.speed = speed;
      mirror.speedRange = id;
    }
  }
  // In an outage no pause lasts longer than the retry pause's maximum, however long it grew
  // while others delivered: a mirror that comes back is found within seconds.
  const bool outage = Silence(now) >= tuning_.dispatchPeriodMs;
  const uint32_t most = std::max(tuning_.retryPauseMaxMs, tuning_.retryPauseMs);
  for (MirrorState& mirror : mirrors) {
    const MirrorHealth* health = HealthOf(mirror.url);
    if (health == nullptr) continue;
    mirror.failed = health->failed;
    mirror.out = health->out;
    const uint32_t pause = outage ? std::min(health->restMs.load(), most) : health->restMs.load();
    mirror.resting = health->nextPauseMs != 0 && static_cast<int32_t>(health->restFrom + pause - now) > 0;
    mirror.lastTryDue = lastRound_ && health->lastTryDue;
    if (health->delivered) {
      const int32_t ago = static_cast<int32_t>(now - health->lastDelivery);
      mirror.deliveredAgoMs = ago > 0 ? ago : 0;
    }
  }
  return MirrorChoice(std::move(mirrors), tuning_, lastRound_);
}

RangeHistory DownloaderCurl::HistoryOf(int id) const {
  auto found = histories_.find(id);
  return found == histories_.end() ? RangeHistory() : found->second;
}

void DownloaderCurl::Take(const Placement& to, const std::string& leaving) {
  if (to.switchReason >= 0) AddSwitch(GetHostFromUrl(leaving), to.switchReason);
  if (to.backup || IsBackupUrl(to.url)) usingBackup_ = true;
}

void DownloaderCurl::ResetMirrorHealth(const std::vector<std::string>& urls) {
  mirrorHealth_.clear();
  for (const std::string& url : urls) mirrorHealth_.emplace(url, std::make_unique<MirrorHealth>());
}

DownloaderCurl::MirrorHealth* DownloaderCurl::HealthOf(const std::string& url) const {
  auto found = mirrorHealth_.find(url);
  return found == mirrorHealth_.end() ? nullptr : found->second.get();
}

void DownloaderCurl::NoteDelivery(MirrorHealth* health, const DownloadItem& item, uint32_t now) {
  // Every block lands here: plain loads first, a store only when something changes.
  if (clockFrom_.load(std::memory_order_relaxed) != now) clockFrom_ = now;
  bool back = clockLogged_.load(std::memory_order_relaxed) && clockLogged_.exchange(false);
  if (health != nullptr) {
    if (health->lastDelivery.load(std::memory_order_relaxed) != now) health->lastDelivery = now;
    if (!health->delivered.load(std::memory_order_relaxed)) health->delivered = true;
    if (health->nextPauseMs.load(std::memory_order_relaxed) != 0) health->nextPauseMs = 0;
    if (health->failed.load(std::memory_order_relaxed) && health->failed.exchange(false)) back = true;
  }
  if (back) WriteLog("Download_Outage : %s delivers again, ID(%d).\n", GetHostFromUrl(item.url).c_str(), item.id);
}

void DownloaderCurl::NoteDelivery(const std::string& url) {
  DownloadItem item;
  item.url = url;
  NoteDelivery(HealthOf(url), item, platform::GetTickCount());
}

void DownloaderCurl::StartRest(const std::string& url, uint32_t now) {
  MirrorHealth* health = HealthOf(url);
  if (health == nullptr) return;
  // While others deliver, a mirror whose tries keep failing costs a try ever more seldom; in an
  // outage every mirror is tried every few seconds.
  constexpr uint32_t kLongestPauseMs = 1u << 30;  // keeps the doubling within the tick's range
  const bool outage = Silence(now) >= tuning_.dispatchPeriodMs;
  const uint32_t most = outage ? std::max(tuning_.retryPauseMaxMs, tuning_.retryPauseMs) : kLongestPauseMs;
  const uint32_t pause =
      std::max<uint32_t>(1, std::min(health->nextPauseMs != 0 ? health->nextPauseMs.load() : tuning_.retryPauseMs, most));
  health->restFrom = now;
  health->restMs = pause;
  health->nextPauseMs = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pause} * 2, most));
}

void DownloaderCurl::Placed(const Placement& to, uint32_t now) {
  if (to.retry) StartRest(to.url, now);
  if (!lastRound_) return;
  if (MirrorHealth* health = HealthOf(to.url)) health->lastTryDue = false;
}

uint32_t DownloaderCurl::Silence(uint32_t now) const {
  // A delivery on another thread may have stamped a later tick than now.
  const int32_t since = static_cast<int32_t>((clockStopped_ ? clockStoppedAt_ : now) - clockFrom_);
  return since > 0 ? static_cast<uint32_t>(since) : 0;
}

void DownloaderCurl::StopClock(uint32_t now) {
  if (clockStopped_) return;
  clockStopped_ = true;
  clockStoppedAt_ = now;
}

void DownloaderCurl::ResumeClock(uint32_t now) {
  if (!clockStopped_) return;
  clockStopped_ = false;
  // The clock goes on from where it stopped: only a delivery starts it again.
  clockFrom_ += now - clockStoppedAt_;
}

int DownloaderCurl::CountRunningItems() const {
  int n = 0;
  for (const auto& [id, item] : items_) n += item.status == E_Status_Runing;
  return n;
}

int DownloaderCurl::FindLargestRunningItem() const {
  int found = -1;
  int64_t most = 0;
  for (const auto& [id, item] : items_) {
    if (item.status != E_Status_Runing) continue;
    const int64_t left = item.end - item.current;
    if (left > most) {
      most = left;
      found = id;
    }
  }
  return found;
}

bool DownloaderCurl::HasOutstandingWork() const {
  if (!pendingRepairs_.empty()) return true;
  for (const auto& [id, item] : items_) {
    if (item.transfer.load() != nullptr || item.status == E_Status_Runing) return true;
    if (item.status == E_Status_Fail && item.current <= item.end) return true;  // awaits a restart
  }
  return false;
}

DownloadItem& DownloaderCurl::AddItem(const DownloadItem& from, const std::string& url, int64_t start,
                                      int64_t end, uint32_t now) {
  const int id = static_cast<int>(items_.size());
  DownloadItem& item = items_[id];
  item = from;
  item.id = id;
  item.url = url;
  item.transfer = nullptr;
  item.curlResult = 0;
  item.start = start;
  item.current = start;
  item.end = end;
  item.speed = 0;
  item.lastDataTick = now;
  item.startTick = now;
  item.finishTick = 0;
  item.status = E_Status_Runing;
  item.owner = this;
  return item;
}

bool DownloaderCurl::PauseBeforeStart(std::unique_lock<std::recursive_mutex>& lock, DownloadItem& added) {
  lock.unlock();
  SleepMs(tuning_.restartPauseMs);
  lock.lock();
  // The pause let go of the lock: a stop or an end that came meanwhile has the last word, so
  // no status it set is overwritten and nothing starts after it.
  if (running_) return true;
  added.status = E_Status_StopByDispatch;
  return false;
}

const DownloadItem* DownloaderCurl::RangeToReport() const {
  const DownloadItem* running = nullptr;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    const int32_t status = it->second.status;
    if (status == E_Status_Fail || status == E_Status_Replaced) return &it->second;
    if (running == nullptr && status == E_Status_Runing) running = &it->second;
  }
  return running;
}

void DownloaderCurl::EndForWantOfMirrors(const DownloadItem& item) {
  WriteLog("Download_Dispatch : download error fail , ID(%d).\n", item.id);
  running_ = false;
  const size_t scheme = item.url.find("http://");
  const size_t path = scheme == std::string::npos ? std::string::npos : item.url.find("/download/", scheme + 7);
  if (path != std::string::npos) {
    WriteLog("Download_Dispatch link :(%s).\n", item.url.substr(scheme + 7, path - scheme - 7).c_str());
  }
  errorCode_ = repaired_ ? RepairFailError : DispatchFailError;
  curlError_ = item.curlResult.load();
  std::lock_guard<std::mutex> info(infoMutex_);
  lastFailLink_ = item.url;
}

void DownloaderCurl::StartLastRound(uint32_t now) {
  lastRound_ = true;
  lastRoundFrom_ = now;
  for (const auto& [url, health] : mirrorHealth_) {
    // A transfer that runs there now is its try: a request that waits may yet be answered.
    bool trying = false;
    for (const auto& [id, item] : items_) trying = trying || (item.url == url && item.status == E_Status_Runing);
    health->lastTryDue = !health->out && !trying;
  }
}

bool DownloaderCurl::LastRoundOver(uint32_t now) const {
  // A try is judged as a transfer's delivery is: over one low-speed time.
  const int32_t judgeMs = static_cast<int32_t>(std::max<long>(1, tuning_.lowSpeedTimeS) * 1000);
  for (const auto& [id, item] : items_) {
    if (item.status != E_Status_Runing) continue;
    const uint32_t started = item.startTick;
    const uint32_t from = static_cast<int32_t>(started - lastRoundFrom_) > 0 ? started : lastRoundFrom_;
    if (static_cast<int32_t>(now - from) < judgeMs) return false;
  }
  // A mirror still without its try waits for work to come free, up to that time.
  if (static_cast<int32_t>(now - lastRoundFrom_) >= judgeMs) return true;
  for (const auto& [url, health] : mirrorHealth_) {
    if (health->lastTryDue && !health->out) return false;
  }
  return true;
}

bool DownloaderCurl::DispatchPass() {
  std::unique_lock<std::recursive_mutex> lock(itemsMutex_);
  {
    // The outage clock runs while work waits for mirrors: a check between the last range and
    // its repairs is no outage, and stops it.
    const uint32_t now = platform::GetTickCount();
    const uint32_t silent = Silence(now);
    const bool waiting = HasOutstandingWork();
    if (!waiting || silent < tuning_.outageLimitMs) lastRound_ = false;
    if (waiting && silent >= tuning_.dispatchPeriodMs) {
      if (!clockLogged_.exchange(true)) {
        WriteLog("Download_Outage : the clock started, nothing written for %u ms; the download ends after %u ms "
                 "without data.\n", silent, tuning_.outageLimitMs);
      }
      if (silent >= tuning_.outageLimitMs && !lastRound_) {
        // Before the end, every mirror is tried once more: one back since its latest try, or
        // one whose pause outlasts the limit, must not be given up unasked.
        StartLastRound(now);
        WriteLog("Download_Outage : nothing written for %u ms; every mirror that is not out gets one last try.\n",
                 silent);
      } else if (lastRound_ && LastRoundOver(now)) {
        WriteLog("Download_Outage : nothing written for %u ms, the last tries brought nothing; the download "
                 "ends.\n", silent);
        if (const DownloadItem* report = RangeToReport()) EndForWantOfMirrors(*report);
        else running_ = false;
        return false;
      }
    }
  }
  const int count0 = static_cast<int>(items_.size());
  for (int id = 0; id < count0 && running_; ++id) {
    auto found = items_.find(id);
    if (found == items_.end()) continue;
    DownloadItem& item = found->second;
    const uint32_t now = platform::GetTickCount();
    const int32_t status = item.status;
    if (status == E_Status_Fail) {
      if (item.current >= item.end + 1) {
        item.status = E_Status_StopByDispatch;
        continue;
      }
      const RangeHistory history = HistoryOf(id);
      const Placement to = Choice(now).FailedRange(item.url, history);
      if (to.verdict == Placement::kLeave) continue;
      if (to.verdict == Placement::kNowhere) {
        // The end reports the latest refusal, not a range that was merely cut at that moment.
        auto refused = items_.find(lastRefusedId_);
        const DownloadItem& report = refused != items_.end() ? refused->second : item;
        WriteLog("Download_Outage : every mirror refused the file, the latest with HTTP %ld, ID(%d); the download "
                 "ends.\n", lastRefusalStatus_.load(), report.id);
        EndForWantOfMirrors(report);
        return false;
      }
      Take(to, item.url);
      Placed(to, now);
      DownloadItem& added = AddItem(item, to.url, item.current, item.end, now);
      WriteLog("Download_Dispatch : failed range ID(%d) of %s from %lld goes to %s%s, ID(%d).\n", item.id,
               GetHostFromUrl(item.url).c_str(), static_cast<long long>(added.start), GetHostFromUrl(to.url).c_str(),
               to.retry ? " as a try" : "", added.id);
      if (!history.avoid.empty()) histories_[added.id] = history;  // repair work stays repair work
      if (!PauseBeforeStart(lock, added)) return true;
      item.status = E_Status_Replaced;
      BeginDownloadItem(&added);
    } else if (status == E_Status_Runing) {
      // A range that holds all its bytes and whose transfer has not ended yet is not stalled:
      // a range moved from there would ask for nothing, which a mirror rightly refuses.
      if (item.current > item.end) continue;
      const int64_t total = total_;
      const double share = total != 0 ? static_cast<double>(written_.load()) / static_cast<double>(total) : 0.0;
      const uint32_t silent = static_cast<uint32_t>(now - item.lastDataTick);
      const Placement to = Choice(now).StalledRange(item.url, silent, share, HistoryOf(id));
      if (to.verdict != Placement::kGo) continue;
      Take(to, item.url);
      Placed(to, now);
      // The mirror left takes new work only as a try until it delivers again, as after a failure.
      if (MirrorHealth* left = HealthOf(item.url)) left->failed = true;
      const int64_t current = item.current;
      DownloadItem& added = AddItem(item, to.url, current, item.end, now);
      auto history = histories_.find(id);
      if (history != histories_.end()) histories_[added.id] = history->second;  // the same work moves
      item.end = current;
      if (!PauseBeforeStart(lock, added)) return true;
      item.status = E_Status_StopByDispatch;
      BeginDownloadItem(&added);
    } else if (status == E_Status_Succeed) {
      if (CountRunningItems() >= plannedItems_) continue;
      const int k = FindLargestRunningItem();
      if (k < 0) continue;
      DownloadItem& big = items_[k];
      const int64_t current = big.current;
      const RangeHistory bigHistory = HistoryOf(k);
      const Placement to = Choice(now).SplitRange(big.url, big.end - current, item.url, bigHistory,
                                                  CountRunningItems() <= 1);
      if (to.verdict != Placement::kGo) continue;
      Take(to, item.url);
      SplitTo(big, current, to, bigHistory, now);
    }
  }
  if (running_) SplitForTries(platform::GetTickCount());
  return true;
}

void DownloaderCurl::SplitForTries(uint32_t now) {
  // In an outage, failed work is tried on the mirrors in turn already.
  if (Silence(now) >= tuning_.dispatchPeriodMs) return;
  for (;;) {
    const int k = FindLargestRunningItem();
    if (k < 0) return;
    DownloadItem& big = items_[k];
    const int64_t current = big.current;
    const RangeHistory history = HistoryOf(k);
    const Placement to = Choice(now).ProbeHalf(big.url, big.end - current, history, CountRunningItems() <= 1);
    if (to.verdict != Placement::kGo) return;
    Take(to, big.url);
    SplitTo(big, current, to, history, now);
  }
}

void DownloaderCurl::SplitTo(DownloadItem& big, int64_t current, const Placement& to, const RangeHistory& history,
                             uint32_t now) {
  Placed(to, now);
  const int64_t half = (big.end - current) / 2;
  const int64_t bigEnd = big.end;
  DownloadItem& added = AddItem(big, to.url, current + half, bigEnd, now);
  WriteLog("Download_Dispatch : the upper half of ID(%d) from %lld goes to %s%s, ID(%d).\n", big.id,
           static_cast<long long>(added.start), GetHostFromUrl(to.url).c_str(), to.retry ? " as a try" : "", added.id);
  if (!history.avoid.empty()) histories_[added.id].avoid = history.avoid;  // repair work stays repair work
  BeginDownloadItem(&added);
  big.end = bigEnd - half;
}

void DownloaderCurl::Dispatch() {
  bool failed = false;
  while (running_) {
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      wakeCv_.wait_for(lock, std::chrono::milliseconds(tuning_.dispatchPeriodMs),
                       [this] { return !running_.load(); });
    }
    ReapFinishedThreads();
    if (!running_) break;
    if (!DispatchPass()) {
      failed = true;
      break;
    }
  }
  if (stopRequested_ || state_ == kStateFinished || ended_) return;
  if (!failed) return;
  // Ended for want of mirrors: the file may still verify from what the ranges wrote.
  std::lock_guard<std::mutex> finish(finishMutex_);
  if (ended_) return;
  if (CheckHash(false, nullptr) == 1) {
    CloseFile();
    EndDownload(kStateFinished, -1, kEventFinished, written_, total_);
  } else {
    WriteLog("Download_Dispatch : CheckHash download failed.\n");
    FailAfterCheck();
  }
}

// ---- completion, hash check and repair ----

void DownloaderCurl::CheckFinish(DownloadItem* item) {
  WriteLog("Download_CheckFinish.\n");
  std::lock_guard<std::mutex> finish(finishMutex_);
  Notify(kEventPieceEnded, item->id, item->id);
  {
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    if (running_) StartPendingRepairs();
    if (HasOutstandingWork()) {
      for (const auto& [id, other] : items_) {
        if (other.transfer.load() != nullptr) {
          WriteLog("Download_CheckFinish : continue. now wait (%d).\n", id);
          break;
        }
      }
      return;
    }
    // The check that follows is no outage: no work waits for a mirror.
    StopClock(platform::GetTickCount());
  }
  if (!running_ || ended_) return;
  bool repairing = false;
  if (CheckHash(true, &repairing) == 1) {
    WriteLog("Download_CheckFinish : Finish download.\n");
    CloseFile();
    EndDownload(kStateFinished, -1, kEventFinished, written_, total_);
  } else if (!repairing) {
    // Nothing is left that could mend the file: end here rather than leave the caller waiting.
    FailAfterCheck();
  }
}

int DownloaderCurl::CheckHash(bool allowRepair, bool* repairing) {
  if (repairing != nullptr) *repairing = false;
  platform::NativeFile file;
  if (!OpenTargetForReading(cfg_.path, &file)) return 0;
  const int64_t size = file.Size();
  std::string md5;
  if (!WholeFileMd5(file, &md5)) return 0;
  if (md5 == cfg_.fileMd5) return 1;

  std::vector<unsigned char> buffer(static_cast<size_t>(kBlockSize));
  const int64_t blocks = (size + kBlockSize - 1) / kBlockSize;
  if (blocks != static_cast<int64_t>(cfg_.blockMd5s.size())) return 0;
  std::vector<int64_t> bad;
  for (int64_t i = 0; i < blocks; ++i) {
    const int64_t got = file.ReadAt(buffer.data(), buffer.size(), i * kBlockSize);
    if (got < 0) return 0;
    Md5Digest block;
    unsigned char digest[16];
    block.HashBuffer(buffer.data(), static_cast<unsigned>(got), digest);
    if (UpperHex(digest) != cfg_.blockMd5s[static_cast<size_t>(i)]) bad.push_back(i);
  }
  file.Close();
  if (bad.empty()) return 1;
  repaired_ = true;
  if (!allowRepair) return 0;
  if (repairRounds_ >= tuning_.maxRepairRounds) {
    errorCode_ = RepairFailError;
    return 0;
  }
  ++repairRounds_;
  const int64_t total = cfg_.fileSize;
  {
    std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
    for (const int64_t i : bad) {
      const int64_t start = i * kBlockSize;
      const int64_t end = i == blocks - 1 ? total - 1 : start + kBlockSize;
      // Every mirror that wrote into the block may have delivered the bad bytes.
      const int64_t blockEnd = std::min(start + kBlockSize, total);
      std::vector<std::string> avoid;
      for (const auto& [id, item] : items_) {
        if (item.start < blockEnd && item.current > start &&
            std::find(avoid.begin(), avoid.end(), item.url) == avoid.end()) {
          avoid.push_back(item.url);
        }
      }
      pendingRepairs_.push_back({start, end, std::move(avoid)});
    }
    // A repair that started will run this check again when it ends, however soon that is:
    // its transfer may be over before this line, so what still runs tells nothing.
    const int started = StartPendingRepairs();
    if (repairing != nullptr) *repairing = started > 0 || !pendingRepairs_.empty();
  }
  return 0;
}

// Starts queued block repairs while fewer transfers than planned run.
int DownloaderCurl::StartPendingRepairs() {
  int started = 0;
  while (!pendingRepairs_.empty() && running_ && CountRunningItems() < std::max(1, plannedItems_.load())) {
    const PendingRepair repair = pendingRepairs_.front();
    pendingRepairs_.pop_front();
    started += RepairBlock(repair.start, repair.end, repair.avoid) == kS_OK;
  }
  return started;
}

int DownloaderCurl::RepairData(int64_t start, int64_t end) { return RepairBlock(start, end, {}); }

int DownloaderCurl::RepairBlock(int64_t start, int64_t end, const std::vector<std::string>& avoid) {
  std::lock_guard<std::recursive_mutex> lock(itemsMutex_);
  const uint32_t now = platform::GetTickCount();
  const Placement to = Choice(now).Repair(avoid);
  if (to.verdict != Placement::kGo) {
    WriteLog("Download_RepairData : GetBestURL error, start(%d), end(%d).\n", static_cast<int>(start),
             static_cast<int>(end));
    std::lock_guard<std::mutex> info(infoMutex_);
    repairLink_.clear();
    return kE_INVALIDARG;
  }
  // No range is left by a repair: the backup's switch names the backup's own host.
  Take(to, to.url);
  Placed(to, now);
  // Work waits again: the clock goes on from where the check stopped it.
  ResumeClock(now);
  {
    std::lock_guard<std::mutex> info(infoMutex_);
    repairLink_ = to.url;
  }
  DownloadItem seed;
  DownloadItem& item = AddItem(seed, to.url, start, end, now);
  if (!avoid.empty()) histories_[item.id].avoid = avoid;
  WriteLog("Download_RepairData : GetBestURL Info, start(%d), end(%d), ID(%d).\n", static_cast<int>(start),
           static_cast<int>(end), item.id);
  return BeginDownloadItem(&item);
}
