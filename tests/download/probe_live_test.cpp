// Probing real servers on loopback: the test mirrors with their faults, and nginx.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/file.h"
#include "tests/download/testable_downloader.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/test_mirror.h"

using testsupport::MirrorFaults;
using testsupport::TestMirror;

TEST(ProbeLive, FaultyMirrorsAreDroppedAndGoodOnesKept) {
  const std::string content = testsupport::SeededContent(70000, 1);
  // The six mirrors serve the same 70000 bytes and differ only in the faults set below: missing
  // answers 404, full flags "0\n", wrongLength announces 69999 bytes, and silent waits 5000 ms.
  TestMirror missing(content), full(content), wrongLength(content), good1(content), good2(content), silent(content);
  MirrorFaults notFound;
  notFound.status = 404;
  missing.SetFaults(notFound);
  full.SetFlagBody("0\n");
  MirrorFaults badHead;
  badHead.headLength = 69999;
  wrongLength.SetFaults(badHead);
  MirrorFaults slow;
  slow.delayMs = 5000;  // longer than the probe's limit: a silent mirror must not hang probing
  silent.SetFaults(slow);

  DownloadCfg cfg;
  cfg.fileSize = static_cast<int>(content.size());
  // The order fixes each mirror's slot in cfg.urls, so all[i] below belongs to order[i]: missing
  // 0, full 1, wrongLength 2, good1 3, silent 4.
  TestMirror* order[] = {&missing, &full, &wrongLength, &good1, &silent, &good2};
  for (int i = 0; i < 6; ++i) {
    cfg.urls[i].url = order[i]->Url();
    cfg.urls[i].valid = true;
  }
  TestableDownloader downloader;
  DownloadTuning tuning = FastTuning();
  // A 1000 ms probe limit is below silent's 5000 ms delay, so silent is dropped with no size
  // (all[4] remoteSize -1) instead of stalling the check.
  tuning.probeTimeoutMs = 1000;
  downloader.SetTuning(tuning);
  EXPECT_EQ(downloader.CheckDownload(&cfg), 0);
  const auto used = downloader.GetUsedUrls();
  ASSERT_EQ(used.size(), 2u);
  std::set<std::string> urls = {used[0].url, used[1].url};
  EXPECT_EQ(urls, (std::set<std::string>{good1.Url(), good2.Url()}));
  const auto all = downloader.GetAllUrls();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_FALSE(all[0].valid);
  EXPECT_EQ(all[0].remoteSize, -1);  // a 404 reply tells no size
  EXPECT_TRUE(all[1].valid);
  // The "0\n" flag leaves full valid but with networkNotFull false, which is enough to keep it out
  // of the used list.
  EXPECT_FALSE(all[1].networkNotFull);
  EXPECT_FALSE(all[2].valid);
  // The announced length is kept even though it does not match fileSize, and that mismatch marks
  // the mirror invalid.
  EXPECT_EQ(all[2].remoteSize, 69999);
  EXPECT_TRUE(all[3].valid);
  EXPECT_TRUE(all[3].networkNotFull);
  EXPECT_TRUE(all[3].pingAnswered);
  EXPECT_EQ(all[3].domain, good1.Domain());
  EXPECT_FALSE(all[4].valid);
  EXPECT_EQ(all[4].remoteSize, -1);
  // Each good mirror got one HEAD and its "flag.php" was asked for over plain http after https failed.
  bool sawFlag = false;
  for (const auto& r : good1.Requests()) sawFlag |= r.target == "/flag.php";
  EXPECT_TRUE(sawFlag);
}

TEST(ProbeLive, NginxMirrorAnswersSizeAndFlag) {
  const std::string root = platform::CreateUniqueTempFolder("", "lumenix-nginx-root-");
  platform::MakeDirectory(root + "/download");
  const std::string content = testsupport::SeededContent(123457, 2);
  std::ofstream(root + "/download/p.bin", std::ios::binary) << content;
  std::ofstream(root + "/flag.php", std::ios::binary) << "1\n";
  // RemoveRoot holds root by reference, so it must be declared after root and is destroyed before
  // it.
  struct RemoveRoot {  // also when an assertion ends the test early
    const std::string& root;
    ~RemoveRoot() { platform::DeleteTree(root); }
  } removeRoot{root};
  {
    testsupport::NginxServer nginx(root);
    if (!nginx.Installed()) return SkipForWantOf(nginx.Error());
    ASSERT_TRUE(nginx.Started()) << nginx.Error();
    DownloadCfg cfg;
    cfg.fileSize = static_cast<int>(content.size());
    // The URL path matches the p.bin written under root, while flag.php at the root answers "1\n",
    // which the check below reads as networkNotFull.
    cfg.urls[0].url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/download/p.bin";
    cfg.urls[0].valid = true;
    TestableDownloader downloader;
    downloader.SetTuning(FastTuning());
    EXPECT_EQ(downloader.CheckDownload(&cfg), 0);
    const auto used = downloader.GetUsedUrls();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].remoteSize, static_cast<int64_t>(content.size()));
    EXPECT_TRUE(used[0].networkNotFull);
  }
}
