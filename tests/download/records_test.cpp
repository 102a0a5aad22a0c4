// Result names, status names and a fresh downloader's face.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "download/downloader_curl.h"
#include "download/released_downloaders.h"

// Codes with a name map to it; codes without one, such as 22 and -1, come back as their decimal
// text, so any code still prints as something readable.
TEST(DownloadRecords, ErrorNamesCoverTheTableAndFallBackToDecimal) {
  const std::pair<int, const char*> cases[] = {
      {0, "NoError"}, {1, "NoNeedDownload"}, {11, "DownloadCheckUrlError"}, {16, "DispatchFailError"},
      {19, "RepairFailError"}, {21, "CheckHashError"}, {22, "22"}, {-1, "-1"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(GetDownloadErrorName(code), name) << code;
}

// Only statuses 0 to 4 have names; 5, a negative value, a large one and a null pointer all give
// "Unknown", so a caller may pass a status it has not checked.
TEST(DownloadRecords, PieceStatusNamesNeverReadPastTheirTable) {
  const std::pair<int32_t, const char*> cases[] = {{0, "E_Status_Runing"},       {1, "E_Status_StopByDispatch"},
                                                   {2, "E_Status_Fail"},         {3, "E_Status_Succeed"},
                                                   {4, "E_Status_Replaced"},     {5, "Unknown"},
                                                   {-1, "Unknown"},              {1000000, "Unknown"}};
  for (const auto& [status, name] : cases) EXPECT_STREQ(GetPieceStatusName(&status), name) << status;
  EXPECT_STREQ(GetPieceStatusName(nullptr), "Unknown");
}

TEST(DownloadRecords, FreshDownloaderIsIdleAndEmpty) {
  IDownloader* downloader = nullptr;
  ASSERT_TRUE(CreateDownloader(&downloader));
  EXPECT_EQ(downloader->GetState(), 0);
  EXPECT_FALSE(downloader->IsRunning());
  EXPECT_EQ(downloader->GetErrorCode(), 0);
  EXPECT_EQ(downloader->GetErrorName(), "NoError");
  EXPECT_TRUE(downloader->GetLastFailLink().empty());
  EXPECT_TRUE(downloader->GetRepairLink().empty());
  EXPECT_TRUE(downloader->GetAllUrls().empty());
  EXPECT_TRUE(downloader->GetUsedUrls().empty());
  EXPECT_TRUE(downloader->GetDomainSizes().empty());
  EXPECT_TRUE(downloader->GetBackupSwitches().empty());
  DownloadStatus status;
  // A stale entry placed before the call shows that GetStatus clears the map rather than adding to
  // what the caller passed in.
  status.items[7] = DownloadItem();
  EXPECT_EQ(downloader->GetStatus(&status), 0);
  EXPECT_TRUE(status.items.empty());
  EXPECT_EQ(status.total, 0);
  EXPECT_EQ(status.written, 0);

  // An empty callback is refused with kE_POINTER, while any callable one is accepted with 0.
  EXPECT_EQ(downloader->SetCallback(ProgressCallback()), kE_POINTER);
  EXPECT_EQ(downloader->SetCallback([](int, int, int) { return 1; }), 0);
  // The downloader is handed off here and must not be touched afterwards; the wait keeps its
  // deletion from outliving the test.
  EXPECT_EQ(ReleaseDownloaderAsync(downloader), 1);
  WaitForReleasedDownloaders();
}

// A released downloader is deleted on a thread of its own; waiting for the releases returns
// only once every one is gone, so a test may delete the sandbox its files and log are in.
TEST(DownloadRecords, WaitingForTheReleasesEndsAfterTheirDeletion) {
  // Static so that the local class's destructor and the capture-less lambda can reach them, since
  // a local class cannot use the test's local variables.
  static std::atomic<bool> mayEnd{false};
  static std::atomic<int> deleted{0};
  class SlowToDelete : public DownloaderCurl {
   public:
    // Each deletion is held until the opener thread sets mayEnd about 50 ms in, so a wait that
    // returned too early would find deleted below 2.
    ~SlowToDelete() override {
      while (!mayEnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++deleted;
    }
  };
  ReleaseDownloaderAsync(new SlowToDelete);
  ReleaseDownloaderAsync(new SlowToDelete);
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mayEnd = true;
  });
  // Must block until both destructors have finished, not merely until they have started on their
  // threads.
  WaitForReleasedDownloaders();
  EXPECT_EQ(deleted, 2);
  // Joined after the check because the opener has already set mayEnd by the time both deletions
  // are done.
  opener.join();
  WaitForReleasedDownloaders();  // none pending: returns at once
}
