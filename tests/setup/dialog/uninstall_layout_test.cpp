// The uninstall layouts of the setup dialog on the in-memory backend: the plain page and the
// survey layout built through the test seam, their controls, the survey layout's states, the
// survey rows' stacking, the plain page's progress and the end page's seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/shell.h"
#include "platform/gui/window.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/toolkit/process_ctrl.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_params.h"
#include "setup/dialog/setup_stats.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/texts/ui_text.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

class LayoutConfig : public LumenixProductConfig {
 public:
  bool UseAlternateLayout() override { return alternate; }
  // The product's rows and one with a link.
  std::vector<UninstallSurveyItem> GetUninstallSurveyItems() override {
    std::vector<UninstallSurveyItem> items = LumenixProductConfig::GetUninstallSurveyItems();
    UninstallSurveyItem link;
    link.kind = 8;
    link.reasonTextId = 68;
    link.spare = 69;
    items.push_back(link);
    return items;
  }
  bool alternate = false;
};

struct Rect {
  int l, t, r, b;
};

void ExpectRect(CommonCtrl* ctrl, Rect want, const char* what) {
  ASSERT_NE(ctrl, nullptr) << what;
  CommonRect rect = ctrl->GetRect();
  EXPECT_EQ(rect.Left(), want.l) << what;
  EXPECT_EQ(rect.Top(), want.t) << what;
  EXPECT_EQ(rect.Right(), want.r) << what;
  EXPECT_EQ(rect.Bottom(), want.b) << what;
}

std::wstring SecondsText(int seconds) {
  std::wstring text = GetUiText(80);
  ReplaceAllW(text, L"XXX", std::to_wstring(seconds));
  return text;
}

class UninstallLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    ResetUninstallCountdownForTesting();
    SetSetupDlgTuning(FastTuning(1, 5));
    saved_ = GetProductConfig();
    config_ = std::make_shared<LayoutConfig>();
    GetProductConfig() = config_;
  }
  void TearDown() override {
    if (dialog_) dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    GetProductConfig() = saved_;
    SetSetupDlgTuning(SetupDlgTuning());
    ResetUninstallCountdownForTesting();
    ResetDialogGlobals();
  }

  // Opens the dialog with its install layout.
  void Open() {
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    dialog_->SetStats(std::make_shared<SilentStats>());
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
  }
  // Opens the dialog, then builds the uninstall layout the configuration chooses.
  void Build(bool alternate) {
    config_->alternate = alternate;
    Open();
    dialog_->UseUninstallLayoutForTesting();
    dialog_->CreateControls();
  }

  bool InDrawList(CommonCtrl* ctrl) {
    for (CommonCtrl* c : dialog_->m_vecDrawCtrls) {
      if (c == ctrl) return true;
    }
    return false;
  }

  TempHome home_;
  std::shared_ptr<LumenixProductConfig> saved_;
  std::shared_ptr<LayoutConfig> config_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  HWND hwnd_ = nullptr;
};

// What a layout loads and makes (skin bitmaps, fonts, the window's icon, the context the
// pages are composed in) goes with the dialog, however often the pages changed.
TEST_F(UninstallLayoutTest, EveryLayoutDeletesItsDrawingObjectsWithTheDialog) {
  // The stock objects are made once per process, on first use.
  GetStockObject(WHITE_BRUSH);
  GetStockObject(DEFAULT_GUI_FONT);
  struct Case {
    const char* name;
    bool uninstall, alternate;
    std::vector<int> states;
  };
  const Case cases[] = {
      {"install", false, false, {0, 1, 2, 3, 2, 0}},
      {"plain uninstall", true, false, {0, 1, 2, 0}},
      {"survey", true, true, {4, 5, 6, 7, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = GetGdiObjectCount();
    if (c.uninstall) {
      Build(c.alternate);
    } else {
      Open();
    }
    ASSERT_NE(dialog_, nullptr);
    for (int state : c.states) {
      dialog_->UpdateCtrlStatus(state);
      dialog_->m_eInstall = state;  // the page the state shows is composed
      dialog_->OnPaint();
    }
    EXPECT_GT(GetGdiObjectCount(), before);
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
    EXPECT_EQ(GetGdiObjectCount(), before);
  }
}

TEST_F(UninstallLayoutTest, PlainPageControls) {
  Build(false);
  SetupDlg& d = *dialog_;
  EXPECT_EQ(d.m_nWidth, 622);
  EXPECT_EQ(d.m_nHeight, 405);
  ExpectRect(d.m_pStaticUninstallQuestion, {20, 38, 582, 70}, "question");
  EXPECT_EQ(d.m_pStaticUninstallQuestion->GetText(), GetUiText(22));
  ExpectRect(d.m_pStaticUninstallPicture, {140, 70, 482, 298}, "picture");
  ExpectRect(d.m_pChkKeepConfig, {12, 364, 26, 378}, "keep box");
  EXPECT_EQ(d.m_pChkKeepConfig->GetId(), 1624);
  EXPECT_TRUE(d.m_pChkKeepConfig->IsChecked());
  EXPECT_TRUE(d.m_bKeepConfig);
  ExpectRect(d.m_pStaticKeepConfig, {34, 360, 392, 380}, "keep label");
  EXPECT_EQ(d.m_pStaticKeepConfig->GetText(), GetUiText(24));
  ExpectRect(d.m_pBtnUninstall, {402, 356, 502, 388}, "uninstall");
  EXPECT_EQ(d.m_pBtnUninstall->GetId(), 1625);
  EXPECT_EQ(d.m_pBtnUninstall->GetText(), GetUiText(23));
  ExpectRect(d.m_pBtnCancelUninstall, {512, 356, 612, 388}, "cancel");
  EXPECT_EQ(d.m_pBtnCancelUninstall->GetId(), 1626);
  ExpectRect(d.m_pUninstallProgress, {10, 378, 612, 388}, "progress");
  EXPECT_FALSE(d.m_pUninstallProgress->IsVisible());
  EXPECT_EQ(d.m_pUninstallProgress->GetPos(), 0);
  ExpectRect(d.m_pBtnClose, {600, 0, 617, 21}, "close");
  EXPECT_EQ(d.m_pBtnClose->GetId(), 1612);
  ExpectRect(d.m_pBtnMin, {580, 0, 597, 21}, "minimise");
  EXPECT_FALSE(d.m_pStaticLogoFinish->IsVisible());
  EXPECT_FALSE(d.m_pStaticVersion->IsVisible());
  // Every interactive control is drawn, over the rest.
  EXPECT_TRUE(InDrawList(d.m_pBtnUninstall));
  EXPECT_TRUE(InDrawList(d.m_pChkKeepConfig));
  EXPECT_EQ(d.m_vecDrawCtrls.back(), d.m_vecCtrls.back());
  // The survey layout's controls are not built.
  EXPECT_EQ(d.m_pBtnContinue, nullptr);
  EXPECT_TRUE(d.m_vecSurveyRows.empty());
}

TEST_F(UninstallLayoutTest, PlainPageShowsProgressAndTurnsCancelIntoFinish) {
  Build(false);
  SetupDlg& d = *dialog_;
  d.ShowPlainUninstallStarted();
  d.OnUninstallProgress(0, 0, 0);
  EXPECT_FALSE(d.m_pBtnUninstall->IsVisible());
  EXPECT_FALSE(d.m_pBtnCancelUninstall->IsVisible());
  EXPECT_TRUE(d.m_pUninstallProgress->IsVisible());
  ExpectRect(d.m_pStaticKeepConfig, {10, 348, 392, 378}, "status label");
  EXPECT_EQ(d.m_pStaticKeepConfig->GetText(), GetUiText(25));
  d.OnUninstallProgress(3, 40, 0);
  EXPECT_EQ(d.m_pUninstallProgress->GetPos(), 40);
  d.OnUninstallProgress(3, 140, 0);  // out of range: ignored
  EXPECT_EQ(d.m_pUninstallProgress->GetPos(), 40);

  d.OnUninstallProgress(1, 0, 0);
  EXPECT_TRUE(d.m_bUninstallDone);
  EXPECT_EQ(d.m_pUninstallProgress->GetPos(), 100);
  EXPECT_FALSE(d.m_pUninstallProgress->IsVisible());
  EXPECT_TRUE(d.m_pBtnCancelUninstall->IsVisible());
  EXPECT_EQ(d.m_pBtnCancelUninstall->GetId(), 1627);
  EXPECT_EQ(d.m_pBtnCancelUninstall->GetText(), GetUiText(27));
  EXPECT_EQ(d.m_pStaticKeepConfig->GetText(), GetUiText(26));
  EXPECT_TRUE(d.m_pStaticKeepConfig->IsVisible());
}

TEST_F(UninstallLayoutTest, SurveyLayoutControls) {
  Build(true);
  SetupDlg& d = *dialog_;
  const int W = 750, H = 568;
  EXPECT_EQ(d.m_nWidth, W);
  EXPECT_EQ(d.m_nHeight, H);
  EXPECT_EQ(d.m_eInstall, 4);
  ExpectRect(d.m_pBtnClose, {W - 32, 20, W - 24, 28}, "close");
  EXPECT_EQ(d.m_pBtnClose->GetId(), 1612);
  EXPECT_EQ(d.m_pStaticProductName->GetText(), GetCfgProductNameW());
  ExpectRect(d.m_pStaticSurveyQuestion, {20, 49, W - 40, 75}, "question");
  EXPECT_EQ(d.m_pStaticSurveyQuestion->GetText(), GetUiText(60));
  ExpectRect(d.m_pBtnContinue, {W - 230, H - 49, W - 130, H - 17}, "continue");
  EXPECT_EQ(d.m_pBtnContinue->GetId(), 1625);
  EXPECT_FALSE(d.m_pBtnContinue->IsEnabled());
  ExpectRect(d.m_pBtnSurveyCancel, {W - 120, H - 49, W - 20, H - 17}, "cancel");
  EXPECT_EQ(d.m_pBtnSurveyCancel->GetId(), 1626);

  const std::vector<UninstallSurveyItem> items = config_->GetUninstallSurveyItems();
  ASSERT_EQ(d.m_vecSurveyRows.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const SurveyOptionRow& row = d.m_vecSurveyRows[i];
    SCOPED_TRACE(i);
    ASSERT_NE(row.option, nullptr);
    EXPECT_EQ(row.option->GetId(), 1000 + items[i].reasonTextId);
    EXPECT_EQ(row.option->GetNotifyCode(), 1000);
    EXPECT_EQ(row.option->GetText(), GetUiText(items[i].reasonTextId));
    EXPECT_FALSE(row.option->IsChecked());
    EXPECT_EQ(row.reply != nullptr, (items[i].kind & 2) != 0);
    EXPECT_EQ(row.button != nullptr, (items[i].kind & 4) != 0);
    EXPECT_EQ(row.link != nullptr, (items[i].kind & 8) != 0);
    EXPECT_EQ(row.edit != nullptr, (items[i].kind & 1) != 0);
    if (row.button) {
      EXPECT_EQ(row.button->GetId(), 1100 + items[i].reasonTextId);
    }
    if (row.link) {
      EXPECT_EQ(row.link->GetId(), 1100 + items[i].reasonTextId);
      EXPECT_EQ(row.link->GetText(), GetUiText(items[i].spare));
    }
  }

  // End page.
  EXPECT_GE(d.m_nUninstallSeconds, 25);
  EXPECT_LE(d.m_nUninstallSeconds, 35);
  ExpectRect(d.m_pStaticEndHeader, {277, 79, W - 20, 105}, "header");
  EXPECT_EQ(d.m_pStaticEndHeader->GetText(), GetUiText(82));
  ASSERT_EQ(d.m_vecPromotedRows.size(), config_->GetPromotedProducts().size());
  // The entries stand one under the other.
  int top = 118;
  for (const PromotedProductRow& row : d.m_vecPromotedRows) {
    ExpectRect(row.control, {277, top, W - 20, top + 116}, "promoted");
    EXPECT_EQ(row.control->GetId(), 2001);
    EXPECT_EQ(row.control->GetNotifyCode(), 2000);
    top += 126;
  }
  // The result line wraps within the column when it must, and what lies under it moves
  // down by as much.
  const int grown = d.m_pStaticEndResult->GetRect().Bottom() - 177;
  EXPECT_GE(grown, 0);
  ExpectRect(d.m_pStaticEndResult, {20, 151, 247, 177 + grown}, "result");
  EXPECT_EQ(d.m_pStaticEndResult->GetText(), GetUiText(81));
  ExpectRect(d.m_pStaticEndUninstall, {20, 181 + grown, 247, 207 + grown}, "uninstall text");
  ExpectRect(d.m_pStaticEndSeconds, {20, 213 + grown, 247, 239 + grown}, "seconds");
  EXPECT_EQ(d.m_pStaticEndSeconds->GetText(), SecondsText(d.m_nUninstallSeconds));
  ExpectRect(d.m_pEndProgress, {20, 252 + grown, 239, 262 + grown}, "end progress");
  ExpectRect(d.m_pBtnFinish, {20, 195 + grown, 120, 227 + grown}, "finish");
  EXPECT_TRUE(d.m_pBtnFinish->IsEnabled());
  // The plain page is not built.
  EXPECT_EQ(d.m_pBtnUninstall, nullptr);
  EXPECT_EQ(d.m_pChkKeepConfig, nullptr);
}

// Every survey row shows its option's box (16 x 16) beside the reason, drawn on the row's
// own background; the chosen row's box is another than the others'.
TEST_F(UninstallLayoutTest, SurveyRowsShowTheirOptionBoxes) {
  Build(true);
  SetupDlg& d = *dialog_;
  d.StopWorkerThreads();  // the test paints
  MoveWindow(hwnd_, 0, 0, d.m_nWidth, d.m_nHeight, 0);  // the window was made for the install layout
  ASSERT_GE(d.m_vecSurveyRows.size(), 4u);
  d.OnSurveyCommand(1000 + d.m_vecSurveyRows[0].reasonTextId);
  d.OnPaint();
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(hwnd_, &width, &height);
  auto box = [&](size_t row) {
    const CommonRect option = d.m_vecSurveyRows[row].option->GetRect();
    std::vector<uint32_t> face;
    for (int y = option.Top() + 3; y < option.Top() + 19; ++y)
      for (int x = option.Left(); x < option.Left() + 16; ++x) face.push_back(pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
    return face;
  };
  for (size_t row = 0; row < d.m_vecSurveyRows.size(); ++row) {
    SCOPED_TRACE(row);
    // Rows past the survey's rectangle are cut off at its bottom.
    if (d.m_vecSurveyRows[row].option->GetRect().Top() + 19 > d.m_nHeight - 60) break;
    const uint32_t background = row % 2 == 0 ? ColorRefToPixel(0xFCFAFA) : 0xFFFFFFu;
    const std::vector<uint32_t> face = box(row);
    const auto drawn = std::count_if(face.begin(), face.end(), [&](uint32_t p) { return p != background; });
    EXPECT_GT(drawn, 30);                    // a box, not the bare row
    EXPECT_EQ(face.front(), background);     // its corner is the row's own background
  }
  EXPECT_NE(box(0), box(2));  // chosen and not, on the same background
  EXPECT_EQ(box(1), box(3));
}

TEST_F(UninstallLayoutTest, SurveyStatesSwitchThePageGroups) {
  Build(true);
  SetupDlg& d = *dialog_;
  struct Case {
    int state;
    bool survey, uninstalling, result;
    int resultText;
  };
  // State 4 is the one the layout was built in.
  const Case cases[] = {
      {4, true, false, false, 81}, {5, false, true, false, 81}, {6, false, false, true, 78},
      {7, false, false, true, 79}, {4, true, false, false, 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    if (c.state != 4 || &c != &cases[0]) d.UpdateCtrlStatus(c.state);
    EXPECT_EQ(d.m_pBtnContinue->IsVisible(), c.survey);
    EXPECT_EQ(d.m_pBtnSurveyCancel->IsVisible(), c.survey);
    EXPECT_EQ(d.m_pStaticSurveyQuestion->IsVisible(), c.survey);
    for (const SurveyOptionRow& row : d.m_vecSurveyRows) {
      EXPECT_EQ(row.option->IsVisible(), c.survey);
      if (row.reply) {
        EXPECT_FALSE(row.reply->IsVisible());  // no row is selected
      }
      if (row.link) {
        EXPECT_FALSE(row.link->IsVisible());
      }
      if (row.button) {
        EXPECT_EQ(row.button->IsVisible(), c.survey);
      }
      if (!c.survey && row.edit) {
        EXPECT_FALSE(IsWindowVisible(row.edit));
      }
    }
    EXPECT_EQ(d.m_pStaticEndHeader->IsVisible(), c.uninstalling || c.result);
    for (const PromotedProductRow& row : d.m_vecPromotedRows) {
      EXPECT_EQ(row.control->IsVisible(), c.uninstalling || c.result);
    }
    EXPECT_EQ(d.m_pStaticEndResult->IsVisible(), c.uninstalling || c.result);
    EXPECT_EQ(d.m_pStaticEndUninstall->IsVisible(), c.uninstalling);
    EXPECT_EQ(d.m_pEndProgress->IsVisible(), c.uninstalling);
    EXPECT_EQ(d.m_pStaticEndSeconds->IsVisible(), c.uninstalling);
    EXPECT_EQ(d.m_pBtnFinish->IsVisible(), c.result);
    EXPECT_EQ(d.m_pStaticEndResult->GetText(), GetUiText(c.resultText));
  }
}

TEST_F(UninstallLayoutTest, SurveyRowsStackAndMakeRoomForTheSelectedRow) {
  Build(true);
  SetupDlg& d = *dialog_;
  auto& rows = d.m_vecSurveyRows;
  auto checkStacked = [&]() {
    int top = 87;
    for (const SurveyOptionRow& row : rows) {
      EXPECT_EQ(row.rect.top, top);
      EXPECT_EQ(row.option->GetRect().Top(), top);
      EXPECT_EQ(row.option->GetRect().Left(), 30);
      EXPECT_LE(row.option->GetRect().Right(), 720);
      EXPECT_GE(row.option->GetRect().Height(), 40);
      EXPECT_GE(row.rect.bottom - row.rect.top, 40);
      top = row.rect.bottom + 12;
    }
  };
  checkStacked();
  for (const SurveyOptionRow& row : rows) {
    if (row.edit) {
      EXPECT_FALSE(IsWindowVisible(row.edit));
    }
  }
  const int unselectedHeight = rows[2].rect.bottom - rows[2].rect.top;

  // Row 2 has a reply and an edit window (kind 3): selected, it grows and shows the edit
  // under the reply; the rows below move down.
  ASSERT_EQ(rows[2].kind, 3);
  const int nextTop = rows[3].rect.top;
  rows[2].option->SetChecked(true);
  d.LayoutSurveyRows();
  checkStacked();
  EXPECT_GT(rows[2].rect.bottom - rows[2].rect.top, unselectedHeight);
  EXPECT_GT(rows[3].rect.top, nextTop);
  EXPECT_GT(rows[2].editRect.top, rows[2].reply->GetRect().Top());
  EXPECT_TRUE(IsWindowVisible(rows[2].edit));
  // A row's button sits beside its option.
  ASSERT_NE(rows[0].button, nullptr);
  EXPECT_GE(rows[0].button->GetRect().Left(), rows[0].option->GetRect().Right());
  EXPECT_EQ(rows[0].button->GetRect().Right(), 720);

  // Leaving the survey page hides the edit window again; coming back shows the selected
  // row's reply and edit window only.
  d.UpdateCtrlStatus(5);
  EXPECT_FALSE(IsWindowVisible(rows[2].edit));
  EXPECT_FALSE(rows[2].reply->IsVisible());
  d.UpdateCtrlStatus(4);
  EXPECT_TRUE(rows[2].reply->IsVisible());
  EXPECT_TRUE(IsWindowVisible(rows[2].edit));
  EXPECT_FALSE(rows[4].reply->IsVisible());
  EXPECT_FALSE(IsWindowVisible(rows[4].edit));
}

TEST_F(UninstallLayoutTest, SurveyOptionsActLikeRadioButtonsAndRowButtonsOpenTheirPage) {
  std::vector<std::string> opened;
  SetUrlOpener([&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Build(true);
  SetupDlg& d = *dialog_;
  auto& rows = d.m_vecSurveyRows;
  EXPECT_FALSE(d.m_pBtnContinue->IsEnabled());
  for (int pick : {2, 4}) {
    SCOPED_TRACE(pick);
    d.OnCommand(1000, 1000 + rows[pick].reasonTextId);
    for (size_t i = 0; i < rows.size(); ++i) {
      const bool mine = static_cast<int>(i) == pick;
      EXPECT_EQ(rows[i].option->IsChecked(), mine) << i;
      if (rows[i].reply) {
        EXPECT_EQ(rows[i].reply->IsVisible(), mine) << i;
      }
      if (rows[i].edit) {
        EXPECT_EQ(IsWindowVisible(rows[i].edit) != 0, mine) << i;
      }
    }
    EXPECT_TRUE(d.m_pBtnContinue->IsEnabled());
    EXPECT_GE(rows[pick].reply->GetRect().Height(), 28);
    EXPECT_GT(rows[pick + 1].rect.top, rows[pick].option->GetRect().Bottom() + 12);
  }
  // Row 4's reply is long enough to wrap: it gets more room than row 2's one line.
  EXPECT_GT(rows[4].reply->GetRect().Height(), rows[2].reply->GetRect().Height());
  d.ReadSurveyChoice();
  EXPECT_EQ(d.m_strSurveyReason, GetUiText(rows[4].reasonTextId));

  // Row 0's button opens the row's page with the tracking parameters; the choice stays.
  d.OnCommand(1000, 1100 + rows[0].reasonTextId);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind(rows[0].url, 0), 0u);
  EXPECT_NE(opened[0].find("&c_wh=uninstall"), std::string::npos);
  EXPECT_NE(opened[0].find("&v="), std::string::npos);
  EXPECT_TRUE(rows[4].option->IsChecked());
  SetUrlOpener(nullptr);
}

TEST_F(UninstallLayoutTest, UninstallCountdownWaitsForTheWorkThenFinishes) {
  Build(true);
  SetupDlg& d = *dialog_;
  d.m_nUninstallSeconds = 3;
  d.m_eInstall = 5;
  d.UpdateCtrlStatus(5);
  struct Tick {
    int shown, pos;
  };
  const Tick ticks[] = {{3, 0}, {2, 33}, {1, 66}};
  for (const Tick& t : ticks) {
    d.ForwardTimer(100);
    EXPECT_EQ(d.m_pStaticEndSeconds->GetText(), SecondsText(t.shown));
    EXPECT_EQ(d.m_pEndProgress->GetPos(), t.pos);
  }
  // Out of seconds while the work still runs: the page stays as it is.
  for (int i = 0; i < 3; ++i) d.ForwardTimer(100);
  EXPECT_EQ(d.m_pStaticEndSeconds->GetText(), SecondsText(1));
  EXPECT_EQ(d.m_eInstall, 5);
  EXPECT_TRUE(d.m_pEndProgress->IsVisible());

  d.OnUninstallProgress(1, 0, 0);  // the work ends
  EXPECT_TRUE(d.m_bUninstallDone);
  d.ForwardTimer(100);
  EXPECT_EQ(d.m_eInstall, 6);
  EXPECT_EQ(d.m_pStaticEndSeconds->GetText(), SecondsText(0));
  EXPECT_EQ(d.m_pEndProgress->GetPos(), 100);
  EXPECT_TRUE(d.m_pBtnFinish->IsVisible());
  EXPECT_EQ(d.m_pStaticEndResult->GetText(), GetUiText(78));
  EXPECT_FALSE(d.m_pEndProgress->IsVisible());
}

// A promoted entry (command 2000 with its id) opens the first row's page with that id, with
// the tracking parameters and the version; an unknown id or a row without a page opens
// nothing.
TEST_F(UninstallLayoutTest, PromotedEntryOpensItsRowsPage) {
  std::vector<std::string> opened;
  SetUrlOpener([&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Build(true);
  SetupDlg& d = *dialog_;
  ASSERT_GE(d.m_vecPromotedRows.size(), 2u);
  // The rows as built have no page: the tracking parameters alone are no address to open.
  d.OnCommand(2000, 2001);
  EXPECT_TRUE(opened.empty());
  d.m_vecPromotedRows[0].url = L"https://tarvex.example/photon?a=1";
  d.m_vecPromotedRows[1].url = L"https://tarvex.example/keystone?a=1";
  d.OnCommand(2000, 2001);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind("https://tarvex.example/photon?", 0), 0u) << opened[0];
  EXPECT_NE(opened[0].find("&c_wh=uninstall"), std::string::npos) << opened[0];
  const std::string version = "&v=" + d.m_setupInfo.VersionText();
  EXPECT_EQ(opened[0].compare(opened[0].size() - version.size(), version.size(), version), 0) << opened[0];
  d.OnCommand(2000, 2999);
  EXPECT_EQ(opened.size(), 1u);
  SetUrlOpener(nullptr);
}

}  // namespace
