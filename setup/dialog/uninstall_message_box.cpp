/*
 * Builds and runs the skinned uninstall confirmation box. OnInitDialog measures the question and
 * the check box's label, grows the box by their extra height, and then creates the controls,
 * moving each lower one down by that growth. OnCommand turns the button ids into a result and
 * closes the box, or toggles the check box. ShowUninstallMessageBox publishes the box in s_pBox
 * while it runs modally, then reads its result and its check box before deleting it.
 */
#include "setup/dialog/uninstall_message_box.h"

#include <algorithm>

#include "foundation/ui_font.h"
#include "setup/product/product_config.h"
#include "setup/texts/ui_text.h"
#include "setup/toolkit/text_extent.h"

using namespace platform;

namespace {

constexpr COLORREF kBodyColour = 0xF5F3F2;
constexpr COLORREF kCheckColour = 0x4A4A4A;
// Word-wrapped text, used both to measure the label and to draw it, so the drawn height matches
// the measured one.
constexpr UINT kCheckFormat = 16;  // DT_WORDBREAK
constexpr int kCheckTextWidth = 435;
// The height the question and the check box's label have for one line.
constexpr int kLineRoom = 30;

}  // namespace

std::atomic<UninstallMessageBox*> UninstallMessageBox::s_pBox{nullptr};

UninstallMessageBox::UninstallMessageBox() : SkinBoxDlg(kDesignWidth, kDesignHeight) {}

UninstallMessageBox::~UninstallMessageBox() { StopRefresh(); }

int UninstallMessageBox::OnInitDialog(HWND hwnd) {
  HFONT boldFont = OwnFont(CreateUiFont(16, true, hwnd, GetDefaultFontFace()));
  HFONT font = OwnFont(CreateUiFont(14, false, hwnd, GetDefaultFontFace()));
  auto bitmap = [this](int id) { return LoadOwnedBitmap(id); };
  const int band = m_nBandHeight;
  const int right = kDesignWidth - 20;
  // The question and the check box's label each have a line's room; a text that wraps to
  // more lines gets them, and the box grows by as much, before it is sized and centred.
  auto extra = [](HFONT textFont, int id, UINT format, int width) {
    // Example: a question measuring 48 pixels high needs 48 - 30 = 18 extra pixels. A one-line
    // text measuring 20 clamps to 0, so the box never gets smaller than its design height.
    return std::max(0, static_cast<int>(MeasureText(textFont, GetUiText(id), format, width).cy) - kLineRoom);
  };
  const int question = extra(boldFont, 29, kBodyTextFormat, right - 20);
  const int check = extra(font, 28, kCheckFormat, kCheckTextWidth);
  // With question 18 and check 0, the box is 206 + 18 = 224 pixels high.
  m_nHeight = kDesignHeight + question + check;
  CommonDlg::OnInitDialog(hwnd);

  m_pStaticCaption = new StaticCtrl(hwnd, 10, 5, 400, 30);
  m_pStaticCaption->SetFont(boldFont);
  m_pStaticCaption->SetTextColour(kWhite);
  m_pStaticCaption->SetTextFormat(kCaptionFormat);
  m_pStaticCaption->SetText(GetCfgProductNameW());

  m_pBtnClose = new ButtonCtrlEx(hwnd, 481, 0, 498, 21);
  m_pBtnClose->SetId(kMsgBoxCloseButton);
  m_pBtnClose->SetDrawBitmap(1);
  m_pBtnClose->SetStateBitmaps(bitmap(179), bitmap(178), bitmap(180), nullptr);
  m_pBtnClose->SetStateColours(kWhite, kWhite, kWhite, kWhite);
  m_pBtnClose->SetTextColour(kWhite);

  // The bottom edge grows by the question's extra height, so wrapped lines are not clipped.
  m_pStaticQuestion = new StaticCtrl(hwnd, 20, band + 25, right, band + 25 + kLineRoom + question);
  m_pStaticQuestion->SetFont(boldFont);
  m_pStaticQuestion->SetTextColour(kBodyTextColour);
  m_pStaticQuestion->SetTextFormat(kBodyTextFormat);
  m_pStaticQuestion->SetText(GetUiText(29));

  // Moved down by the question's growth; with a one-line question this is the design position,
  // band + 62.
  const int checkTop = band + 62 + question;
  m_pChkRemoveConfig = new CheckButtonCtrlEx(hwnd, 20, checkTop, right, checkTop + kLineRoom + check);
  m_pChkRemoveConfig->SetId(kMsgBoxCheckBox);
  m_pChkRemoveConfig->SetFont(font);
  m_pChkRemoveConfig->SetDrawBitmap(1);
  HBITMAP unchecked = bitmap(157), hover = bitmap(158), checked = bitmap(159), checkedHover = bitmap(160);
  m_pChkRemoveConfig->SetStateBitmaps(unchecked, hover, checked, nullptr);
  m_pChkRemoveConfig->SetCheckedBitmaps(checked, checkedHover, unchecked, nullptr);
  m_pChkRemoveConfig->SetBoxRect(0, 3, 14, 14);
  // The width matches the one used for measuring at 103, so the label wraps where it was measured.
  // The height matches the control's height.
  m_pChkRemoveConfig->SetTextOffsetRect(24, 2, kCheckTextWidth, kLineRoom + check);
  m_pChkRemoveConfig->SetTextFormat(kCheckFormat);
  m_pChkRemoveConfig->SetStateColours(kCheckColour, kCheckColour, kCheckColour, kCheckColour);
  m_pChkRemoveConfig->SetText(GetUiText(28));
  m_pChkRemoveConfig->SetChecked(false);

  HBITMAP normal = bitmap(302), buttonHover = bitmap(303), pressed = bitmap(304), disabled = bitmap(305);
  // Below both texts: with question 18 and check 12, the buttons start at band + 143 instead of
  // band + 113.
  const int buttonTop = band + 113 + question + check;
  m_pBtnFirst = new ButtonCtrlEx(hwnd, 270, buttonTop, 370, buttonTop + 32);
  m_pBtnFirst->SetId(kMsgBoxFirstButton);
  m_pBtnFirst->SetText(GetUiText(58));
  m_pBtnSecond = new ButtonCtrlEx(hwnd, 380, buttonTop, right, buttonTop + 32);
  m_pBtnSecond->SetId(kMsgBoxSecondButton);
  m_pBtnSecond->SetText(GetUiText(12));
  // Both buttons share this look; only their position, id and text differ.
  for (ButtonCtrlEx* button : {m_pBtnFirst, m_pBtnSecond}) {
    button->SetFont(font);
    button->SetDrawBitmap(1);
    button->SetStateBitmaps(normal, buttonHover, pressed, disabled);
    button->SetStateColours(kWhite, kWhite, kWhite, kWhite);
    button->SetTextColour(kWhite);
  }

  // The check box is in both lists, taking clicks like the buttons and being drawn with the other
  // controls.
  m_vecButtons = {m_pBtnClose, m_pBtnFirst, m_pBtnSecond, m_pChkRemoveConfig};
  m_vecDrawn = {m_pStaticCaption, m_pStaticQuestion, m_pChkRemoveConfig, m_pBtnClose, m_pBtnFirst, m_pBtnSecond};
  StartRefresh();
  return 1;
}

int UninstallMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kMsgBoxCloseButton:
    case kMsgBoxCancel:
    case kMsgBoxSecondButton:
      m_nResult = kCancelled;
      SendClose();
      return 1;
    case kMsgBoxClosed:
    case kMsgBoxFirstButton:
      m_nResult = kConfirmed;
      SendClose();
      return 1;
    // The box flips its own check state. ShowUninstallMessageBox reads it after the modal loop
    // ends.
    case kMsgBoxCheckBox:
      m_pChkRemoveConfig->SetChecked(!m_pChkRemoveConfig->IsChecked());
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

void UninstallMessageBox::PaintBackground(HDC hdc, const RECT& client, int height) {
  // The band covers the top m_nBandHeight pixels, and the body fills from there down to the given
  // height rather than to client.bottom.
  const RECT band{0, 0, client.right, m_nBandHeight};
  FillSolid(hdc, &band, kBandColour);
  const RECT body{0, m_nBandHeight, client.right, height};
  FillSolid(hdc, &body, kBodyColour);
}

bool ShowUninstallMessageBox(HWND parent, bool& removeConfig) {
  auto* box = new UninstallMessageBox();
  // Set before the modal loop so the box being shown can be reached through s_pBox while it runs.
  UninstallMessageBox::s_pBox = box;
  box->RunModal(parent);
  // Only a confirming command confirms: a box dismissed otherwise keeps its initial
  // result, and dismissing must never start an uninstall.
  const bool confirmed = box->m_nResult == UninstallMessageBox::kConfirmed;
  // Read before the delete. If no check box was created, the result is false.
  removeConfig = box->m_pChkRemoveConfig && box->m_pChkRemoveConfig->IsChecked();
  UninstallMessageBox* shown = box;
  // Clears s_pBox only if it still points at this box, so a different box stored there in the
  // meantime is left in place.
  UninstallMessageBox::s_pBox.compare_exchange_strong(shown, nullptr);
  delete box;
  return confirmed;
}
