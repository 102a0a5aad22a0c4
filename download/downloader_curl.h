// The libcurl download engine: manifest loading, mirror probing, ranged transfers on their
// own threads, the dispatcher, the hash check and the block repairs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "download/download_tuning.h"
#include "download/downloader.h"
#include "download/mirror_choice.h"
#include "download/mirror_probe.h"
#include "platform/file.h"

class IXMLParse;

class DownloaderCurl : public IDownloader {
 public:
  DownloaderCurl();
  // Stops, then joins every thread the downloader started, then closes the file.
  ~DownloaderCurl() override;

  int StartFromBuffer(const char* text, int length, std::string localPath) override;
  int StartFromUrl(std::string url, std::string localPath) override;
  int LoadConfigFile(std::wstring path, std::string localPath) override;
  int BeginDownload(DownloadCfg* cfg) override;
  // Only signals: running transfers end at their next progress call. Safe from any thread,
  // callbacks included.
  int Stop() override;
  bool IsRunning() override { return running_; }
  int SetCallback(ProgressCallback callback) override;
  int GetStatus(DownloadStatus* status) override;
  int GetState() override { return state_; }
  void SetProxy(const ProxyCfg& proxy) override;
  void SetTargetRoot(std::string folder) override;
  bool IsUsingBackup() override { return usingBackup_; }
  int GetErrorCode() override { return errorCode_; }
  std::string GetErrorName() override { return GetDownloadErrorName(errorCode_); }
  std::string GetLastFailLink() override;
  std::string GetRepairLink() override;
  int GetCurlError() override { return curlError_; }
  std::vector<UrlCfg> GetAllUrls() override;
  std::vector<UrlCfg> GetUsedUrls() override;
  double GetBackupKiB() override;
  std::vector<DomainSizeInfo> GetDomainSizes() override;
  std::vector<BackupSwitchInfo> GetBackupSwitches() override;

  virtual int OnCfgDownloaded(DownloadItem* item);
  virtual int LoadConfigBuffer(const char* text, int length);
  virtual int LoadConfig(boost::shared_ptr<IXMLParse> parser, std::string localPath);
  virtual int CheckDownload(DownloadCfg* cfg);
  virtual int InitDownload();
  virtual int BeginDownloadItem(DownloadItem* item);

  // Before a start: timing constants and the probes (the real ones by default).
  void SetTuning(const DownloadTuning& tuning) { tuning_ = tuning; }
  const DownloadTuning& Tuning() const { return tuning_; }
  void SetProbes(const MirrorProbes& probes);

 protected:
  struct Transfer;

  // Stops and joins every thread. A subclass that overrides what the threads call runs it
  // in its own destructor, so no thread calls into a part already destroyed.
  void StopAndJoin();
  // Called by InitDownload under the item lock, after it found no stop requested and before
  // it sets running; a stop waits for the lock, so the two cannot interleave.
  virtual void BeforeRunning() {}
  void Reset(bool keepStop);
  int LoadManifestFile(const std::wstring& path, const std::string& localPath);
  void Notify(int code, int64_t value1, int64_t value2);
  // Ends the download once: state, running cleared, then the event. error < 0 keeps the code.
  void EndDownload(int32_t state, int32_t error, int event, int64_t value1, int64_t value2);
  void FailAfterCheck();
  void CloseFile();
  // Stores a block at its place; *storeFailed tells when the target file itself refused bytes
  // (a full disk), which no mirror could mend.
  size_t WriteData(const char* data, size_t n, int64_t offset, bool* storeFailed);
  // The positional write into the open target file: the count stored.
  virtual size_t WriteTargetAt(const char* data, size_t n, int64_t offset);

  // One dispatcher pass; false when the download must end for want of mirrors: nothing was
  // written for the outage limit and the last tries brought nothing, or every mirror refused
  // the file.
  bool DispatchPass();
  // While others deliver, each mirror that failed and whose pause is over gets the half of the
  // largest running range as a try, when no finished range gave it work this pass; never the
  // half of the last range running, which the download's end waits on.
  void SplitForTries(uint32_t now);
  // Gives the upper half of what a running range has left (from current) to the mirror placed for it.
  void SplitTo(DownloadItem& big, int64_t current, const Placement& to, const RangeHistory& history, uint32_t now);
  // Ends the dispatcher's download for want of mirrors, reporting the range item.
  void EndForWantOfMirrors(const DownloadItem& item);
  // The clock ran out: each mirror that is not out and runs no transfer gets one last try.
  void StartLastRound(uint32_t now);
  // The last round brought nothing: no try of it is still within one low-speed time of its
  // start (or of the round's), and every mirror had its try, or the round is that old.
  bool LastRoundOver(uint32_t now) const;
  // The range an end for want of mirrors reports: the latest failed one, else the latest running.
  const DownloadItem* RangeToReport() const;
  // The pause before the range just added starts, without the item lock; false when the
  // download was stopped or ended meanwhile (the range is then marked stopped, not started).
  bool PauseBeforeStart(std::unique_lock<std::recursive_mutex>& lock, DownloadItem& added);
  void Dispatch();
  void CheckFinish(DownloadItem* item);
  // 1 when the file is verified. With allowRepair, bad blocks are queued for repair
  // (*repairing tells whether any repair started or waits).
  virtual int CheckHash(bool allowRepair, bool* repairing);
  int RepairData(int64_t start, int64_t end);
  // As RepairData, but not from the mirrors in avoid (those that wrote into the bad block)
  // while another mirror or the backup is available.
  int RepairBlock(int64_t start, int64_t end, const std::vector<std::string>& avoid);
  // The number of repairs started.
  int StartPendingRepairs();
  // The incomplete target of a failed or stopped download goes; a verified one stays.
  void RemoveIncompleteTarget();
  std::string TargetRoot() const;
  // The target and the manifest copy beside it, reached below the target root when one is set.
  bool CreateTarget(const std::string& path, int64_t size);
  bool OpenTargetForReading(const std::string& path, platform::NativeFile* file) const;
  std::FILE* CreateManifestCopy(const std::string& path) const;

  // The mirrors' health, made by InitDownload for the mirrors of the download. A mirror whose
  // range failed, or was moved away for its silence, takes new work only as a try until it
  // delivers again; between tries it rests, longer each time. One that refused the file is out.
  struct MirrorHealth {
    std::atomic<bool> failed{false};
    std::atomic<bool> out{false};
    std::atomic<bool> delivered{false};      // it ever delivered
    std::atomic<uint32_t> lastDelivery{0};   // the tick of its latest delivery
    std::atomic<uint32_t> restFrom{0};       // after a try: the tick its pause began ...
    std::atomic<uint32_t> restMs{0};         // ... and how long it lasts
    std::atomic<uint32_t> nextPauseMs{0};    // the pause after the next try; 0: no try since it delivered
    std::atomic<bool> lastTryDue{false};     // the clock ran out, and its last try has not started
  };
  void ResetMirrorHealth(const std::vector<std::string>& urls);
  MirrorHealth* HealthOf(const std::string& url) const;
  // The range item's transfer delivered (see Transfer::Delivers): the outage clock starts
  // again, and the mirror is a place for any work again.
  void NoteDelivery(MirrorHealth* health, const DownloadItem& item, uint32_t now);
  void NoteDelivery(const std::string& url);
  // A try on a mirror that does not deliver: it rests before the next. While others deliver
  // its pauses keep doubling; in an outage they stop at the retry pause's maximum.
  void StartRest(const std::string& url, uint32_t now);
  // Work on a mirror started: a try rests it, and in the last round it has had its last try.
  void Placed(const Placement& to, uint32_t now);
  // The outage clock: ms without a delivery while work waited.
  uint32_t Silence(uint32_t now) const;
  // No work waits (the completion check runs): the clock stops until work waits again.
  void StopClock(uint32_t now);
  void ResumeClock(uint32_t now);

  // Item map helpers; the caller holds itemsMutex_.
  // The mirrors as they stand now, for the one place that decides where work goes.
  MirrorChoice Choice(uint32_t now) const;
  RangeHistory HistoryOf(int id) const;
  // Records what taking a placement means beyond its URL: the switch to the backup (with the
  // host of the URL the work leaves) and the using-backup flag.
  void Take(const Placement& to, const std::string& leaving);
  int CountRunningItems() const;
  int FindLargestRunningItem() const;
  bool HasOutstandingWork() const;
  DownloadItem& AddItem(const DownloadItem& from, const std::string& url, int64_t start, int64_t end,
                        uint32_t now);
  void AddSwitch(const std::string& domain, int32_t reason);

  void RunItem(DownloadItem* item, std::unique_ptr<Transfer> transfer);
  void StartThread(std::function<void()> body);
  // Joins the threads that have ended, so a long download does not pile them up.
  void ReapFinishedThreads();
  void JoinWorkers();
  void ShutdownWorkers();
  void WakeDispatcher();
  void SleepMs(uint32_t ms);

  static size_t ItemWriteCallback(char* data, size_t size, size_t count, void* user);
  static size_t CfgWriteCallback(char* data, size_t size, size_t count, void* user);
  void CfgDownloadThreadProc(DownloadItem* item);
  static size_t ItemHeaderCallback(char* data, size_t size, size_t count, void* user);
  static int ItemProgressCallback(void* user, long long, long long, long long, long long);

  ProgressCallback callback_;
  std::mutex callbackMutex_;

  std::map<int, DownloadItem> items_;
  mutable std::recursive_mutex itemsMutex_;

  DownloadCfg cfg_;
  std::vector<UrlCfg> urls_;  // the mirrors chosen for downloading
  platform::NativeFile file_;
  std::shared_mutex fileLock_;  // writes share it; closing takes it alone

  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> written_{0};
  std::mutex progressMutex_;  // keeps event 3 in order
  std::atomic<int32_t> plannedItems_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<int32_t> state_{0};
  std::atomic<bool> ended_{false};
  std::string localPath_;
  UrlCfg backup_;
  std::atomic<bool> usingBackup_{false};
  ProxyCfg proxy_;
  std::atomic<int32_t> errorCode_{0};
  std::string lastFailLink_;
  std::string repairLink_;
  std::atomic<int32_t> curlError_{0};
  std::atomic<bool> repaired_{false};
  std::vector<UrlCfg> allUrls_;
  std::vector<BackupSwitchInfo> switches_;
  mutable std::mutex infoMutex_;  // links, mirror lists, switches, proxy

  DownloadTuning tuning_;
  MirrorProbes probes_;
  bool probesSet_ = false;

  std::mutex finishMutex_;  // one completion check at a time
  int repairRounds_ = 0;
  struct PendingRepair {
    int64_t start;
    int64_t end;
    std::vector<std::string> avoid;
  };
  std::deque<PendingRepair> pendingRepairs_;  // under itemsMutex_
  std::map<std::string, std::unique_ptr<MirrorHealth>> mirrorHealth_;
  // The outage clock counts from this tick: the latest delivery (or the start), moved on by the
  // time no work waited since. Nothing delivered for the outage limit, and nothing from a last
  // try on every mirror, ends the download.
  std::atomic<uint32_t> clockFrom_{0};
  bool clockStopped_ = false;    // under itemsMutex_: no work waits since clockStoppedAt_
  uint32_t clockStoppedAt_ = 0;
  std::atomic<bool> clockLogged_{false};  // the log says the clock started, and nothing was delivered since
  bool lastRound_ = false;       // under itemsMutex_: the clock ran out, the last tries run
  uint32_t lastRoundFrom_ = 0;   // under itemsMutex_
  // The latest range whose mirror refused it (-1: none), and the HTTP status of that reply:
  // what an end for every mirror's refusal reports.
  std::atomic<int> lastRefusedId_{-1};
  std::atomic<long> lastRefusalStatus_{0};
  // What each range carries from the work it continues: for repair work the mirrors that wrote
  // the bad block. Ranges without any have no entry.
  std::map<int, RangeHistory> histories_;  // under itemsMutex_
  std::string targetPath_;             // under infoMutex_
  std::string targetRoot_;             // under infoMutex_
  std::atomic<bool> targetIncomplete_{false};

  // The manifest transfer of StartFromUrl.
  DownloadItem cfgItem_;
  std::string cfgUrl_;
  std::string cfgPath_;
  std::FILE* cfgFile_ = nullptr;  // open while the manifest transfer runs

  std::string manifestText_;
  std::thread loader_;
  std::mutex threadsMutex_;
  std::map<uint64_t, std::thread> threads_;
  std::vector<uint64_t> finishedThreads_;
  uint64_t nextThreadKey_ = 0;
  std::atomic<uint32_t> threadCounter_{0};
  std::mutex wakeMutex_;
  std::condition_variable wakeCv_;
};
