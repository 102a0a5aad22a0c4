// The folder browser under an X server of the test's own (Xvfb), over a temporary tree, driven
// by real pointer and key events: it is modal over the window that opened it, lists the
// sub-folders of one folder at a time, goes into and out of them, follows the selection in its
// path field, takes typed text, and answers the folder chosen. Skips without Xvfb.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "tests/support/folder_browser_driver.h"
#include "tests/support/private_x_server.h"
#include "tests/support/x_test_input.h"

using namespace platform;

namespace {

// The window below: its press takes the pointer (as the setup dialog's controls do) and its
// release opens the browser there and then, so the box opens while the pointer is captured.
// It counts the input that reaches it while a box it opened is up.
struct Below {
  std::wstring start;  // the folder the box preselects
  std::atomic<int> opened{0};
  std::atomic<int> open{0};
  std::atomic<int> inputWhileOpen{0};
  std::atomic<bool> answered{false};
  std::optional<std::wstring> chosen;
};
Below* g_below = nullptr;

int Preselect(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageW(hwnd, BFFM_SETSELECTIONW, 1, data);
  return 0;
}

LRESULT BelowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Below* below = g_below;
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_CHAR:
      if (below && below->open > 0) ++below->inputWhileOpen;
      break;
    default:
      break;
  }
  if (message == WM_LBUTTONDOWN) {
    SetCapture(hwnd);
    return 0;
  }
  if (message == WM_LBUTTONUP && below) {
    ++below->opened;
    ++below->open;
    BROWSEINFOW info;
    wchar_t name[MAX_PATH] = {};
    info.hwndOwner = hwnd;
    info.pszDisplayName = name;
    info.lpszTitle = L"Select a folder from the list below, and then click OK.";
    info.lpfn = Preselect;
    info.lParam = reinterpret_cast<LPARAM>(below->start.c_str());
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    --below->open;
    if (item) {
      wchar_t path[MAX_PATH] = {};
      SHGetPathFromIDListW(item, path);
      CoTaskMemFree(item);
      below->chosen = path;
    } else {
      below->chosen.reset();
    }
    below->answered = true;
    ReleaseCapture();
    return 0;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT all;
    GetClientRect(hwnd, &all);
    HBRUSH grey = CreateSolidBrush(RGB(0x60, 0x60, 0x60));
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Reads the tree as an unprivileged user on this thread (the box lists folders on the thread
// that runs it): root reads every folder, and the tree has one nobody may read.
class UnprivilegedFiles {
 public:
  UnprivilegedFiles() {
    if (::geteuid() == 0) previous_ = ::setfsuid(65534);
  }
  ~UnprivilegedFiles() {
    if (previous_ >= 0) ::setfsuid(static_cast<uid_t>(previous_));
  }

 private:
  int previous_ = -1;
};

// The darkest channel of the darkest pixel inside a rectangle of the box (0 black, 255 none).
int DarkestInk(HWND box, const RECT& r) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
  int darkest = 255;
  for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(height, static_cast<int>(r.bottom)); ++y) {
    for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(width, static_cast<int>(r.right)); ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      darkest = std::min({darkest, static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                          static_cast<int>(p & 0xFF)});
    }
  }
  return darkest;
}

class FolderBrowserX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) GTEST_SKIP() << server_.Error();
    if (!SelectWindowBackend(WindowBackend::X11)) GTEST_SKIP() << "the X server does not open";
    if (!input_.Ok()) GTEST_SKIP() << "no XTEST extension";
    SetFolderBrowserAnswer(nullptr);
    root_ = CreateUniqueTempFolder("", "lumenix-browse-");
    ASSERT_FALSE(root_.empty());
    for (const char* folder : {"alpha/inner/deep", "beta", "locked", "zeta"}) {
      std::filesystem::create_directories(root_ + "/" + folder);
    }
    ASSERT_TRUE(ReplaceFileContents(root_ + "/file.txt", "not a folder", 0644, false));
    // Everyone may read the tree but for one folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_directory()) SetPathMode(entry.path().string(), 0755);
    }
    SetPathMode(root_, 0755);
    SetPathMode(root_ + "/locked", 0);
    {
      UnprivilegedFiles files;
      std::vector<DirectoryEntry> entries;
      if (!ListDirectory(root_, &entries)) GTEST_SKIP() << "other users cannot reach " << root_;
    }
    RegisterWindowClass(L"BrowseBelow", BelowProc);
    below_.start = FromNativePath(root_ + "/alpha");
    g_below = &below_;
    window_ = CreateWindowExW(0, L"BrowseBelow", L"below", WS_POPUP | WS_VISIBLE, 100, 80, 1080, 860, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    g_below = nullptr;
    // The backend lets go of the server before the server goes.
    if (server_.Ok()) {
      EXPECT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    }
    if (!root_.empty()) {
      SetPathMode(root_ + "/locked", 0755);
      DeleteTree(root_);
    }
  }

  // Runs the window's loop on this thread while driver runs on a second one; the driver's
  // last step closes whatever box is left.
  void Run(const std::function<void(FolderBrowserDriver&)>& steps) {
    UnprivilegedFiles files;
    std::atomic<bool> finished{false};
    std::thread driverThread([&] {
      FolderBrowserDriver driver(input_);
      // The window is up on the server before the first click.
      EXPECT_TRUE(FolderBrowserDriver::Until([&] {
        uint32_t pixel = 0;
        return ReadShownPixel(window_, 10, 10, &pixel) && pixel == 0x606060;
      })) << "the window below is not shown";
      steps(driver);
      driver.CloseEveryBox();
      finished = true;
    });
    MSG msg;
    while (!finished) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(2);
    }
    driverThread.join();
  }
  // Opens the box with a click on the window below and waits for it.
  bool Open(FolderBrowserDriver& driver) {
    below_.answered = false;
    input_.Click(150, 150);
    const bool up = driver.WaitForBox();
    EXPECT_TRUE(up) << "no folder browser";
    return up;
  }
  std::wstring In(const std::string& relative) const {
    return FromNativePath(relative.empty() ? root_ : root_ + "/" + relative);
  }

  PrivateXServer server_;
  XTestInput input_;
  std::string root_;
  Below below_;
  HWND window_ = nullptr;
};

TEST_F(FolderBrowserX11Test, ModalOverItsOwnerItListsGoesInAndOutAndAnswersTheFolderChosen) {
  using Rows = std::vector<std::wstring>;
  Run([&](FolderBrowserDriver& d) {
    if (!Open(d)) return;
    // It opens in the preselected folder's parent with that folder selected.
    EXPECT_EQ(d.Rows(), (Rows{L"..", L"alpha", L"beta", L"locked", L"zeta"}));
    EXPECT_EQ(d.Selected(), 1);
    EXPECT_EQ(d.Path(), In("alpha"));
    // A click on the window below, which held the pointer when the box opened, reaches nothing.
    input_.Click(160, 160);
    // A click picks a row, and the field follows.
    d.ClickRow(2);
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("beta"); })) << d.Path();
    // The arrow keys move; a folder that cannot be read is shown greyed and Enter leaves the
    // box where it is.
    input_.Press(XTestInput::Key::Down);
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("locked"); })) << d.Path();
    input_.Press(XTestInput::Key::Return);
    input_.Press(XTestInput::Key::Up);
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("beta"); })) << d.Path();
    EXPECT_EQ(d.Rows(), (Rows{L"..", L"alpha", L"beta", L"locked", L"zeta"}));
    EXPECT_TRUE(d.Until([&] { return DarkestInk(d.box(), d.RowRect(3)) > 0x80 && DarkestInk(d.box(), d.RowRect(4)) < 0x40; }))
        << DarkestInk(d.box(), d.RowRect(3)) << " " << DarkestInk(d.box(), d.RowRect(4));
    // A double-click goes into a folder; the field shows where the box is.
    d.DoubleClickRow(1);
    EXPECT_TRUE(d.Until([&] { return d.Rows() == Rows{L"..", L"inner"}; }));
    EXPECT_EQ(d.Path(), In("alpha"));
    // Down to "..", the folder above, then to "inner"; Enter goes in.
    input_.Press(XTestInput::Key::Down);
    EXPECT_TRUE(d.Until([&] { return d.Path() == In(""); })) << d.Path();
    input_.Press(XTestInput::Key::Down);
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("alpha/inner"); })) << d.Path();
    input_.Press(XTestInput::Key::Return);
    EXPECT_TRUE(d.Until([&] { return d.Rows() == Rows{L"..", L"deep"}; }));
    // ".." goes up again, with the folder it came from selected.
    d.DoubleClickRow(0);
    EXPECT_TRUE(d.Until([&] { return d.Rows() == Rows{L"..", L"inner"} && d.Selected() == 1; }));
    EXPECT_EQ(d.Path(), In("alpha/inner"));
    // The field takes typed text; OK answers it.
    d.ClickPart(kFolderBrowserPathId);
    input_.Press(XTestInput::Key::End);
    input_.Type("/deep");
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("alpha/inner/deep"); })) << d.Path();
    d.ClickPart(IDOK);
    EXPECT_TRUE(d.Until([&] { return below_.answered && !FolderBrowserDriver::Box(); }));
  });
  ASSERT_TRUE(below_.answered);
  EXPECT_EQ(below_.chosen, std::optional<std::wstring>(In("alpha/inner/deep")));
  EXPECT_EQ(below_.opened, 1);
  EXPECT_EQ(below_.inputWhileOpen, 0);
  EXPECT_TRUE(IsWindowEnabled(window_));

  // Cancel, after a row was picked, answers nothing; so does Escape.
  for (bool escape : {false, true}) {
    Run([&](FolderBrowserDriver& d) {
      if (!Open(d)) return;
      d.ClickRow(2);
      EXPECT_TRUE(d.Until([&] { return d.Path() == In("beta"); })) << d.Path();
      if (escape) {
        input_.Press(XTestInput::Key::Escape);
      } else {
        d.ClickPart(IDCANCEL);
      }
      EXPECT_TRUE(d.Until([&] { return below_.answered && !FolderBrowserDriver::Box(); }));
    });
    EXPECT_TRUE(below_.answered);
    EXPECT_EQ(below_.chosen, std::nullopt);
  }
  EXPECT_EQ(below_.opened, 3);
  EXPECT_EQ(below_.inputWhileOpen, 0);
}

}  // namespace
