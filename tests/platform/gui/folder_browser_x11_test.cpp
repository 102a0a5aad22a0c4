// The folder browser under an X server of the test's own (Xvfb), over a temporary tree, driven
// by real pointer and key events: it is modal over the window that opened it, lists the
// sub-folders of one folder at a time, goes into and out of them, follows the selection in its
// path field, takes typed text, and answers the folder chosen. Skips without Xvfb.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <chrono>
#include <thread>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/input_timing.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "tests/support/all_of.h"
#include "tests/support/folder_browser_driver.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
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
  std::atomic<int> keys{0};  // key presses that reached it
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
      if (below && message == WM_KEYDOWN) ++below->keys;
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
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    SetFolderBrowserAnswer(nullptr);
    root_ = CreateUniqueTempFolder("", "lumenix-browse-");
    ASSERT_FALSE(root_.empty());
    MakeTree();
    if (!OthersReachTheTree()) {
      // A folder above the tests' folder is closed to other users (a clone below /root): the
      // tree goes to /tmp, which everyone may enter.
      SetPathMode(root_ + "/locked", 0755);
      DeleteTree(root_);
      char name[] = "/tmp/lumenix-browse-XXXXXX";
      ASSERT_NE(::mkdtemp(name), nullptr);
      root_ = name;
      MakeTree();
      if (!OthersReachTheTree()) GTEST_SKIP() << "other users cannot reach " << root_;
    }
    RegisterWindowClass(L"BrowseBelow", BelowProc);
    below_.start = FromNativePath(root_ + "/alpha");
    g_below = &below_;
    window_ = CreateWindowExW(0, L"BrowseBelow", L"below", WS_POPUP | WS_VISIBLE, 100, 80, 1080, 860, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  // Everyone may read the tree but for one folder.
  void MakeTree() {
    for (const char* folder : {"alpha/inner/deep", "beta", "locked", "zeta"}) {
      std::filesystem::create_directories(root_ + "/" + folder);
    }
    ASSERT_TRUE(ReplaceFileContents(root_ + "/file.txt", "not a folder", 0644, false));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      if (entry.is_directory()) SetPathMode(entry.path().string(), 0755);
    }
    SetPathMode(root_, 0755);
    SetPathMode(root_ + "/locked", 0);
  }
  bool OthersReachTheTree() {
    UnprivilegedFiles files;
    std::vector<DirectoryEntry> entries;
    return ListDirectory(root_, &entries);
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
  // Waits until the box has answered the window below and gone; else says which of the two did not come.
  ::testing::AssertionResult Answered(FolderBrowserDriver& d) {
    const testsupport::AllOf answered{{"the window below has the box's answer", [&] { return below_.answered.load(); }},
                                      {"the box is gone", [] { return !FolderBrowserDriver::Box(); }}};
    if (d.Until(answered)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answered.Missing();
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
    const testsupport::AllOf backUp{{"the list shows alpha's folders", [&] { return d.Rows() == Rows{L"..", L"inner"}; }},
                                    {"the folder it came from is selected", [&] { return d.Selected() == 1; }}};
    EXPECT_TRUE(d.Until(backUp)) << backUp.Missing();
    EXPECT_EQ(d.Path(), In("alpha/inner"));
    // The field takes typed text; OK answers it.
    d.ClickPart(kFolderBrowserPathId);
    input_.Press(XTestInput::Key::End);
    input_.Type("/deep");
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("alpha/inner/deep"); })) << d.Path();
    d.ClickPart(IDOK);
    EXPECT_TRUE(Answered(d));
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
      EXPECT_TRUE(Answered(d));
    });
    EXPECT_TRUE(below_.answered);
    EXPECT_EQ(below_.chosen, std::nullopt);
  }
  EXPECT_EQ(below_.opened, 3);
  EXPECT_EQ(below_.inputWhileOpen, 0);
}

// The keypad with NumLock off: its arrows, Home, End, Page Up and Page Down move in the list
// as the main block's do, and its Enter goes into the selected folder; in the field its Down
// moves the list and its Enter is OK.
TEST_F(FolderBrowserX11Test, TheKeypadWithNumLockOffMovesInTheListAndAnswers) {
  Run([&](FolderBrowserDriver& d) {
    if (!Open(d)) return;
    ASSERT_TRUE(input_.SetNumLock(false));
    // Rows: "..", alpha (selected), beta, locked, zeta.
    const struct {
      const char* name;
      unsigned long key;
      int selected;
    } steps[] = {{"Down", XK_KP_Down, 2}, {"Up", XK_KP_Up, 1},       {"End", XK_KP_End, 4},   {"Home", XK_KP_Home, 0},
                 {"Next", XK_KP_Next, 4}, {"Prior", XK_KP_Prior, 0}, {"Down", XK_KP_Down, 1}};
    for (const auto& step : steps) {
      ASSERT_TRUE(input_.PressKeysOf({step.key}));
      EXPECT_TRUE(d.Until([&] { return d.Selected() == step.selected; })) << "KP_" << step.name << ": " << d.Selected();
    }
    EXPECT_TRUE(d.Until([&] { return d.Path() == In("alpha"); })) << d.Path();
    ASSERT_TRUE(input_.PressKeysOf({XK_KP_Enter}));
    EXPECT_TRUE(d.Until([&] { return d.Rows() == std::vector<std::wstring>{L"..", L"inner"}; }));
    d.ClickPart(kFolderBrowserPathId);
    ASSERT_TRUE(d.Until([&] { return GetFocus() == d.Part(kFolderBrowserPathId); }));
    ASSERT_TRUE(input_.PressKeysOf({XK_KP_Down, XK_KP_Down}));
    const testsupport::AllOf moved{{"the second row is selected", [&] { return d.Selected() == 1; }},
                                   {"the field shows its folder", [&] { return d.Path() == In("alpha/inner"); }}};
    EXPECT_TRUE(d.Until(moved)) << moved.Missing() << ": " << d.Selected() << " " << d.Path();
    ASSERT_TRUE(input_.PressKeysOf({XK_KP_Enter}));
    EXPECT_TRUE(Answered(d));
  });
  ASSERT_TRUE(below_.answered);
  EXPECT_EQ(below_.chosen, std::optional<std::wstring>(In("alpha/inner")));
}

// A typed path that names no folder (none there, or a file), then OK or Enter in the field:
// the box stays, and a message box over it says so in the system's language, naming the
// folder; the field then has the focus with its text selected, and a folder typed over it is
// taken.
TEST_F(FolderBrowserX11Test, APathThatNamesNoFolderIsRefusedWithAMessageAndTheBoxStays) {
  struct Said {
    HWND owner;
    std::wstring text, caption;
  };
  std::mutex mutex;
  std::vector<Said> said;
  SetMessageBoxAnswer([&](HWND owner, const std::wstring& text, const std::wstring& caption, UINT) {
    std::lock_guard<std::mutex> lock(mutex);
    said.push_back(Said{owner, text, caption});
    return IDOK;
  });
  const auto saidCount = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return said.size();
  };
  const struct {
    uint16_t langId;
    const wchar_t* words;
  } languages[] = {{0x0409, L"does not exist"}, {0x0407, L"nicht vorhanden"}, {0x0419, L"не существует"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.langId);
    SetSystemDefaultLangIDOverride(language.langId);
    {
      std::lock_guard<std::mutex> lock(mutex);
      said.clear();
    }
    Run([&](FolderBrowserDriver& d) {
      if (!Open(d)) return;
      const struct {
        const char* typed;
        bool enter;  // Enter in the field, else a click on OK
        std::wstring named;
      } refused[] = {{"gone", false, In("gone")}, {"file.txt", true, In("file.txt")}};
      for (const auto& r : refused) {
        d.ClickPart(kFolderBrowserPathId);
        input_.Chord(XTestInput::Modifier::Control, XK_a);
        input_.Type(r.typed);
        ASSERT_TRUE(d.Until([&] { return d.Path() == FromNativePath(r.typed); })) << d.Path();
        const size_t before = saidCount();
        if (r.enter) {
          input_.Press(XTestInput::Key::Return);
        } else {
          d.ClickPart(IDOK);
        }
        ASSERT_TRUE(d.Until([&] { return saidCount() == before + 1; })) << r.typed << ": no message";
        std::lock_guard<std::mutex> lock(mutex);
        const Said& s = said.back();
        EXPECT_EQ(s.owner, d.box());
        EXPECT_EQ(s.caption, FolderBrowserCaption());
        EXPECT_NE(s.text.find(language.words), std::wstring::npos) << WideToMultiByte(CP_UTF8, s.text);
        EXPECT_NE(s.text.find(r.named), std::wstring::npos) << WideToMultiByte(CP_UTF8, s.text);
      }
      EXPECT_FALSE(below_.answered);
      EXPECT_EQ(FolderBrowserDriver::Box(), d.box());
      // The field has the focus again, its text selected to be typed over.
      EXPECT_TRUE(d.Until([&] { return GetFocus() == d.Part(kFolderBrowserPathId); }));
      input_.Type("beta");
      input_.Press(XTestInput::Key::Return);
      EXPECT_TRUE(Answered(d));
    });
    EXPECT_TRUE(below_.answered);
    EXPECT_EQ(below_.chosen, std::optional<std::wstring>(In("beta")));
  }
  // A folder the caller preselected that is not there yet (an install path), taken unchanged:
  // nothing the user typed to refuse, so OK closes without a message and chooses nothing.
  below_.start = In("not yet");
  const size_t before = saidCount();
  Run([&](FolderBrowserDriver& d) {
    if (!Open(d)) return;
    ASSERT_TRUE(d.Until([&] { return d.Path() == In("not yet"); })) << d.Path();
    d.ClickPart(IDOK);
    EXPECT_TRUE(Answered(d));
  });
  EXPECT_TRUE(below_.answered);
  EXPECT_EQ(below_.chosen, std::nullopt);
  EXPECT_EQ(saidCount(), before);
  SetSystemDefaultLangIDOverride(0);
  SetMessageBoxAnswer(nullptr);
}

// Keys alone: the box opens centred on its owner with the list focused; Tab and Shift+Tab go
// round the list, the field (its text selected whole) and the buttons, and a focused button
// shows a dotted frame; Space
// presses the focused OK. Then the owner has the display's keyboard again: a key typed with
// the pointer away from it still reaches it, with no window manager to hand the focus back.
TEST_F(FolderBrowserX11Test, KeysMoveTheFocusAndAnswerAndTheOwnerGetsTheKeyboardBack) {
  // Off the screen's centre, so that a box centred on the screen would show it.
  MoveWindow(window_, 40, 60, 600, 500, 1);
  constexpr uint32_t kFace = 0x3A7AC0;  // the buttons' face as the server shows it
  Run([&](FolderBrowserDriver& d) {
    if (!Open(d)) return;
    RECT box, owner;
    ASSERT_TRUE(GetWindowRect(d.box(), &box));
    ASSERT_TRUE(GetWindowRect(window_, &owner));
    EXPECT_LE(std::abs((box.left + box.right) - (owner.left + owner.right)), 1);
    EXPECT_LE(std::abs((box.top + box.bottom) - (owner.top + owner.bottom)), 1);
    EXPECT_EQ(GetFocus(), d.Part(kFolderBrowserListId));

    // Where OK's focus frame runs: a dot of it, and the pixel beside that it leaves alone.
    const RECT ok = d.PartRect(IDOK), cancel = d.PartRect(IDCANCEL);
    auto shown = [&](const RECT& r, int dx) {
      uint32_t pixel = 0;
      return ReadShownPixel(d.box(), r.left + 3 + dx, r.top + 3, &pixel) ? pixel : 0xFFFFFFFFu;
    };
    const struct {
      bool backwards;
      int focus;
    } steps[] = {{false, kFolderBrowserPathId}, {false, IDOK}, {false, IDCANCEL}, {false, kFolderBrowserListId},
                 {true, IDCANCEL}, {true, IDOK}};
    for (const auto& step : steps) {
      if (step.backwards) {
        input_.Chord(XTestInput::Modifier::Shift, XTestInput::Key::Tab);
      } else {
        input_.Press(XTestInput::Key::Tab);
      }
      EXPECT_TRUE(d.Until([&] { return GetFocus() == d.Part(step.focus); })) << step.focus;
      if (step.focus == kFolderBrowserPathId) {
        // Tab into the field selects its whole text, as a dialog's edit field.
        const int length = static_cast<int>(d.Path().size());
        EXPECT_GT(length, 0);
        EXPECT_EQ(SendMessageW(d.Part(kFolderBrowserPathId), EM_GETSEL, 0, 0), MAKELPARAM(0, length));
      }
      const uint32_t okDot = step.focus == IDOK ? kFace ^ 0xFFFFFFu : kFace;
      const uint32_t cancelDot = step.focus == IDCANCEL ? kFace ^ 0xFFFFFFu : kFace;
      EXPECT_TRUE(d.Until([&] { return shown(ok, 0) == okDot && shown(cancel, 0) == cancelDot; }))
          << step.focus << std::hex << " " << shown(ok, 0) << " " << shown(cancel, 0);
      EXPECT_EQ(shown(ok, 1), kFace);
    }
    EXPECT_EQ(d.Path(), In("alpha"));
    input_.Type(" ");
    EXPECT_TRUE(Answered(d));

    // The display's focus comes back with the layer's last requests for the box, which may
    // reach the server after the test's next key: the key is typed again until one arrives.
    const int before = below_.keys;
    input_.MoveTo(owner.right + 100, owner.bottom + 100);
    EXPECT_TRUE(d.Until([&] {
      input_.Press(XTestInput::Key::Down);
      return below_.keys > before;
    })) << "the keys go elsewhere";
  });
  ASSERT_TRUE(below_.answered);
  EXPECT_EQ(below_.chosen, std::optional<std::wstring>(In("alpha")));
  EXPECT_EQ(below_.inputWhileOpen, 0);
}

// The ink of a rectangle of the box column by column: the first and last row (box
// coordinates) of each column's dark pixels, or {-1, -1} for a column without any.
std::vector<std::pair<int, int>> InkColumns(HWND box, const RECT& r) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
  std::vector<std::pair<int, int>> columns;
  for (int x = r.left; x < r.right; ++x) {
    std::pair<int, int> ink{-1, -1};
    for (int y = r.top; y < r.bottom; ++y) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      if (std::min({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) >= 0x80) continue;
      if (ink.first < 0) ink.first = y;
      ink.second = y;
    }
    columns.push_back(ink);
  }
  return columns;
}

// A folder with more rows than the list shows: the wheel, Page Up and Page Down, a click on
// the scroll bar's track and a drag of its thumb all move the rows shown, and the rows drawn
// and the thumb follow; Home and End bring their row into view, also when it is selected
// already. Every row, once seen, must be drawn the same wherever it is shown.
TEST_F(FolderBrowserX11Test, ALongListScrollsWithTheWheelPagesTheTrackAndTheThumb) {
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof(name), "f%02d", i);
    std::filesystem::create_directories(root_ + "/many/" + name);
  }
  below_.start = In("many/f00");
  constexpr int kRows = 41, kShown = 10, kLastTop = kRows - kShown;
  Run([&](FolderBrowserDriver& d) {
    if (!Open(d)) return;
    ASSERT_EQ(d.Rows().size(), static_cast<size_t>(kRows));
    ASSERT_EQ(d.Selected(), 1);
    const RECT list = d.PartRect(kFolderBrowserListId);
    const POINT over = d.OnScreen((list.left + list.right) / 2, (list.top + list.bottom) / 2);
    FolderBrowserDriver::ScrollBar bar;
    ASSERT_TRUE(d.Until([&] { return d.ReadScrollBar(&bar); })) << "no thumb";
    // The thumb's share of the track is the share of the rows shown.
    const int track = bar.trackBottom - bar.trackTop;
    EXPECT_NEAR(bar.thumbBottom - bar.thumbTop, track * kShown / kRows, 2);

    // What a row looks like (its pixels), learnt where it is first seen unselected.
    std::map<std::wstring, std::vector<uint32_t>> looks;
    const std::vector<std::wstring> rows = d.Rows();
    const int thumbHeight = bar.thumbBottom - bar.thumbTop;
    FolderBrowserDriver::ScrollBar shown = bar;  // the scroll bar of the last frame that passed
    // Whether one frame of the list shows the rows from top on with selected selected: the
    // list reports that state before and after the frame is read, the thumb lies where top
    // puts it (as far down the track as top is down the tops there are), only the selected
    // row is lit, and every row shown is drawn as it looked before. A frame painted before
    // the list took that state fails on its thumb or its light, so a frame that passes is
    // the list's own, and the rows it shows for the first time are learnt from it.
    const auto drawnFrom = [&](int top, int selected, std::string* why) {
      const auto state = [&] { return std::make_pair(d.TopRow(), d.Selected()); };
      const auto before = state();
      if (before.first != top) return *why = "top row " + std::to_string(before.first), false;
      if (before.second != selected) return *why = "selected " + std::to_string(before.second), false;
      std::vector<RECT> rects;
      for (int row = top; row < top + kShown; ++row) rects.push_back(d.RowRect(row));
      const FolderBrowserDriver::Frame frame = d.Snapshot();
      if (state() != before) return *why = "changed while read", false;
      FolderBrowserDriver::ScrollBar now;
      if (!d.ReadScrollBar(frame, &now)) return *why = "no thumb", false;
      if (now.thumbBottom - now.thumbTop != thumbHeight) return *why = "thumb resized", false;
      const double at = now.trackTop + static_cast<double>(track - thumbHeight) * top / kLastTop;
      if (std::abs(now.thumbTop - at) > 1) {
        return *why = "thumb at " + std::to_string(now.thumbTop) + ", not " + std::to_string(at), false;
      }
      std::map<std::wstring, std::vector<uint32_t>> seen;
      for (int row = top; row < top + kShown; ++row) {
        RECT r = rects[static_cast<size_t>(row - top)];
        if (r.top < list.top || r.bottom > list.bottom) return *why = "row " + std::to_string(row) + " outside", false;
        // Left of the text, a row is white unless lit.
        const bool lit = frame.pixels[static_cast<size_t>((r.top + r.bottom) / 2) * frame.width + r.left + 2] != 0xFFFFFF;
        if (lit != (row == selected)) return *why = "row " + std::to_string(row) + (lit ? " lit" : " not lit"), false;
        if (row == selected) continue;
        r.right = std::min(r.right, static_cast<int32_t>(now.x - 2));
        std::vector<uint32_t> pixels = FolderBrowserDriver::Pixels(frame, r);
        const std::wstring& name = rows[static_cast<size_t>(row)];
        auto known = looks.find(name);
        if (known != looks.end() && known->second != pixels) return *why = "row " + std::to_string(row) + " drawn otherwise", false;
        seen.emplace(name, std::move(pixels));
      }
      looks.insert(seen.begin(), seen.end());
      shown = now;
      return true;
    };
    std::string why;
    ASSERT_TRUE(d.Until([&] { return drawnFrom(0, 1, &why); })) << why;
    // A click on the track, above or below the thumb, as the thumb lies then.
    const auto track_click = [&](bool below) {
      const POINT p = d.OnScreen(shown.x, below ? shown.thumbBottom + 4 : shown.thumbTop - 4);
      input_.Click(p.x, p.y);
    };
    // On the track where the middle of the thumb lies when the rows start at top.
    const auto track_at = [&](int top) {
      return d.OnScreen(shown.x, bar.trackTop + (track - thumbHeight) * top / kLastTop + thumbHeight / 2);
    };
    const POINT heldAt = track_at(2 * kShown), trackEnd = d.OnScreen(bar.x, bar.trackBottom - 2),
                trackStart = d.OnScreen(bar.x, bar.trackTop + 1);
    struct Step {
      const char* name;
      std::function<void()> act;
      int top;
      int selected;
    } steps[] = {
        {"a notch down", [&] { input_.Wheel(over.x, over.y, 1); }, 3, 1},
        {"two notches down", [&] { input_.Wheel(over.x, over.y, 2); }, 9, 1},
        {"a notch up", [&] { input_.Wheel(over.x, over.y, -1); }, 6, 1},
        {"down past the end", [&] { input_.Wheel(over.x, over.y, 20); }, kLastTop, 1},
        {"up past the start", [&] { input_.Wheel(over.x, over.y, -20); }, 0, 1},
        {"Page Down to the page's last row", [&] { input_.Press(XTestInput::Key::PageDown); }, 0, 9},
        {"Page Down a page on", [&] { input_.Press(XTestInput::Key::PageDown); }, 9, 18},
        {"Page Up to the page's first row", [&] { input_.Press(XTestInput::Key::PageUp); }, 9, 9},
        {"Page Up a page back", [&] { input_.Press(XTestInput::Key::PageUp); }, 0, 0},
        {"the track below the thumb", [&] { track_click(true); }, kShown, 0},
        {"again", [&] { track_click(true); }, 2 * kShown, 0},
        {"the track above the thumb", [&] { track_click(false); }, kShown, 0},
        // Held, the track goes on paging by itself until the thumb reaches the pointer, and on
        // again when the pointer goes further; the release ends it.
        {"held below the thumb", [&] { input_.ButtonDown(heldAt.x, heldAt.y); }, 2 * kShown, 0},
        {"held there a while", [&] {
           // A page too many would come within this wait (on a slow machine it may come later,
           // and then this passes without having shown anything).
           std::this_thread::sleep_for(std::chrono::seconds(1));
         }, 2 * kShown, 0},
        {"the held pointer down to the track's end", [&] { input_.MoveTo(trackEnd.x, trackEnd.y); }, kLastTop, 0},
        {"released", [&] { input_.ButtonUp(trackEnd.x, trackEnd.y); }, kLastTop, 0},
        {"held above the thumb", [&] { input_.ButtonDown(trackStart.x, trackStart.y); }, 0, 0},
        {"released at the start", [&] { input_.ButtonUp(trackStart.x, trackStart.y); }, 0, 0},
        {"a click below the thumb", [&] { track_click(true); }, kShown, 0},
        // Home and End bring the selection into view even when it stays the row it was.
        {"Home on the first row, scrolled away", [&] { input_.Press(XTestInput::Key::Home); }, 0, 0},
        {"End", [&] { input_.Press(XTestInput::Key::End); }, kLastTop, kRows - 1},
        {"a notch up from the end", [&] { input_.Wheel(over.x, over.y, -1); }, kLastTop - 3, kRows - 1},
        {"End on the last row, scrolled away", [&] { input_.Press(XTestInput::Key::End); }, kLastTop, kRows - 1},
        {"Home", [&] { input_.Press(XTestInput::Key::Home); }, 0, 0},
        {"the track below the thumb once more", [&] { track_click(true); }, kShown, 0},
    };
    for (const Step& step : steps) {
      step.act();
      EXPECT_TRUE(d.Until([&] { return drawnFrom(step.top, step.selected, &why); })) << step.name << ": " << why;
    }

    // The thumb drags: the pointer held goes on counting outside the list and the box, the
    // rows follow the thumb, and the release, wherever it is, ends the drag.
    bar = shown;
    const int grabY = (bar.thumbTop + bar.thumbBottom) / 2;
    const RECT whole = d.PartRect(IDCANCEL);
    const POINT grab = d.OnScreen(bar.x, grabY);
    input_.ButtonDown(grab.x, grab.y);
    struct Move {
      const char* name;
      POINT to;
      int top;
    } moves[] = {
        {"down inside the list", POINT{grab.x, grab.y + 1}, kShown},
        {"far below the box", d.OnScreen(bar.x, whole.bottom + 200), kLastTop},
        {"far above, right of the box", d.OnScreen(list.right + 300, list.top - 100), 0},
        {"back where it was grabbed, left of the list", d.OnScreen(list.left - 60, grabY), kShown},
    };
    for (const Move& move : moves) {
      input_.MoveTo(move.to.x, move.to.y);
      EXPECT_TRUE(d.Until([&] { return drawnFrom(move.top, 0, &why); })) << move.name << ": " << why;
    }
    const POINT drop = d.OnScreen(bar.x, grabY + track / 3);
    input_.MoveTo(drop.x, drop.y);
    EXPECT_TRUE(d.Until([&] { return d.TopRow() > kShown + 5; })) << d.TopRow();
    // Released right of the box, over the window below, which takes no input while the box
    // is up: the rows stay where the thumb was dropped.
    const POINT release = d.OnScreen(list.right + 150, grabY + track / 3);
    input_.ButtonUp(release.x, release.y);
    EXPECT_TRUE(d.Until([&] { return GetCapture() == nullptr; }));
    const int dropped = d.TopRow();
    EXPECT_GT(dropped, kShown + 5);
    // The pointer moving over the list afterwards scrolls nothing, and a click on a row only
    // selects it: the drag is over.
    input_.MoveTo(grab.x, grab.y - track / 3);
    input_.MoveTo(drop.x, drop.y + track / 3);
    d.ClickRow(dropped + 2);
    EXPECT_TRUE(d.Until([&] { return d.Selected() == dropped + 2; })) << d.Selected();
    EXPECT_EQ(d.TopRow(), dropped);
  });
  EXPECT_EQ(below_.inputWhileOpen, 0);
}

// A letter typed in the list selects the next folder whose name starts with it, case aside,
// wrapping round past the last (the same letter again goes on to the next such folder), and
// letters typed one soon after another make one name to jump to. The selection is scrolled
// into view and lit, and the field follows it as it does the arrow keys.
TEST_F(FolderBrowserX11Test, TypedLettersJumpToTheNextFolderStartingWithThem) {
  std::vector<std::string> names = {"apple", "Avocado", "banana", "Berry", "zebra"};
  for (int i = 0; i < 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof(name), "f%02d", i);
    names.push_back(name);
  }
  for (const std::string& name : names) std::filesystem::create_directories(root_ + "/many/" + name);
  // Rows: "..", apple, Avocado, banana, Berry, f00 to f29 (5 to 34), zebra (35); ten shown.
  struct Typed {
    const char* text;
    int selected, top;
    const char* path;  // below "many"
  };
  const struct {
    const char* name;
    const char* start;  // below "many"
    bool together;      // each letter soon after the one before, or after a long pause
    std::vector<Typed> typed;
  } cases[] = {
      {"letters apart", "banana", false,
       {{"z", 35, 26, "zebra"},
        {"a", 1, 1, "apple"},
        {"a", 2, 1, "Avocado"},
        {"a", 1, 1, "apple"},
        {"B", 3, 1, "banana"},
        {"b", 4, 1, "Berry"},
        {"q", 4, 1, "Berry"},
        {".", 4, 1, "Berry"}}},
      {"letters together", "zebra", true,
       {{"f2", 25, 16, "f20"}, {"5", 30, 21, "f25"}, {"9", 30, 21, "f25"}}},
      {"one letter over and over", "zebra", true,
       {{"b", 3, 3, "banana"}, {"b", 4, 3, "Berry"}, {"b", 3, 3, "banana"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputTiming timing;
    timing.typeAheadMs = c.together ? 3600 * 1000 : 0;
    SetInputTiming(timing);
    below_.start = In(std::string("many/") + c.start);
    Run([&](FolderBrowserDriver& d) {
      if (!Open(d)) return;
      const int start = d.Selected();
      d.ClickRow(start);
      ASSERT_TRUE(d.Until([&] { return GetFocus() == d.Part(kFolderBrowserListId); }));
      for (const Typed& t : c.typed) {
        input_.Type(t.text);
        const RECT list = d.PartRect(kFolderBrowserListId);
        const testsupport::AllOf jumped{
            {"the row is selected", [&] { return d.Selected() == t.selected; }},
            {"the list shows it from the row expected", [&] { return d.TopRow() == t.top; }},
            {"the field shows its folder", [&] { return d.Path() == In(std::string("many/") + t.path); }},
            {"the row lies inside the list",
             [&] {
               const RECT r = d.RowRect(t.selected);
               return r.top >= list.top && r.bottom <= list.bottom;
             }},
            {"the row is lit left of its text",
             [&] {
               const RECT r = d.RowRect(t.selected);
               return d.Pixels(RECT{r.left + 2, (r.top + r.bottom) / 2, r.left + 3, (r.top + r.bottom) / 2 + 1}) !=
                      std::vector<uint32_t>{0xFFFFFF};
             }}};
        EXPECT_TRUE(d.Until(jumped)) << "typed " << t.text << ": " << jumped.Missing() << " (row " << d.Selected()
                                     << ", top " << d.TopRow() << ", " << d.Path() << ")";
      }
    });
  }
  SetInputTiming(InputTiming{});
}

// A folder that went away while it was listed, once entered, gives the list of its nearest
// folder that is still there, with the field showing that folder.
TEST_F(FolderBrowserX11Test, AVanishedFolderEnteredShowsItsNearestExistingParent) {
  using Rows = std::vector<std::wstring>;
  struct Case {
    const char* name;
    std::string start;    // preselected: its folder is listed, it is selected
    std::string removed;  // removed while listed
    std::string shown;    // the folder listed after going into the selected row
    Rows rows;
  } cases[] = {
      {"the folder itself", "beta", "beta", "", Rows{L"..", L"alpha", L"locked", L"zeta"}},
      {"it and the folders above it", "alpha/inner/deep", "alpha", "", Rows{L"..", L"beta", L"locked", L"zeta"}},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(root_ + "/alpha/inner/deep");
    std::filesystem::create_directories(root_ + "/beta");
    below_.start = In(c.start);
    Run([&](FolderBrowserDriver& d) {
      if (!Open(d)) return;
      EXPECT_EQ(d.Path(), In(c.start)) << c.name;
      {
        // As the tree's owner: the driver reads as the unprivileged user, as the box does.
        const int reader = ::setfsuid(::geteuid());
        std::filesystem::remove_all(root_ + "/" + c.removed);
        ::setfsuid(static_cast<uid_t>(reader));
      }
      input_.Press(XTestInput::Key::Return);
      EXPECT_TRUE(d.Until([&] { return d.Rows() == c.rows; })) << c.name << ": " << d.Rows().size() << " rows";
      EXPECT_EQ(d.Path(), In(c.shown)) << c.name;
    });
  }
}

// A name wider than the list is cut to what fits and ends with an ellipsis: its ink stays
// inside the row, and the last marks drawn are three dots on the baseline.
TEST_F(FolderBrowserX11Test, ANameWiderThanTheListEndsWithAnEllipsis) {
  const std::string wide(120, 'W');
  std::filesystem::create_directories(root_ + "/" + wide);
  Run([&](FolderBrowserDriver& d) {
    if (!Open(d)) return;
    const std::vector<std::wstring> rows = d.Rows();
    const auto at = std::find(rows.begin(), rows.end(), FromNativePath(wide));
    ASSERT_NE(at, rows.end());
    const int row = static_cast<int>(at - rows.begin());
    ASSERT_NE(d.Selected(), row);
    const RECT list = d.PartRect(kFolderBrowserListId);
    const RECT r = d.RowRect(row);
    // The text's ink, column by column, up to the list's frame.
    std::vector<std::pair<int, int>> ink;
    const testsupport::AllOf drawn{
        {"the row's first column is blank",
         [&] {
           ink = InkColumns(d.box(), RECT{r.left, r.top, list.right - 1, r.bottom});
           return ink.front().first < 0;
         }},
        {"over 100 of the row's columns have ink",
         [&] { return std::count_if(ink.begin(), ink.end(), [](auto c) { return c.first >= 0; }) > 100; }}};
    ASSERT_TRUE(d.Until(drawn)) << "the row is not drawn: " << drawn.Missing();
    int last = static_cast<int>(ink.size()) - 1;
    while (last >= 0 && ink[static_cast<size_t>(last)].first < 0) --last;
    int capTop = r.bottom, baseline = r.top;
    for (const auto& c : ink) {
      if (c.first >= 0) capTop = std::min(capTop, c.first), baseline = std::max(baseline, c.second);
    }
    // Room after the text: it is not cut by the row's edge.
    EXPECT_LT(r.left + last, list.right - 6) << "the text runs to the edge";
    // From the right: three runs of low ink (the dots), then a letter's full height.
    int dots = 0, x = last;
    while (x >= 0) {
      const auto& c = ink[static_cast<size_t>(x)];
      if (c.first >= 0 && c.first < (capTop + baseline) / 2) break;
      if (c.first >= 0 && (x == last || ink[static_cast<size_t>(x + 1)].first < 0)) ++dots;
      --x;
    }
    EXPECT_EQ(dots, 3) << "the text does not end with an ellipsis";
    EXPECT_GT(x, 100) << "too little of the name is shown";
  });
}

}  // namespace
