// The setup dialog's folder button and the browser it opens: under an X server of the test's
// own (Xvfb; skipped without it) a user's clicks open it over the dialog, which takes none of
// them while it is up, and the folder chosen becomes the install path; and in every language
// the browser's texts fit their boxes, measured with the text code that draws them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "foundation/folders.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/png_file.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/dialog/setup_stats.h"
#include "setup/texts/ui_text_tables.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "tests/setup/dialog/recording_install_press.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/setup/dialog/x11_dialog_fixture.h"
#include "tests/support/folder_browser_driver.h"
#include "tests/support/private_x_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_test_input.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

// Counts the input that reaches the dialog's window while a folder browser is up.
std::atomic<int> g_inputUnderBrowser{0};
WNDPROC g_dialogWindowProc = nullptr;
LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_CHAR:
      if (FolderBrowserDriver::Box()) ++g_inputUnderBrowser;
      break;
    default:
      break;
  }
  return CallWindowProcW(g_dialogWindowProc, hwnd, message, wParam, lParam);
}

class BrowseFolderX11Test : public X11DialogTest {
 protected:
  std::unique_ptr<IInstallPress> MakeInstallPress() override { return std::make_unique<RecordingInstallPress>(); }
  void SetUp() override {
    X11DialogTest::SetUp();
    if (!hwnd_) return;
    g_inputUnderBrowser = 0;
    g_dialogWindowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(CountingProc));
  }
};

TEST_F(BrowseFolderX11Test, TheFolderButtonOpensABrowserModalOverTheDialogThatSetsTheInstallPath) {
  SetupDlg& d = *dialog_;
  const std::wstring start = d.m_strInstallPath;
  // Never a browser that makes folders outside the sandbox.
  ASSERT_EQ(ToNativePath(start).rfind(home_ / "Program Files/", 0), 0u) << ToNativePath(start);
  // The folder that holds the install folder.
  const std::string programs = std::filesystem::path(ToNativePath(start)).parent_path().string();
  ASSERT_TRUE(MakeDirs(FromNativePath(programs + "/Other").c_str()));
  RECT before{}, during{};
  std::atomic<bool> finished{false};
  std::thread user([&] {
    FolderBrowserDriver driver(input_);
    // The dialog is on the server (its page is painted) before the first click.
    EXPECT_TRUE(FolderBrowserDriver::Until([&] {
      uint32_t pixel = 0xFFFFFF;
      return ReadShownPixel(hwnd_, 300, 200, &pixel) && pixel != 0xFFFFFF;
    })) << "the dialog is not shown";
    // Custom opens the options panel with the folder button.
    POINT p = ScreenCentre(hwnd_, d.m_pChkOptions);
    input_.Click(p.x, p.y);
    EXPECT_TRUE(driver.Until([&] { return d.m_pBtnBrowse->IsVisible(); }));
    // The panel grows the window: the button is there on the server too before it is clicked.
    const RECT button = d.m_pBtnBrowse->GetRect().GetRect();
    EXPECT_TRUE(driver.Until([&] {
      uint32_t pixel = 0;
      return ReadShownPixel(hwnd_, (button.left + button.right) / 2, (button.top + button.bottom) / 2, &pixel);
    })) << "the options panel is not shown";
    GetWindowRect(hwnd_, &before);
    const POINT folderButton = ScreenCentre(hwnd_, d.m_pBtnBrowse);
    input_.Click(folderButton.x, folderButton.y);
    if (!driver.WaitForBox()) {
      ADD_FAILURE() << "no folder browser";
    } else {
      EXPECT_EQ(GetWindow(driver.box(), GW_OWNER), hwnd_);
      EXPECT_FALSE(IsWindowEnabled(hwnd_));
      // It opens beside the install folder, with it selected.
      const std::vector<std::wstring> rows = driver.Rows();
      EXPECT_EQ(rows, (std::vector<std::wstring>{L"..", L"Lumenix", L"Other"}));
      EXPECT_EQ(driver.Path(), start);
      // Clicks on the dialog's body and on its folder button, where the box leaves them
      // uncovered, reach nothing.
      RECT box;
      GetWindowRect(driver.box(), &box);
      for (POINT q : {POINT{before.left + 12, before.top + 60}, folderButton}) {
        if (!PtInRect(&box, q)) input_.Click(q.x, q.y);
      }
      driver.ClickRow(2);
      EXPECT_TRUE(driver.Until([&] { return driver.Path() == FromNativePath(programs + "/Other"); })) << driver.Path();
      GetWindowRect(hwnd_, &during);
      driver.ClickPart(IDOK);
      EXPECT_TRUE(driver.Until([&] { return !FolderBrowserDriver::Box(); }));
    }
    driver.CloseEveryBox();
    finished = true;
  });
  Pump([&] { return finished.load(); }, 600000);
  user.join();
  EXPECT_EQ(d.m_strInstallPath, FromNativePath(programs + "/Other/Lumenix"));
  EXPECT_EQ(GetWindowTextString(d.m_hEditPath), d.m_strInstallPath);
  EXPECT_EQ(g_inputUnderBrowser, 0);
  // The dialog stayed where it was, and takes input again.
  EXPECT_EQ(during.left, before.left);
  EXPECT_EQ(during.top, before.top);
  EXPECT_TRUE(IsWindowEnabled(hwnd_));
}

// The browser's prompt (UI text 17) and buttons in each language: each box is at least as
// wide and as tall as its text, measured in the part's own font.
// The buttons speak the system's language, as the system's own boxes do; with the installer's
// language following the system's, the whole box is in one language.
struct SystemButtons {
  uint16_t langId;
  const wchar_t *caption, *ok, *cancel;
};
constexpr SystemButtons kSystemButtons[] = {
    {0x0409, L"Browse For Folder", L"OK", L"Cancel"},
    {0x0407, L"Ordner suchen", L"OK", L"Abbrechen"},
    {0x040C, L"Rechercher un dossier", L"OK", L"Annuler"},
    {0x0C0A, L"Buscar carpeta", L"Aceptar", L"Cancelar"},
    {0x0410, L"Cerca cartella", L"OK", L"Annulla"},
    {0x0416, L"Procurar pasta", L"OK", L"Cancelar"},
    {0x0413, L"Bladeren naar map", L"OK", L"Annuleren"},
    {0x0415, L"Przeglądanie w poszukiwaniu folderu", L"OK", L"Anuluj"},
    {0x0419, L"Обзор папок", L"ОК", L"Отмена"},
    {0x0405, L"Procházet složky", L"OK", L"Storno"},
    {0x040E, L"Tallózás a mappák között", L"OK", L"Mégse"},
    {0x0414, L"Bla etter mappe", L"OK", L"Avbryt"},
    {0x041D, L"Bläddra efter mapp", L"OK", L"Avbryt"},
    {0x0411, L"フォルダーの参照", L"OK", L"キャンセル"},
    {0x0804, L"浏览文件夹", L"确定", L"取消"},
    {0x0404, L"瀏覽資料夾", L"確定", L"取消"},
};

TEST(BrowseFolderTest, ThePromptAndButtonsFitTheirBoxesInEveryLanguage) {
  ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
  SetScreenDpi(0);
  SetFolderBrowserAnswer(nullptr);
  size_t count = 0;
  const UiLanguageTable* tables = GetUiLanguageTables(&count);
  ASSERT_EQ(count, 16u);
  std::set<const UiLanguageTable*> covered;
  for (const SystemButtons& system : kSystemButtons) {
    const UiLanguageTable* table = ChooseUiLanguage(system.langId).language;
    ASSERT_NE(table, nullptr) << std::hex << system.langId;
    ASSERT_GE(table, tables);
    ASSERT_LT(table, tables + count);
    covered.insert(table);
    const char* code = table->code;
    std::wstring prompt;
    for (size_t r = 0; r < table->rowCount; ++r) {
      if (table->rows[r].id == 17) prompt = table->rows[r].text;
    }
    SCOPED_TRACE(code);
    ASSERT_FALSE(prompt.empty());
    SetSystemDefaultLangIDOverride(system.langId);
    std::atomic<bool> checked{false};
    std::thread user([&] {
      HWND box = nullptr;
      if (!FolderBrowserDriver::Until([&] { return (box = FolderBrowserDriver::Box()) != nullptr; })) {
        ADD_FAILURE() << "no folder browser";
        return;
      }
      EXPECT_EQ(GetWindowTextString(GetDlgItem(box, kFolderBrowserPromptId)), prompt);
      EXPECT_EQ(GetWindowTextString(box), system.caption);
      EXPECT_EQ(GetWindowTextString(GetDlgItem(box, IDOK)), system.ok);
      EXPECT_EQ(GetWindowTextString(GetDlgItem(box, IDCANCEL)), system.cancel);
      for (int id : {kFolderBrowserPromptId, IDOK, IDCANCEL}) {
        HWND part = GetDlgItem(box, id);
        if (!part) {
          ADD_FAILURE() << "no part " << id;
          continue;
        }
        RECT client;
        GetClientRect(part, &client);
        const std::wstring text = GetWindowTextString(part);
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(part, WM_GETFONT, 0, 0)));
        RECT need{0, 0, client.right, 0};
        DrawTextW(dc, text.c_str(), -1, &need,
                  DT_CALCRECT | DT_NOPREFIX | (id == kFolderBrowserPromptId ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        EXPECT_LE(need.right, client.right) << id;
        EXPECT_LE(need.bottom, client.bottom) << id;
      }
      // With LUMENIX_SCREENSHOT_DIR, the German and Japanese boxes' pictures, to look at.
      const char* shots = std::getenv("LUMENIX_SCREENSHOT_DIR");
      if (shots && (std::string(code) == "GER" || std::string(code) == "JPN")) {
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
        WritePngFile(std::string(shots) + "/folder-browser-" + code + ".png", pixels, width, height);
      }
      checked = true;
      InjectKey(box, VK_ESCAPE, 0);
    });
    BROWSEINFOW info;
    info.lpszTitle = prompt.c_str();
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    user.join();
    EXPECT_EQ(item, nullptr);
    EXPECT_TRUE(checked);
  }
  SetSystemDefaultLangIDOverride(0);
  EXPECT_EQ(covered.size(), count);
}

}  // namespace
