/*
 * Exercises the debug info view, a window that opens only when the debug config's show_info_view
 * switch is 1. It holds a range list and a log list, and two buttons switch between them. The
 * fixture selects the memory backend, installs a tick source driven by g_tick, writes the config
 * under a temporary home, and closes the view in TearDown. The tests cover size formatting, the
 * list's rows and total row, the one-second refresh throttle, and log lines arriving from several
 * threads.
 */
#include "setup/toolkit/info_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_switch.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "tests/support/temp_home.h"

using namespace platform;

namespace {

// The fake clock read by the tick source; tests add to it to step across the refresh interval.
uint32_t g_tick = 0;

class InfoViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    g_tick = 5000;
    SetTickCountSource([] { return g_tick; });
  }
  void TearDown() override {
    // Runs for every test, including those that never opened the view, where CloseInfoView is
    // expected to return 1 and do nothing.
    CloseInfoView();
    SetTickCountSource(nullptr);
  }
  void WriteDebugIni(const std::string& body) {
    // Creates the temporary home's Documents folder first, then writes the body to the debug
    // config path.
    ASSERT_TRUE(MakeDirectory(home_ / "Documents"));
    ASSERT_TRUE(WriteFileBytes(ToNativePath(GetDebugConfigPath()), body));
  }
  InfoViewDlg* Open() {
    // Only the value 1 opens the view; callers assert on the returned pointer.
    WriteDebugIni("[root]\nshow_info_view=1\n");
    EXPECT_EQ(1, OpenInfoView());
    return GetInfoView();
  }
  static std::vector<std::wstring> Row(HWND list, int row) {
    std::vector<std::wstring> cells;
    // Reads the eight columns of a range row into buffers of 256 wide characters each.
    for (int column = 0; column < 8; ++column) {
      wchar_t buffer[256] = {};
      LVITEMW item;
      item.iSubItem = column;
      item.pszText = buffer;
      item.cchTextMax = 256;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      cells.push_back(buffer);
    }
    return cells;
  }
  static int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

  TempHome home_;
};

void AddItem(DownloadStatus* status, int id, int64_t start, int64_t current, int64_t end, uint32_t speed,
             int32_t state, const std::string& url) {
  // Items are stored under their id, so the order of the calls does not matter. The list is
  // expected in id order: id 2 is added first, yet it shows as the second row.
  DownloadItem& item = status->items[id];
  item.id = id;
  item.start = start;
  item.current = current;
  item.end = end;
  item.speed = speed;
  item.status = state;
  item.url = url;
}

// Each unit keeps its own bound value: 1024 stays in bytes and 1025 becomes 1.00KB, 1048576 is
// 1024.00KB and one byte more becomes 1.00MB. 3<<20 | 1<<19 is three and a half MiB, which gives
// 3.50MB.
TEST(InfoViewFormat, SizesSwitchUnitsAtTheirBounds) {
  const struct {
    uint32_t value;
    const wchar_t* text;
  } cases[] = {{0, L"0Byte"},          {1024, L"1024Byte"},      {1025, L"1.00KB"},
               {1048576, L"1024.00KB"}, {1048577, L"1.00MB"},    {3u << 20 | 1u << 19, L"3.50MB"}};
  for (const auto& c : cases) EXPECT_EQ(c.text, FormatSize(c.value)) << c.value;
}

TEST_F(InfoViewTest, SwitchOffOrMissingOpensNothingAndCallsDoNothing) {
  // No config, a value of 2 and a value of 0 are each expected to open nothing, and every later
  // call is expected to return 1 or do nothing.
  for (const char* ini : {static_cast<const char*>(nullptr), "[root]\nshow_info_view=2\n", "[root]\nshow_info_view=0\n"}) {
    if (ini) WriteDebugIni(ini);
    EXPECT_EQ(1, OpenInfoView());
    EXPECT_EQ(nullptr, GetInfoView());
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Info View"));
    DownloadStatus status;
    EXPECT_EQ(1, RefreshInfoView(&status));
    AppendInfoViewLog("ignored");
    EXPECT_EQ(1, CloseInfoView());
  }
}

TEST_F(InfoViewTest, SwitchOpensTheWindowWithListShownAndCloseRemovesIt) {
  InfoViewDlg* view = Open();
  ASSERT_NE(nullptr, view);
  HWND hwnd = FindWindowW(nullptr, L"Info View");
  ASSERT_NE(nullptr, hwnd);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetDlgItem(hwnd, 1001), view->m_hList);
  EXPECT_TRUE(IsWindowVisible(view->m_hList));
  EXPECT_FALSE(IsWindowVisible(view->m_hLog));
  EXPECT_EQ(0, Rows(view->m_hList));
  // Clicking the buttons switches the pages.
  auto click = [](HWND button) {
    InjectMouse(button, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    InjectMouse(button, WM_LBUTTONUP, 5, 5, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  click(GetDlgItem(hwnd, 1007));
  EXPECT_FALSE(IsWindowVisible(view->m_hList));
  EXPECT_TRUE(IsWindowVisible(view->m_hLog));
  click(GetDlgItem(hwnd, 1006));
  EXPECT_TRUE(IsWindowVisible(view->m_hList));
  EXPECT_FALSE(IsWindowVisible(view->m_hLog));

  EXPECT_EQ(1, CloseInfoView());
  EXPECT_EQ(nullptr, GetInfoView());
  EXPECT_FALSE(IsWindow(hwnd));
}

// Worked row for id 1: 512 of 1023 bytes gives 50.05 percent, and a speed of 2000 gives 1.95KB/s.
// For id 2, 2048 bytes done of 1048575 gives 0.20, and 2097151 formats as 2.00MB. The total row
// sums only the two items in the E_Status_Runing state; the three items at 700 are left out.
TEST_F(InfoViewTest, RangeListShowsItemsWithSpeedAndStatusAndTotalsRunningOnly) {
  InfoViewDlg* view = Open();
  ASSERT_NE(nullptr, view);
  DownloadStatus status;
  AddItem(&status, 2, 1048576, 1048576 + 2048, 2097151, 1048577, E_Status_Runing, "http://127.0.0.1/b");
  AddItem(&status, 1, 0, 512, 1023, 2000, E_Status_Runing, "http://127.0.0.1/a");
  AddItem(&status, 3, 0, 0, 99, 700, E_Status_StopByDispatch, "u3");
  AddItem(&status, 4, 0, 0, 99, 700, E_Status_Fail, "u4");
  AddItem(&status, 5, 0, 99, 99, 700, E_Status_Succeed, "u5");
  EXPECT_EQ(1, RefreshInfoView(&status));
  ASSERT_EQ(6, Rows(view->m_hList));
  EXPECT_EQ((std::vector<std::wstring>{L"1", L"0Byte", L"1023Byte", L"512Byte", L"50.05", L"1.95KB/s",
                                       L"E_Status_Runing", L"http://127.0.0.1/a"}),
            Row(view->m_hList, 0));
  EXPECT_EQ((std::vector<std::wstring>{L"2", L"1024.00KB", L"2.00MB", L"2.00KB", L"0.20", L"1.00MB/s",
                                       L"E_Status_Runing", L"http://127.0.0.1/b"}),
            Row(view->m_hList, 1));
  EXPECT_EQ(L"E_Status_StopByDispatch", Row(view->m_hList, 2)[6]);
  EXPECT_EQ(L"E_Status_Fail", Row(view->m_hList, 3)[6]);
  EXPECT_EQ(L"E_Status_Succeed", Row(view->m_hList, 4)[6]);
  EXPECT_EQ(L"Total Speed:", Row(view->m_hList, 5)[0]);
  EXPECT_EQ(FormatSize(1048577 + 2000), Row(view->m_hList, 5)[1]);

  // Within a second nothing changes; a second later the list is rebuilt.
  DownloadStatus empty;
  // 999 ticks after the first refresh the call is expected to return 0 and keep the old six rows;
  // at exactly 1000 the list is rebuilt from the empty status, leaving only a zero total row.
  g_tick += 999;
  EXPECT_EQ(0, view->Refresh(&empty));
  EXPECT_EQ(6, Rows(view->m_hList));
  g_tick += 1;
  EXPECT_EQ(1, view->Refresh(&empty));
  ASSERT_EQ(1, Rows(view->m_hList));
  EXPECT_EQ(L"Total Speed:", Row(view->m_hList, 0)[0]);
  EXPECT_EQ(L"0Byte", Row(view->m_hList, 0)[1]);
}

// Four threads write fifty numbered lines each after a first line from this thread; the null line
// is expected to add nothing. Messages are pumped in rounds of 1 ms, up to 10000 rounds, until all
// 201 lines arrive.
TEST_F(InfoViewTest, LogSinkAppendsEveryLineFromManyThreads) {
  InfoViewDlg* view = Open();
  ASSERT_NE(nullptr, view);
  AppendInfoViewLog("first line");
  AppendInfoViewLog(nullptr);
  constexpr int kThreads = 4, kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) AppendInfoViewLog(("t" + std::to_string(t) + " " + std::to_string(i)).c_str());
    });
  }
  for (auto& thread : threads) JoinThread(thread);
  // Lines from other threads are queued for this thread, which draws them as it serves its
  // messages.
  auto count = [&] { return static_cast<int>(SendMessageW(view->m_hLog, LB_GETCOUNT, 0, 0)); };
  for (int i = 0; i < 10000 && count() < 1 + kThreads * kLines; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(1 + kThreads * kLines, count());
  wchar_t buffer[64] = {};
  SendMessageW(view->m_hLog, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer));
  EXPECT_STREQ(L"first line", buffer);
  // Each thread's lines keep their order.
  std::vector<int> next(kThreads, 0);
  for (int i = 1; i < count(); ++i) {
    SendMessageW(view->m_hLog, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
    int t = 0, n = 0;
    // Each line reads as t<thread> <index>, and the indexes of each thread are expected to run 0,
    // 1, 2 and so on in list order.
    ASSERT_EQ(2, swscanf(buffer, L"t%d %d", &t, &n)) << buffer;
    EXPECT_EQ(next[t]++, n);
  }
}

// Three threads keep logging while the view closes. Their write count is then expected to grow by
// another 100, which shows that logging calls keep returning after the view is gone, before the
// threads are stopped and joined.
TEST_F(InfoViewTest, ClosingWhileThreadsStillLogIsSafe) {
  ASSERT_NE(nullptr, Open());
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        AppendInfoViewLog("still working");
        ++written;
      }
    });
  }
  // Waits up to 10000 ms for the writers to be well under way before the view is closed.
  ASSERT_TRUE(WaitUntil([&] { return written > 100; }, 10000));
  EXPECT_EQ(1, CloseInfoView());
  EXPECT_EQ(nullptr, GetInfoView());
  EXPECT_EQ(nullptr, FindWindowW(nullptr, L"Info View"));
  const int before = written;
  ASSERT_TRUE(WaitUntil([&] { return written > before + 100; }, 10000));
  stop = true;
  for (auto& thread : threads) JoinThread(thread);
}

}  // namespace
