// Every text the installer draws, in each of its sixteen languages, on every page of its
// layouts and in its skinned boxes, fits the box it is drawn in. The text code reports what
// each drawing call laid out (the lines' widths in the font selected for the drawing), so
// the test measures with the code that draws, whatever control or page drew it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/text_conversion.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "setup/dialog/page_painter.h"
#include "platform/codepage.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/toolkit/text_extent.h"
#include "setup/dialog/setup_stats.h"
#include "setup/dialog/uninstall_message_box.h"
#include "setup/product/product_config.h"
#include "setup/toolkit/skin_message_box.h"
#include "setup/texts/ui_text.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/setup/dialog/status_downloader.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

struct Language {
  uint16_t id;
  const char* code;
};
void PrintTo(const Language& language, std::ostream* out) { *out << language.code; }

const Language kLanguages[] = {
    {0x0409, "ENU"}, {0x0404, "CHT"}, {0x0804, "CHS"}, {0x0411, "JPN"}, {0x040C, "FRA"}, {0x0407, "GER"},
    {0x0419, "RUS"}, {0x0405, "CSY"}, {0x0C0A, "ESP"}, {0x040E, "HUN"}, {0x0410, "ITA"}, {0x0413, "NLD"},
    {0x0414, "NOR"}, {0x0415, "POL"}, {0x0416, "BRA"}, {0x041D, "SVE"},
};

// Collects every text drawn that its box cuts: wider than the box, a word broken inside, or
// wrapped into more lines than the box is tall.
class MisfitCollector {
 public:
  MisfitCollector() {
    SetTextLayoutObserver([this](const TextLayout& layout) { Note(layout); });
  }
  ~MisfitCollector() { SetTextLayoutObserver(nullptr); }
  MisfitCollector(const MisfitCollector&) = delete;
  MisfitCollector& operator=(const MisfitCollector&) = delete;

  // Names what is drawn next, for the report.
  void At(const std::string& where) {
    std::lock_guard<std::mutex> lock(mutex_);
    where_ = where;
  }
  // The path field scrolls its text: it is no label.
  void Skip(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    skipped_.push_back(text);
  }
  std::vector<std::string> Misfits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return misfits_;
  }
  size_t Drawn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawn_;
  }

 private:
  void Note(const TextLayout& layout) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(skipped_.begin(), skipped_.end(), layout.text) != skipped_.end()) return;
    if (layout.format & DT_END_ELLIPSIS) return;  // shortened on purpose
    ++drawn_;
    const int width = layout.rect.right - layout.rect.left, height = layout.rect.bottom - layout.rect.top;
    const int widest = layout.lineWidths.empty() ? 0 : *std::max_element(layout.lineWidths.begin(), layout.lineWidths.end());
    const int tall = layout.lineHeight * static_cast<int>(layout.lineWidths.size());
    const bool wrapped = !(layout.format & DT_SINGLELINE);
    if (widest <= width && !layout.brokenWord && (!wrapped || tall <= height)) return;
    char box[160];
    std::snprintf(box, sizeof(box), "needs %d x %d%s, box (%d, %d, %d, %d) is %d x %d, format 0x%X", widest, tall,
                  layout.brokenWord ? " and breaks a word" : "", static_cast<int>(layout.rect.left),
                  static_cast<int>(layout.rect.top), static_cast<int>(layout.rect.right),
                  static_cast<int>(layout.rect.bottom), width, height, layout.format);
    // Reported once, where it was first drawn.
    const std::string misfit = "\"" + WideStringToUtf8(layout.text) + "\" " + box;
    if (std::find(seen_.begin(), seen_.end(), misfit) != seen_.end()) return;
    seen_.push_back(misfit);
    misfits_.push_back(where_ + ": " + misfit);
  }

  mutable std::mutex mutex_;
  std::string where_;
  std::vector<std::wstring> skipped_;
  std::vector<std::string> seen_, misfits_;
  size_t drawn_ = 0;
};

// The product's configuration with the survey layout switched on or off.
class LayoutConfig : public LumenixProductConfig {
 public:
  bool UseAlternateLayout() override { return alternate; }
  bool alternate = false;
};

class TextFitTest : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    SetSetupDlgTuning(FastTuning(1, 5));
    SetSystemDefaultLangIDOverride(GetParam().id);
    saved_ = GetProductConfig();
    config_ = std::make_shared<LayoutConfig>();
    GetProductConfig() = config_;
  }
  void TearDown() override {
    CloseDialog();
    GetProductConfig() = saved_;
    SetSystemDefaultLangIDOverride(0);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetDialogGlobals();
  }

  // Opens the install layout; the test draws its pages by hand.
  void OpenDialog() {
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    dialog_->SetStats(std::make_shared<SilentStats>());
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
    dialog_->StopWorkerThreads();
    misfits_.Skip(dialog_->m_strInstallPath);
  }
  // Opens the dialog and builds the uninstall layout in its place.
  void OpenUninstallLayout(bool survey) {
    config_->alternate = survey;
    OpenDialog();
    dialog_->UseUninstallLayoutForTesting();
    dialog_->CreateControls();
  }
  void CloseDialog() {
    if (dialog_) dialog_->m_pDownloader = nullptr;
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
  }

  // Composes the page into a context of the window's client size, as the dialog does.
  void Compose(const std::string& where, SetupPage page) {
    misfits_.At(where);
    RECT client;
    GetClientRect(hwnd_, &client);
    HDC window = GetDC(hwnd_);
    HDC dc = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    {
      std::lock_guard<std::recursive_mutex> lock(dialog_->m_mutex);
      painter_->ComposePage(*dialog_, dc, page);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(hwnd_, window);
  }
  // The same with UI text id showing the text of another id: a page line that may show
  // either is measured with each.
  void ComposeWithText(const std::string& where, SetupPage page, int id, int shownId) {
    static std::list<std::wstring> keptTexts;  // the tables keep the pointers they are given
    const std::wstring& saved = keptTexts.emplace_back(GetUiText(id));
    const std::wstring& shown = keptTexts.emplace_back(GetUiText(shownId));
    const UiTextRow swap[] = {{id, shown.c_str()}};
    ApplyUiTextTable(swap, 1);
    Compose(where, page);
    const UiTextRow back[] = {{id, saved.c_str()}};
    ApplyUiTextTable(back, 1);
  }

  void DrawInstallPages() {
    OpenDialog();
    SetupDlg& d = *dialog_;
    SendMessageW(hwnd_, WM_TIMER, kCountdownTimer, 0);  // "... in 30 seconds."
    Compose("ready page", SetupPage::Ready);
    d.OnBtnOptions();
    Compose("ready page with the options", SetupPage::Ready);
    // A check box's label that needs more than its language's width pushes the link after it
    // along, never lies under it.
    for (const auto& [box, link] : {std::pair{d.m_pChkAgree, d.m_pLinkLicense},
                                    std::pair{d.m_pChkJoinPlan, d.m_pLinkUserExperience}}) {
      const int labelEnd = box->GetRect().GetRect().left + 20 +
                           MeasureText(box->GetFont(), box->GetText(), DT_SINGLELINE, 0).cx;
      EXPECT_LE(labelEnd, link->GetRect().GetRect().left) << WideToMultiByte(CP_UTF8, box->GetText());
    }
    d.OnBtnOptions();

    StatusDownloader downloader;
    d.m_eInstall = 1;
    d.UpdateCtrlStatus(1);
    d.m_pDownloader = &downloader;
    Compose("download page, nothing known", SetupPage::Download);
    downloader.status.total = 1000000;
    downloader.status.written = 1000000;
    Compose("download page, all written", SetupPage::Download);
    downloader.status.written = 999999;
    Compose("download page, downloading", SetupPage::Download);
    d.m_pDownloader = nullptr;

    // A download that failed, then the retry.
    d.m_eInstall = 3;
    d.UpdateCtrlStatus(3);
    Compose("failed page", SetupPage::DownloadFailed);
    ComposeWithText("failed page, the folder cannot be written", SetupPage::DownloadFailed, 44, 33);
    ComposeWithText("failed page, the disk is full", SetupPage::DownloadFailed, 44, 34);
    d.m_eInstall = 1;
    d.UpdateCtrlStatus(1);

    d.m_bDownloadFinished = true;
    d.m_nRenderPhase = 1;
    d.m_nInstallPermille = 1000;
    d.m_bBufferReady[d.m_nPaintIndex] = 1;
    Compose("unpack page", SetupPage::Unpack);

    d.m_eInstall = 2;
    d.UpdateCtrlStatus(2);
    Compose("finished page", SetupPage::Finished);
    d.m_bRestartPending = true;
    d.UpdateCtrlStatus(2);
    Compose("finished page, restart", SetupPage::Finished);
    CloseDialog();
  }

  void DrawPlainUninstallPage() {
    OpenUninstallLayout(false);
    SetupDlg& d = *dialog_;
    Compose("uninstall page", SetupPage::Ready);
    d.ShowPlainUninstallStarted();
    Compose("uninstall page, uninstalling", SetupPage::Ready);
    d.m_nUninstallStatusText = 26;
    d.ShowPlainUninstallFinished();
    Compose("uninstall page, finished", SetupPage::Ready);
    CloseDialog();
  }

  void DrawSurveyLayout() {
    OpenUninstallLayout(true);
    SetupDlg& d = *dialog_;
    Compose("survey page", SetupPage::Alternate);
    std::vector<int> reasons;
    for (const SurveyOptionRow& row : d.m_vecSurveyRows) reasons.push_back(row.reasonTextId);
    for (int reason : reasons) {
      d.OnSurveyCommand(1000 + reason);
      Compose("survey page, reason " + std::to_string(reason) + " chosen", SetupPage::Alternate);
    }
    for (int state : {5, 6, 7}) {
      d.m_eInstall = state;
      d.UpdateCtrlStatus(state);
      Compose("survey layout, state " + std::to_string(state), SetupPage::Alternate);
    }
    CloseDialog();
  }

  // Shows the box modeless, draws it once by hand and closes it.
  void DrawBox(const std::string& where, SkinBoxDlg* box) {
    HWND hwnd = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMsgBoxDialogId), nullptr, SkinBoxDlg::DlgProc,
                                   reinterpret_cast<LPARAM>(box));
    ASSERT_NE(hwnd, nullptr) << where;
    box->StopRefresh();
    misfits_.At(where);
    box->OnPaint();
    DestroyWindow(hwnd);
  }

  void DrawSkinnedBoxes() {
    // The boxes take the language the dialog chose.
    OpenDialog();
    const std::wstring name = GetCfgProductNameW();
    struct Box {
      std::wstring caption;
      int text;
      std::wstring extra;  // a second paragraph
      int first, second;   // -1: a one-button box
    };
    const Box boxes[] = {
        {name, 87, L"", 19, 20}, {name, 42, L"", 11, -1}, {name, 35, L"", 11, -1}, {name, 32, L"", 11, -1},
        {name, 33, L"", 11, -1}, {name, 34, L"", 11, -1},
        {name + L" " + GetUiText(23), 74, std::wstring(L"\r\n\r\n") + GetUiText(75), 11, 12},
    };
    for (const Box& b : boxes) {
      const std::wstring message = GetUiText(b.text) + b.extra;
      const bool two = b.second >= 0;
      SkinMessageBox box(two ? SkinMessageBox::kModeTwoButtons : SkinMessageBox::kModeOneButton, b.caption, message,
                         GetUiText(b.first), two ? GetUiText(b.second) : L"");
      DrawBox("message box " + std::to_string(b.text), &box);
    }
    UninstallMessageBox uninstall;
    DrawBox("uninstall confirmation", &uninstall);
    CloseDialog();
  }

  TempHome home_;
  std::shared_ptr<LumenixProductConfig> saved_;
  std::shared_ptr<LayoutConfig> config_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  std::unique_ptr<IPagePainter> painter_ = MakePagePainter();
  HWND hwnd_ = nullptr;
  MisfitCollector misfits_;
};

// A button or label is never narrower than its text, nor a wrapped text taller than its box.
TEST_P(TextFitTest, EveryTextFitsItsBox) {
  DrawInstallPages();
  DrawPlainUninstallPage();
  DrawSurveyLayout();
  DrawSkinnedBoxes();
  EXPECT_GT(misfits_.Drawn(), 100u);  // the pages were drawn with their texts
  for (const std::string& misfit : misfits_.Misfits()) ADD_FAILURE() << misfit;
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

}  // namespace
