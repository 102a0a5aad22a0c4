// The uninstall layouts: the plain confirmation page and the survey layout with its survey,
// uninstalling and result pages, their states, the survey rows' layout and the end page's
// seconds.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "platform/shell.h"
#include "foundation/ui_font.h"
#include "setup/toolkit/bm_data.h"
#include "setup/toolkit/button_color_with_title_ctrl.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/toolkit/process_ctrl.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/dialog/setup_dlg_layout_helpers.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/toolkit/text_extent.h"
#include "setup/texts/ui_text.h"

using namespace platform;
using namespace dlg_layout;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kSurveyText = 0x4A4A4A;
constexpr COLORREF kEndText = 0x373737;
constexpr COLORREF kLinkOrange = 0xE58C19;
// Row geometry for LayoutSurveyRows: rows sit 10 px inside the survey area, each option is at
// least 40 px high, and 12 px separate the rows.
constexpr int kRowGap = 12;
constexpr int kRowInset = 10;
constexpr int kRowMinHeight = 40;
// The least height of a reply and the height of a link line.
constexpr int kReplyHeight = 28;
constexpr int kRowButtonWidth = 100;
constexpr int kEditHeight = 60;
// The end page's left column: its labels wrap within their width and grow downwards, each
// at least one line box high, and what lies below a label moves down with it.
constexpr UINT kEndLabelFormat = DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL;
// The end column wraps its labels in 247 - 20 = 227 px.
constexpr int kEndLabelLeft = 20;
constexpr int kEndLabelRight = 247;
constexpr int kEndLabelTop = 151;
constexpr int kEndLabelHeight = 26;
// The promoted entries, one under the other in the right column.
constexpr int kPromotedHeight = 116;
// Entry n, counting from 0, starts at 118 + 126 n, since each entry is 116 high and followed by a
// 10 px gap.
constexpr int kPromotedGap = 10;
constexpr int kPromotedInset = 12;

// Every "XXX" in text 80 becomes the number, so 30 puts "30" in each place.
std::wstring WithSeconds(int seconds) {
  std::wstring text = GetUiText(80);
  ReplaceAllW(text, L"XXX", std::to_wstring(seconds));
  return text;
}

}  // namespace

// The survey layout gets 750 x 568 and starts in state 4, the survey page; the plain one gets 622
// x 405 and state 0.
void SetupDlg::UseUninstallLayoutForTesting() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bStandardLayout = 0;
  const bool survey = CfgUseAlternateLayout();
  m_nWidth = survey ? 750 : 622;
  m_nHeight = survey ? 568 : 405;
  m_eInstall = survey ? 4 : 0;
}

void SetupDlg::CreateUninstallControls() {
  const int W = m_nWidth;

  if (CfgUseAlternateLayout()) {
    // The survey close button is also stored as m_pBtnClose, so code that handles the close button
    // reaches it on this layout too.
    m_pBtnSurveyClose = Own(new ButtonCtrlEx(m_hWnd, W - 32, 20, W - 24, 28));
    SetBitmaps(m_pBtnSurveyClose, 306, 307, 308);
    m_pBtnSurveyClose->SetId(kCmdClose);
    m_pBtnClose = m_pBtnSurveyClose;
    m_vecCtrls.push_back(m_pBtnSurveyClose);
    BMData picture;
    picture.Load(300);
    // The picture's own size places the product name beside it.
    const int w = picture.m_nWidth, h = picture.m_nHeight;
    m_pStaticSurveyPicture = Own(new StaticCtrl(m_hWnd, 20, 11, 20 + w, 11 + h));
    SetBitmaps(m_pStaticSurveyPicture, 300, 300, 300);
    m_vecDrawCtrls.push_back(m_pStaticSurveyPicture);
    HFONT nameFont = CreateUiFont(11, false, m_hWnd, GetDefaultFontFace());
    m_ownedFonts.push_back(nameFont);
    // As high as the picture beside it, and never lower than the name.
    const std::wstring name = GetCfgProductNameW();
    // Picture height 40 and a name measuring 20 give max(11 + 40, 15 + 20) = 51 as the name's
    // bottom.
    const int nameBottom = std::max(11 + h, 15 + static_cast<int>(MeasureText(nameFont, name, DT_VCENTER, 200).cy));
    m_pStaticProductName = Own(new StaticCtrl(m_hWnd, w + 26, 15, w + 226, nameBottom));
    m_pStaticProductName->SetText(name);
    m_pStaticProductName->SetFont(nameFont);
    m_pStaticProductName->SetTextColour(kSurveyText);
    SetAllColours(m_pStaticProductName, kSurveyText);
    m_pStaticProductName->SetTextFormat(DT_VCENTER);
    m_vecDrawCtrls.push_back(m_pStaticProductName);
    // The survey page is built before the end page's controls; both exist from the start and are
    // shown by state.
    CreateSurveyControls();
    CreateUninstallEndControls();
    return;
  }

  m_pStaticUninstallQuestion = Own(new StaticCtrl(m_hWnd, 20, 38, 582, 70));
  m_pStaticUninstallQuestion->SetText(GetUiText(22));
  m_pStaticUninstallQuestion->SetFont(MakeFont(16, true, false));
  m_pStaticUninstallQuestion->SetTextColour(0x8CA623);
  SetAllColours(m_pStaticUninstallQuestion, 0x8CA623);
  m_pStaticUninstallQuestion->SetDrawBitmap(0);
  m_vecDrawCtrls.push_back(m_pStaticUninstallQuestion);
  m_pStaticUninstallPicture = Own(new StaticCtrl(m_hWnd, 140, 70, 482, 298));
  SetBitmaps(m_pStaticUninstallPicture, 154, 154, 154);
  m_vecDrawCtrls.push_back(m_pStaticUninstallPicture);

  m_pChkKeepConfig = Own(new CheckButtonCtrl(m_hWnd, 12, 364, 26, 378));
  SetBitmaps(m_pChkKeepConfig, 157, 158, 159);
  m_pChkKeepConfig->SetCheckedBitmaps(SkinBitmap(159), SkinBitmap(160), SkinBitmap(157), nullptr);
  // The checkbox starts checked, so m_bKeepConfig starts true and the configuration is kept unless
  // the user unchecks it.
  m_pChkKeepConfig->SetChecked(1);
  m_pChkKeepConfig->SetId(kCmdKeepConfig);
  m_bKeepConfig = m_pChkKeepConfig->IsChecked();
  m_vecCtrls.push_back(m_pChkKeepConfig);
  m_pStaticKeepConfig = Own(new StaticCtrl(m_hWnd, 34, 360, 392, 380));
  m_pStaticKeepConfig->SetText(GetUiText(24));
  m_pStaticKeepConfig->SetFont(MakeFont(11, true, false));
  m_pStaticKeepConfig->SetTextColour(0xBAD93C);
  SetAllColours(m_pStaticKeepConfig, 0xBAD93C);
  m_pStaticKeepConfig->SetTextFormat(DT_VCENTER | DT_SINGLELINE);
  m_vecDrawCtrls.push_back(m_pStaticKeepConfig);

  const bool japanese = IsJapaneseSystem();
  // Both buttons share the row from 356 to 388; a Japanese system gets a 12-point regular font
  // instead of 11-point bold.
  auto button = [&](int id, int l, int r, int textId) {
    ButtonCtrlEx* ctrl = Own(new ButtonCtrlEx(m_hWnd, l, 356, r, 388));
    ctrl->SetId(id);
    ctrl->SetText(GetUiText(textId));
    ctrl->SetFont(japanese ? MakeFont(12, false, false) : MakeFont(11, true, false));
    ctrl->SetTextColour(kWhite);
    SetAllColours(ctrl, kWhite);
    SetBitmaps(ctrl, 163, 162, 161);
    m_vecCtrls.push_back(ctrl);
    return ctrl;
  };
  m_pBtnUninstall = button(kCmdUninstall, 402, 502, 23);
  m_pBtnCancelUninstall = button(kCmdCancelUninstall, 512, 612, 12);

  // Hidden until ShowPlainUninstallStarted; the 0 to 100 range matches m_nUninstallPercent.
  m_pUninstallProgress = Own(new ProcessCtrl(m_hWnd, 10, 378, 612, 388));
  SetBitmaps(m_pUninstallProgress, 156, 155, 155);
  m_pUninstallProgress->SetStateBitmaps(SkinBitmap(156), SkinBitmap(155), nullptr, nullptr);
  m_pUninstallProgress->SetRange(0, 100);
  m_pUninstallProgress->SetPos(0);
  m_pUninstallProgress->SetVisible(false);
  m_vecDrawCtrls.push_back(m_pUninstallProgress);

  // Close, minimise, the logos and the version label as on the install page.
  CreateCaptionControls(0xBFBFBF);
}

// One row is built per configured survey item. Kind bit 1 adds an edit, 2 a reply, 4 a button and
// 8 a link. The option's id is 1000 plus the reason text id, the button and link share 1100 plus
// it, and OnSurveyCommand maps clicks back by these ids.
void SetupDlg::CreateSurveyControls() {
  const int W = m_nWidth, H = m_nHeight;
  HFONT font = MakeFont(14, false, false);

  m_pStaticSurveyQuestion = Own(new StaticCtrl(m_hWnd, 20, 49, W - 40, 75));
  m_pStaticSurveyQuestion->SetText(GetUiText(60));
  m_pStaticSurveyQuestion->SetFont(MakeFont(16, false, false));
  m_pStaticSurveyQuestion->SetTextColour(kSurveyText);
  SetAllColours(m_pStaticSurveyQuestion, kSurveyText);
  m_pStaticSurveyQuestion->SetTextFormat(DT_VCENTER | DT_SINGLELINE);
  m_vecDrawCtrls.push_back(m_pStaticSurveyQuestion);
  // With 750 x 568 the survey area is {20, 87, 730, 508}, ending above the page buttons.
  m_rcSurvey = RECT{20, 87, W - 20, H - 60};

  const std::vector<UninstallSurveyItem> items = GetCfgUninstallSurveyItems();
  m_vecSurveyRows.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    const UninstallSurveyItem& item = items[i];
    SurveyOptionRow row;
    row.kind = item.kind;
    row.reasonTextId = item.reasonTextId;
    row.replyTextId = item.replyTextId;
    row.buttonTextId = item.buttonTextId;
    row.url = item.url;
    row.linkTextId = item.spare;
    row.rect = RECT{};
    row.editRect = RECT{};
    // Created without a size; LayoutSurveyRows gives each row's controls their places.
    CheckButtonCtrlEx* option = Own(new CheckButtonCtrlEx(m_hWnd, 0, 0, 0, 0));
    option->SetText(GetUiText(item.reasonTextId));
    option->SetId(1000 + item.reasonTextId);
    option->SetNotifyCode(kCmdLink);
    option->SetBoxRect(0, 3, 16, 16);
    option->SetTextOffsetRect(20, 3, W - 85, 28);
    option->SetTextFormat(DT_WORDBREAK);
    option->SetTextColour(kSurveyText);
    SetAllColours(option, kSurveyText);
    option->SetFont(font);
    // Rows alternate between two bitmap sets by their index.
    const bool odd = i % 2 == 0;  // the first, third, ... row
    if (odd) {
      SetBitmaps(option, 197, 198, 195);
      option->SetCheckedBitmaps(SkinBitmap(195), SkinBitmap(195), SkinBitmap(197), nullptr);
    } else {
      SetBitmaps(option, 201, 202, 199);
      option->SetCheckedBitmaps(SkinBitmap(199), SkinBitmap(199), SkinBitmap(201), nullptr);
    }
    option->SetChecked(0);
    m_vecCtrls.push_back(option);
    row.option = option;
    if (item.kind & 2) {
      row.reply = Own(new StaticCtrl(m_hWnd, 0, 0, 0, 0));
      row.reply->SetText(GetUiText(item.replyTextId));
      row.reply->SetFont(font);
      row.reply->SetTextColour(kSurveyText);
      SetAllColours(row.reply, kSurveyText);
      row.reply->SetTextFormat(DT_WORDBREAK);
      row.reply->SetVisible(false);
      m_vecDrawCtrls.push_back(row.reply);
    }
    if (item.kind & 4) {
      row.button = Own(new ButtonCtrlEx(m_hWnd, 0, 0, 0, 0));
      row.button->SetId(1100 + item.reasonTextId);
      row.button->SetNotifyCode(kCmdLink);
      row.button->SetText(GetUiText(item.buttonTextId));
      row.button->SetFont(font);
      row.button->SetTextColour(kWhite);
      SetAllColours(row.button, kWhite);
      SetBitmaps(row.button, 302, 303, 303);
      m_vecCtrls.push_back(row.button);
    }
    if (item.kind & 8) {
      row.link = Own(new HyLinkCtrlEx(m_hWnd, 0, 0, 0, 0));
      row.link->SetId(1100 + item.reasonTextId);
      row.link->SetNotifyCode(kCmdLink);
      row.link->SetText(GetUiText(item.spare));
      row.link->SetFont(font);
      row.link->SetTextColour(kLinkOrange);
      SetAllColours(row.link, kLinkOrange);
      row.link->SetTextFormat(DT_BOTTOM | DT_SINGLELINE);
      row.link->SetVisible(false);
      m_vecCtrls.push_back(row.link);
    }
    if (item.kind & 1) {
      // The edit window stays hidden until its row is chosen; its font is kept in m_ownedFonts.
      row.edit = CreateWindowExW(0, L"edit", nullptr, 0x50A00024, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
      if (row.edit) {
        HFONT editFont = CreateUiFont(14, false, m_hWnd, GetDefaultFontFace());
        m_ownedFonts.push_back(editFont);
        SendMessageW(row.edit, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), 1);
        ShowWindow(row.edit, SW_HIDE);
      }
    }
    m_vecSurveyRows.push_back(row);
  }
  // Laid out only once every row exists, since each row's top depends on the rows above it.
  LayoutSurveyRows();

  auto pageButton = [&](int id, int l, int r, int textId) {
    ButtonCtrlEx* ctrl = Own(new ButtonCtrlEx(m_hWnd, l, H - 49, r, H - 17));
    ctrl->SetId(id);
    ctrl->SetText(GetUiText(textId));
    ctrl->SetFont(font);
    ctrl->SetTextColour(kWhite);
    SetAllColours(ctrl, kWhite);
    SetBitmaps(ctrl, 302, 303, 304);
    m_vecCtrls.push_back(ctrl);
    return ctrl;
  };
  // Continue starts disabled with its own disabled text colour; OnSurveyCommand enables it once a
  // reason is chosen.
  m_pBtnContinue = pageButton(kCmdUninstall, W - 230, W - 130, 57);
  m_pBtnContinue->SetStateColours(kWhite, kWhite, kWhite, 0x595959);
  m_pBtnContinue->SetEnabled(false);
  m_pBtnSurveyCancel = pageButton(kCmdCancelUninstall, W - 120, W - 20, 12);
}

void SetupDlg::CreateUninstallEndControls() {
  const int W = m_nWidth;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // Seeded from the clock, rand() % 11 + 25 gives between 25 and 35 seconds.
  m_nUninstallSeconds = std::rand() % 11 + 25;

  auto label = [&](int l, int t, int r, int b, const std::wstring& text, HFONT font) {
    StaticCtrl* ctrl = Own(new StaticCtrl(m_hWnd, l, t, r, b));
    ctrl->SetText(text);
    ctrl->SetFont(font);
    ctrl->SetTextColour(kEndText);
    SetAllColours(ctrl, kEndText);
    m_vecDrawCtrls.push_back(ctrl);
    return ctrl;
  };
  auto bold = [this](int size) {
    HFONT font = CreateUiFont(size, true, m_hWnd, GetUiFontFace());
    m_ownedFonts.push_back(font);
    return font;
  };
  // The header and the promoted entries form the right column, from x 277 to W - 20.
  m_pStaticEndHeader = label(277, 79, W - 20, 105, GetUiText(82), bold(16));
  m_pStaticEndHeader->SetTextFormat(DT_WORDBREAK);

  m_vecPromotedRows.clear();
  HFONT titleFont = bold(16);
  HFONT entryFont = MakeFont(14, false, false);
  int entryTop = 118;
  for (const PromotedProductItem& item : GetCfgPromotedProducts()) {
    ButtonColorWithTitleCtrl* entry =
        Own(new ButtonColorWithTitleCtrl(m_hWnd, 277, entryTop, W - 20, entryTop + kPromotedHeight));
    entryTop += kPromotedHeight + kPromotedGap;
    entry->SetId(2001);
    entry->SetNotifyCode(kCmdPromoted);
    entry->SetTitle(item.name);
    entry->SetText(item.textId >= 0 ? std::wstring(GetUiText(item.textId)) : item.text);
    // The name on a line of its own, the description wrapped under it.
    const int width = W - 20 - 277;
    entry->SetTitleFont(titleFont);
    entry->SetTitleColour(kEndText);
    entry->SetTitleRect(kPromotedInset, 10, width - kPromotedInset, 36);
    entry->SetFont(entryFont);
    entry->SetTextRect(kPromotedInset, 40, width - kPromotedInset, kPromotedHeight - 10);
    entry->SetTextFormat(DT_WORDBREAK);
    if (item.bitmapId >= 0) entry->SetIcon(SkinBitmap(item.bitmapId));
    m_vecCtrls.push_back(entry);
    PromotedProductRow row;
    row.control = entry;
    m_vecPromotedRows.push_back(row);
  }

  HFONT textFont = bold(14);
  // The left column's starting rectangles are replaced by LayoutUninstallEndColumn below.
  m_pStaticEndResult = label(20, 151, 247, 177, GetUiText(81), textFont);
  m_pStaticEndUninstall = label(20, 181, 247, 207, GetUiText(23), textFont);
  m_pStaticEndSeconds = label(20, 213, 247, 239, WithSeconds(m_nUninstallSeconds), MakeFont(14, false, false));
  for (StaticCtrl* column : {m_pStaticEndResult, m_pStaticEndUninstall, m_pStaticEndSeconds}) {
    column->SetTextFormat(kEndLabelFormat);
  }
  m_pEndProgress = Own(new ProcessCtrl(m_hWnd, 20, 252, 239, 262));
  m_pEndProgress->SetStateBitmaps(SkinBitmap(156), SkinBitmap(155), nullptr, nullptr);
  m_pEndProgress->SetDrawBitmap(1);
  m_pEndProgress->SetRange(0, 100);
  m_vecDrawCtrls.push_back(m_pEndProgress);

  // Finish starts where the uninstall text lies; only one of the two is shown on any page, and the
  // layout below moves Finish under the result line.
  m_pBtnFinish = Own(new ButtonCtrlEx(m_hWnd, 20, 195, 120, 227));
  m_pBtnFinish->SetId(kCmdFinishUninstall);
  m_pBtnFinish->SetText(GetUiText(27));
  m_pBtnFinish->SetFont(MakeFont(14, false, false));
  m_pBtnFinish->SetTextColour(kWhite);
  SetAllColours(m_pBtnFinish, kWhite);
  SetBitmaps(m_pBtnFinish, 302, 303, 304);
  m_pBtnFinish->SetEnabled(true);
  m_vecCtrls.push_back(m_pBtnFinish);
  LayoutUninstallEndColumn();
}

// Stacks the left column by measured height. When every label fits one 26 px line, the result
// takes 151 to 177, Finish 195 to 227, the uninstall text 181 to 207, the seconds 213 to 239 and
// the bar 252 to 262. A result that wraps 10 px taller moves everything below it down 10 px.
void SetupDlg::LayoutUninstallEndColumn() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Places a label at top; answers its bottom.
  auto place = [](StaticCtrl* label, int top) {
    // A missing label takes no space, so the next one starts at the same top.
    if (!label) return top;
    const SIZE text = MeasureText(label->GetFont(), label->GetText(), kEndLabelFormat, kEndLabelRight - kEndLabelLeft);
    const int height = std::max(kEndLabelHeight, static_cast<int>(text.cy));
    label->SetRect(RECT{kEndLabelLeft, top, kEndLabelRight, top + height});
    return top + height;
  };
  // The result line; Finish under it on the result page, the uninstall text, the seconds
  // and the bar under it while uninstalling.
  const int result = place(m_pStaticEndResult, kEndLabelTop);
  if (m_pBtnFinish) m_pBtnFinish->SetRect(RECT{20, result + 18, 120, result + 50});
  const int seconds = place(m_pStaticEndSeconds, place(m_pStaticEndUninstall, result + 4) + 6);
  if (m_pEndProgress) m_pEndProgress->SetRect(RECT{20, seconds + 13, 239, seconds + 23});
}

// Only the survey layout changes here. State 4 shows the survey, 5 the uninstalling page, and 6 or
// 7 the result page with text 78 or 79. The lock is released around ShowSurveyPage so that its
// window calls run with the recursive lock fully released, not merely held once less.
void SetupDlg::UpdateUninstallCtrlStatus(int state) {
  if (!CfgUseAlternateLayout()) return;
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  switch (state) {
    case 4:
      ShowUninstallingPage(false);
      // Both end pages share the header and the promoted entries, so the page being left is always
      // hidden before the other is shown; the other order would hide the shared controls again.
      ShowUninstallResultPage(false);
      lock.unlock();
      ShowSurveyPage(true);
      break;
    case 5:
      lock.unlock();
      ShowSurveyPage(false);
      lock.lock();
      ShowUninstallResultPage(false);
      ShowUninstallingPage(true);
      break;
    case 6:
    case 7:
      // The new result text may wrap to another height, so the column is laid out again before it
      // shows.
      if (m_pStaticEndResult) m_pStaticEndResult->SetText(GetUiText(state == 6 ? 78 : 79));
      LayoutUninstallEndColumn();
      ShowUninstallingPage(false);
      lock.unlock();
      ShowSurveyPage(false);
      lock.lock();
      ShowUninstallResultPage(true);
      break;
    default:
      break;
  }
}

void SetupDlg::ShowSurveyPage(bool show) {
  // Edit handles are gathered under the lock. Hiding hides every edit, while showing lays the rows
  // out again, which shows only the selected row's edit.
  std::vector<HWND> edits;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Show(m_pBtnContinue, show);
    Show(m_pBtnSurveyCancel, show);
    Show(m_pStaticSurveyQuestion, show);
    for (SurveyOptionRow& row : m_vecSurveyRows) {
      Show(row.option, show);
      // A reply and a link belong under their own option: only the selected row shows
      // them, or they would all lie over the rows below.
      const bool selected = row.option && row.option->IsChecked();
      if (row.kind & 2) Show(row.reply, show && selected);
      if (row.kind & 4) Show(row.button, show);
      if (row.kind & 8) Show(row.link, show && selected);
      if (row.edit) edits.push_back(row.edit);
    }
  }
  // Window calls without the lock: they may be handed to the window's thread.
  if (!show) {
    for (HWND edit : edits) ShowWindow(edit, SW_HIDE);
  } else {
    LayoutSurveyRows();
  }
}

void SetupDlg::ShowUninstallingPage(bool show) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Show(m_pStaticEndHeader, show);
  for (PromotedProductRow& row : m_vecPromotedRows) Show(row.control, show);
  Show(m_pStaticEndResult, show);
  Show(m_pStaticEndUninstall, show);
  Show(m_pEndProgress, show);
  Show(m_pStaticEndSeconds, show);
}

void SetupDlg::ShowUninstallResultPage(bool show) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Show(m_pStaticEndHeader, show);
  for (PromotedProductRow& row : m_vecPromotedRows) Show(row.control, show);
  Show(m_pStaticEndResult, show);
  Show(m_pBtnFinish, show);
}

// Walks the rows from the survey area's top. Each row takes 40 px, plus its reply and edit heights
// only when it is checked and has kind bit 1 or 2, plus 28 px for a link only when the link is
// visible, then a 12 px gap. Three plain rows in the 750-wide layout start at 87, 139 and 191,
// from x 30 to 720.
void SetupDlg::LayoutSurveyRows() {
  struct EditMove {
    HWND edit;
    RECT rect;
    bool show;
  };
  std::vector<EditMove> moves;
  // Replies are measured in the font they are drawn with, so that a long one wraps instead of
  // being cut.
  auto replyHeight = [&](CommonCtrl* reply, int width) {
    if (!reply) return kReplyHeight;
    // The height is the measured text plus 4, never below 28: a reply measuring 40 px gets 44.
    return std::max(kReplyHeight, static_cast<int>(MeasureText(reply->GetFont(), reply->GetText(), DT_WORDBREAK, width).cy) + 4);
  };
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int left = m_rcSurvey.left + kRowInset, right = m_rcSurvey.right - kRowInset;
    int y = m_rcSurvey.top;
    for (SurveyOptionRow& row : m_vecSurveyRows) {
      if (!row.option) continue;
      const int top = y;
      const bool selected = row.option->IsChecked() && (row.kind & 3);
      // A row with a button leaves 110 px at its right for it.
      const int optionRight = row.button ? right - kRowButtonWidth - kRowInset : right;
      row.option->SetRect(RECT{left, y, optionRight, y + kRowMinHeight});
      if (row.button) row.button->SetRect(RECT{right - kRowButtonWidth, y + 4, right, y + kRowMinHeight - 4});
      y += kRowMinHeight;
      if (row.reply) {
        const int height = replyHeight(row.reply, right - left - 20);
        // The reply is placed even when unselected, but space is reserved only for a selected row;
        // an unselected reply stays hidden.
        row.reply->SetRect(RECT{left + 20, y, right, y + height});
        if (selected) y += height;
      }
      if (row.link) row.link->SetRect(RECT{left + 20, y, right, y + kReplyHeight});
      // Space depends on the link's current visibility, so callers must set visibility before
      // laying out.
      if (row.link && row.link->IsVisible()) y += kReplyHeight;
      if (row.edit) {
        row.editRect = RECT{left + 20, y, right, y + kEditHeight};
        if (selected) y += kEditHeight;
        // Edit moves are only recorded here and made after the lock is released.
        moves.push_back({row.edit, row.editRect, selected});
      }
      row.rect = RECT{left, top, right, y};
      y += kRowGap;
    }
  }
  for (const EditMove& move : moves) {
    MoveWindow(move.edit, move.rect.left, move.rect.top, move.rect.right - move.rect.left,
               move.rect.bottom - move.rect.top, 1);
    ShowWindow(move.edit, move.show ? SW_SHOW : SW_HIDE);
  }
}

void SetupDlg::ShowUninstallProgress() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Only the plain layout has a bar and a status label to update.
  ProcessCtrl* bar = CfgUseAlternateLayout() ? nullptr : m_pUninstallProgress;
  if (bar) bar->SetPos(m_nUninstallPercent);
  if (m_pStaticKeepConfig && m_nUninstallStatusText > 0 && !CfgUseAlternateLayout()) {
    m_pStaticKeepConfig->SetText(GetUiText(m_nUninstallStatusText));
    WidenStatusLabel();
  }
}

// Only ever widens the label, up to its measured text width but no closer than 10 px to the Cancel
// or Finish button. With left 10, text 500 px wide and the button at 512, the needed 510 is capped
// at 502. Without the button there is no cap.
void SetupDlg::WidenStatusLabel() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_pStaticKeepConfig) return;
  RECT rect = m_pStaticKeepConfig->GetRect().GetRect();
  const int needed = rect.left + MeasureText(m_pStaticKeepConfig->GetFont(), m_pStaticKeepConfig->GetText(),
                                             DT_SINGLELINE, 0).cx;
  // Up to the button that stays, Cancel and then Finish.
  const int limit = m_pBtnCancelUninstall ? m_pBtnCancelUninstall->GetRect().Left() - 10 : needed;
  rect.right = std::max<int>(rect.right, std::min(needed, limit));
  m_pStaticKeepConfig->SetRect(rect);
}

void SetupDlg::ShowPlainUninstallStarted() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (CfgUseAlternateLayout()) return;
  Show(m_pBtnUninstall, false);
  Show(m_pBtnCancelUninstall, false);
  if (m_pStaticKeepConfig) {
    RECT rect = m_pStaticKeepConfig->GetRect().GetRect();
    // The status label moves left to x 10 and up into the row the checkbox and buttons leave.
    m_pStaticKeepConfig->SetRect(RECT{10, 348, rect.right, 378});
    m_pStaticKeepConfig->SetText(GetUiText(25));
    WidenStatusLabel();
    m_pStaticKeepConfig->SetVisible(true);
  }
  // The bar is how the user follows the work; it stays until the work has finished.
  Show(m_pUninstallProgress, true);
}

void SetupDlg::ShowPlainUninstallFinished() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (CfgUseAlternateLayout()) return;
  Show(m_pUninstallProgress, false);
  // The Cancel button becomes Finish by taking the finish command's id and text.
  if (m_pBtnCancelUninstall) {
    m_pBtnCancelUninstall->SetId(kCmdFinishUninstall);
    m_pBtnCancelUninstall->SetText(GetUiText(27));
    m_pBtnCancelUninstall->SetVisible(true);
  }
  // The finished text stays readable in the label's place.
  if (m_pStaticKeepConfig) {
    m_pStaticKeepConfig->SetText(GetUiText(m_nUninstallStatusText));
    WidenStatusLabel();
    m_pStaticKeepConfig->SetVisible(true);
  }
}

namespace {
// These counters live outside the dialog, so they are shared by every dialog and only the testing
// reset clears them.
bool g_uninstallCountdownStarted = false;
int g_uninstallCountdown = 0;
}  // namespace

void ResetUninstallCountdownForTesting() {
  g_uninstallCountdownStarted = false;
  g_uninstallCountdown = 0;
}

// The first call loads the chosen seconds; each call shows the count, then lowers it. With 30
// seconds, the thirtieth call shows 1 and int((1 - 1/30) * 100) = 96 %. At zero the page stays
// there, returning before the decrement until m_bUninstallDone; then the timer stops, state 6
// shows the result, and 0 with 100 % is shown.
void SetupDlg::OnUninstallCountdown() {
  if (!g_uninstallCountdownStarted) {
    g_uninstallCountdownStarted = true;
    g_uninstallCountdown = m_nUninstallSeconds;
  }
  if (g_uninstallCountdown <= 0) {
    // The seconds only pace the page; the work decides when it is over.
    if (!m_bUninstallDone) return;
    KillTimer(m_hWnd, kUninstallTimer);
    m_eInstall = 6;
    UpdateCtrlStatus(6);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pStaticEndSeconds) m_pStaticEndSeconds->SetText(WithSeconds(g_uninstallCountdown));
    // A zero count of seconds would divide by zero, so the bar is left alone.
    if (m_pEndProgress && m_nUninstallSeconds != 0) {
      const double left = static_cast<double>(g_uninstallCountdown) / m_nUninstallSeconds;
      m_pEndProgress->SetPos(static_cast<int>((1.0 - left) * 100.0));
    }
  }
  --g_uninstallCountdown;
}

// Client, tracking and app-from parameters are added in turn, then the version is read under the
// lock; the ANSI text is turned into UTF-8 before opening.
void SetupDlg::OpenRowUrl(const std::string& rowUrl) {
  std::string url = AppendClientParams(rowUrl);
  url = AppendTrackParams(url, false, 0, "");
  url = AppendAppFromParam(url);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    url += "&v=" + m_setupInfo.VersionText();
  }
  OpenUrl(WideStringToUtf8(AnsiToWide(url)));
}

void SetupDlg::OnPromotedCommand(int id) {
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The first row whose control has this id wins; its address is converted to OEM text.
    for (const PromotedProductRow& row : m_vecPromotedRows) {
      if (row.control && row.control->GetId() == id) {
        url = WideStringToOem(row.url);
        break;
      }
    }
  }
  // A row without a page (or no row) would open an address made only of the tracking
  // parameters.
  if (!url.empty()) OpenRowUrl(url);
}

// The ids of buttons and links, 1100 and up, are checked first. Otherwise the clicked option works
// as in a radio group: it alone is checked and shows its reply, button, link and enabled edit. An
// id matching no option unchecks every row and leaves Continue as it was.
void SetupDlg::OnSurveyCommand(int id) {
  std::string openUrl;
  bool opened = false;
  struct EditShow {
    HWND edit;
    bool show;
  };
  std::vector<EditShow> edits;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (SurveyOptionRow& row : m_vecSurveyRows) {
      if (id == 1100 + row.reasonTextId) {
        // The row's button or link opens its page and changes nothing else.
        openUrl = row.url;
        opened = true;
        break;
      }
    }
    if (!opened) {
      bool chosen = false;
      for (SurveyOptionRow& row : m_vecSurveyRows) {
        const bool mine = id == 1000 + row.reasonTextId;
        chosen = chosen || mine;
        if (row.option) row.option->SetChecked(mine);
        Show(row.reply, mine);
        Show(row.button, mine);
        Show(row.link, mine);
        if (row.edit) edits.push_back({row.edit, mine});
      }
      // Continue stays unusable until a reason has been chosen.
      if (chosen && m_pBtnContinue) m_pBtnContinue->SetEnabled(true);
    }
  }
  if (opened) {
    // The page is opened after the lock is released.
    OpenRowUrl(openUrl);
    return;
  }
  for (const EditShow& e : edits) {
    EnableWindow(e.edit, e.show ? 1 : 0);
    ShowWindow(e.edit, e.show ? SW_SHOW : SW_HIDE);
  }
  // Visibility has changed, and link space depends on it, so the rows are laid out again last.
  LayoutSurveyRows();
}
