// The whole program on the X11 backend (run under Xvfb; skipped without a display): the
// countdown starts the install by itself, the package comes from loopback mirrors, and the
// program ends after starting the installed product.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/json_document.h"
#include "platform/codepage.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "setup/countdown.h"
#include "setup/program_entry.h"
#include "setup/setup_dlg.h"
#include "setup/setup_flags.h"
#include "setup/setup_params.h"
#include "reporting/web_api_hosts.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/stats_endpoint.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_mirror.h"
#include "tests/support/test_paths.h"

namespace {

TEST(InstallFlowX11, TheProgramInstallsByItselfAfterTheCountdown) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  TempHome home;
  // Program files in the sandbox, also when running as root (whose default is /opt).
  setenv("ProgramW6432", (home / "Program Files").c_str(), 1);
  if (!platform::SelectWindowBackend(platform::WindowBackend::X11)) GTEST_SKIP() << "the display does not open";
  // The statistics endpoint and the user-information API on loopback.
  StatsEndpoint stats(StatsEndpoint::Scheme::kHttps);
  stats.SetHandler([](const RecordedRequest& request) {
    if (request.Path() == "/api/user/info") {
      return ScriptedReply::Body("{\"cscode\":0,\"data\":{\"api_version\":1,\"user_info\":{\"token_id\":\"T\"}}}");
    }
    return ScriptedReply::Confirmed();
  });
  const WebApiHosts savedHosts = GetWebApiHosts();
  WebApiHosts hosts;
  hosts.enu = hosts.ger = hosts.jpn = hosts.test = hosts.userInfo = hosts.userInfoTest = stats.Host();
  SetWebApiHosts(hosts);
  const std::string package =
      ReadFileBytes(test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe");
  ASSERT_FALSE(package.empty());
  std::vector<std::unique_ptr<testsupport::TestMirror>> mirrors;
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) {
    mirrors.push_back(std::make_unique<testsupport::TestMirror>(package, "/download/lumenix/pkg.exe"));
    urls.push_back(mirrors.back()->Url());
  }
  urls.back() = "http://backup.test@" + urls.back().substr(7);
  testsupport::ManifestOptions options;
  options.name = "lumenix/pkg.exe";
  const std::string manifest = testsupport::MakeManifest(package, urls, options);
  platform::OverrideResource("xml", 501, manifest);
  platform::OverrideResource("xml", 502, manifest);
  ResetCountdownForTesting();
  ResetSetupFlagsForTesting();
  SetCloseWay("");
  SetupDlgTuning tuning;
  tuning.countdownTickMs = 50;
  tuning.closeWaitMs = 1;
  tuning.reportPauseMs = 1;
  tuning.postCheckPollMs = 5;
  SetSetupDlgTuning(tuning);
  SetDownloadPhaseTimingForTesting(50, 10, 10);
  std::atomic<int> opened{0};
  platform::SetUrlOpener([&](const std::string&) {
    ++opened;
    return true;
  });

  std::atomic<bool> ended{false};
  int result = -1;
  std::thread program([&] {
    result = RunSetupProgram(0, nullptr);
    ended = true;
  });
  SetupDlg* dialog = nullptr;
  for (int i = 0; i < 1000 && !(dialog && dialog->m_bInitDone); ++i) {
    dialog = GetSetupDialog();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(dialog, nullptr);
  const std::string folder = home / "Program Files/Tarvex/Lumenix";
  const std::string installPath = platform::ToNativePath(dialog->m_strInstallPath);
  // The program deletes the dialog when it ends: only its window is used from here on.
  const platform::HWND window = dialog->m_hWnd;
  if (installPath != folder) {
    // Never install outside the sandbox.
    platform::SendMessageW(window, platform::WM_CLOSE, 0, 0);
    program.join();
    FAIL() << "default install path " << installPath;
  }
  for (int i = 0; i < 1200 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!ended) platform::SendMessageW(window, platform::WM_CLOSE, 0, 0);
  // The program ends the dialog's threads and deletes it.
  program.join();
  EXPECT_EQ(GetSetupDialog(), nullptr);
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(GetCloseWay(), "auto_run_app");
  EXPECT_TRUE(g_bAutoInstall);
  EXPECT_EQ(opened.load(), 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "/Tarvex Lumenix.exe"))
      << ReadFileBytes(home / "Documents/Tarvex/Lumenix/Log/install.log");
  EXPECT_TRUE(std::filesystem::exists(folder + "/uninstall.exe"));
  // The online report when the dialog opened and the final one when it closed.
  std::vector<std::string> statuses;
  for (int i = 0; i < 100 && statuses.size() < 2; ++i) {
    statuses.clear();
    for (const RecordedRequest& request : stats.Requests()) {
      if (request.Path() != "/api/client_json_post/" || !request.Part("json_data")) continue;
      statuses.push_back(CJsonDocument(request.Part("json_data")->data)["install"]("install_status"));
    }
    if (statuses.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"start", "success"}));
  SetWebApiHosts(savedHosts);

  platform::SetUrlOpener(nullptr);
  platform::ClearResourceOverrides();
  SetSetupDlgTuning(SetupDlgTuning());
  SetDownloadPhaseTimingForTesting(1000, 2000, 1000);
  ResetSetupFlagsForTesting();
  SetCloseWay("");
}

}  // namespace
