/*
 * Builds the skinned uninstall prompt and runs it modally. OnInitDialog creates the fonts, bitmaps
 * and controls, then starts a refresh thread that calls OnPaint. OnPaint draws the band, the body
 * and every control into an off-screen bitmap while holding m_lock, the same lock each control was
 * given. Commands set m_nResult and close the box. ShowUninstallMessageBox then stops and joins
 * the thread, reads the result and the check box, and deletes the box, which frees the controls,
 * fonts and bitmaps it holds.
 */
#include "setup/uninstall_message_box.h"

#include "foundation/ui_font.h"
#include "setup/product_config.h"
#include "setup/ui_text.h"

using namespace platform;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBandColour = 0xB5474A;
constexpr COLORREF kBodyColour = 0xF5F3F2;
constexpr COLORREF kQuestionColour = 0x373737;
constexpr COLORREF kCheckColour = 0x4A4A4A;
constexpr UINT kCaptionFormat = 36;    // DT_VCENTER | DT_SINGLELINE
constexpr UINT kQuestionFormat = 8208;  // DT_WORDBREAK | DT_EDITCONTROL
constexpr UINT kCheckFormat = 16;       // DT_WORDBREAK

}  // namespace

std::atomic<UninstallMessageBox*> UninstallMessageBox::s_pBox{nullptr};

UninstallMessageBox::UninstallMessageBox() {
  m_bFixedSize = 1;
  m_nWidth = kDesignWidth;
  m_nHeight = kDesignHeight;
  m_nEndFlags = kEndOnOk | kEndOnCancel;
}

UninstallMessageBox::~UninstallMessageBox() {
  // Joined first, so the refresh thread cannot be inside OnPaint while the controls it draws are
  // deleted.
  StopRefresh();
  // m_vecDrawn lists each control exactly once, so deleting through it frees each control once.
  // m_vecButtons shares four of them and is not deleted separately.
  for (CommonCtrl* control : m_vecDrawn) delete control;
  if (m_hBoldFont) DeleteObject(m_hBoldFont);
  if (m_hFont) DeleteObject(m_hFont);
  // Each loaded handle was recorded once, so bitmaps shared between states and controls are freed
  // once, after the controls that drew with them.
  for (HBITMAP bitmap : m_vecBitmaps) DeleteObject(bitmap);
}

void UninstallMessageBox::StopRefresh() { m_refresh.Join(); }

INT_PTR UninstallMessageBox::DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The box pointer given to DialogBoxParamW arrives as the lParam of WM_INITDIALOG and is kept in
  // DWLP_USER. Messages that come before it find null and answer 0.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  auto* box = reinterpret_cast<UninstallMessageBox*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return box ? box->DialogProc(hwnd, message, wParam, lParam) : 0;
}

int UninstallMessageBox::OnInitDialog(HWND hwnd) {
  CommonDlg::OnInitDialog(hwnd);
  m_hBoldFont = CreateUiFont(16, true, hwnd, GetDefaultFontFace());
  m_hFont = CreateUiFont(14, false, hwnd, GetDefaultFontFace());
  auto bitmap = [this](int id) {
    // A failed load is not recorded, and the control receives null for that state.
    HBITMAP loaded = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    if (loaded) m_vecBitmaps.push_back(loaded);
    return loaded;
  };
  const int band = m_nBandHeight;
  // With the 500-pixel design width, right = 480, so controls end 20 pixels from the right edge.
  const int right = kDesignWidth - 20;

  m_pStaticCaption = new StaticCtrl(hwnd, 10, 5, 400, 30);
  m_pStaticCaption->SetFont(m_hBoldFont);
  m_pStaticCaption->SetTextColour(kWhite);
  m_pStaticCaption->SetTextFormat(kCaptionFormat);
  m_pStaticCaption->SetText(GetCfgProductNameW());

  m_pBtnClose = new ButtonCtrlEx(hwnd, 481, 0, 498, 21);
  m_pBtnClose->SetId(kMsgBoxCloseButton);
  m_pBtnClose->SetDrawBitmap(1);
  m_pBtnClose->SetStateBitmaps(bitmap(179), bitmap(178), bitmap(180), nullptr);
  m_pBtnClose->SetStateColours(kWhite, kWhite, kWhite, kWhite);
  m_pBtnClose->SetTextColour(kWhite);

  // Placed below the band. With the band's 36-pixel default, the question spans rows 61 to 91, the
  // check box 98 to 128 and the buttons 149 to 181.
  m_pStaticQuestion = new StaticCtrl(hwnd, 20, band + 25, right, band + 55);
  m_pStaticQuestion->SetFont(m_hBoldFont);
  m_pStaticQuestion->SetTextColour(kQuestionColour);
  m_pStaticQuestion->SetTextFormat(kQuestionFormat);
  m_pStaticQuestion->SetText(GetUiText(29));

  m_pChkRemoveConfig = new CheckButtonCtrlEx(hwnd, 20, band + 62, right, band + 92);
  m_pChkRemoveConfig->SetId(kMsgBoxCheckBox);
  m_pChkRemoveConfig->SetFont(m_hFont);
  m_pChkRemoveConfig->SetDrawBitmap(1);
  HBITMAP unchecked = bitmap(157), hover = bitmap(158), checked = bitmap(159), checkedHover = bitmap(160);
  m_pChkRemoveConfig->SetStateBitmaps(unchecked, hover, checked, nullptr);
  // In the checked set, the checked image serves for normal and hover, and the unchecked image
  // takes the third slot.
  m_pChkRemoveConfig->SetCheckedBitmaps(checked, checkedHover, unchecked, nullptr);
  m_pChkRemoveConfig->SetBoxRect(0, 3, 14, 14);
  m_pChkRemoveConfig->SetTextOffsetRect(24, 2, 435, 30);
  m_pChkRemoveConfig->SetTextFormat(kCheckFormat);
  m_pChkRemoveConfig->SetStateColours(kCheckColour, kCheckColour, kCheckColour, kCheckColour);
  m_pChkRemoveConfig->SetText(GetUiText(28));
  m_pChkRemoveConfig->SetChecked(false);

  // Both buttons share this one set of four bitmaps.
  HBITMAP normal = bitmap(302), buttonHover = bitmap(303), pressed = bitmap(304), disabled = bitmap(305);
  m_pBtnFirst = new ButtonCtrlEx(hwnd, 270, band + 113, 370, band + 145);
  m_pBtnFirst->SetId(kMsgBoxFirstButton);
  m_pBtnFirst->SetText(GetUiText(58));
  m_pBtnSecond = new ButtonCtrlEx(hwnd, 380, band + 113, right, band + 145);
  m_pBtnSecond->SetId(kMsgBoxSecondButton);
  m_pBtnSecond->SetText(GetUiText(12));
  for (ButtonCtrlEx* button : {m_pBtnFirst, m_pBtnSecond}) {
    button->SetFont(m_hFont);
    button->SetDrawBitmap(1);
    button->SetStateBitmaps(normal, buttonHover, pressed, disabled);
    button->SetStateColours(kWhite, kWhite, kWhite, kWhite);
    button->SetTextColour(kWhite);
  }

  m_vecButtons = {m_pBtnClose, m_pBtnFirst, m_pBtnSecond, m_pChkRemoveConfig};
  m_vecDrawn = {m_pStaticCaption, m_pStaticQuestion, m_pChkRemoveConfig, m_pBtnClose, m_pBtnFirst, m_pBtnSecond};
  // Every drawn control takes the dialog's lock, the one OnPaint holds while drawing.
  for (CommonCtrl* control : m_vecDrawn) control->SetLock(&m_lock);
  // Started last, because OnPaint walks m_vecDrawn, which is complete only now.
  m_refresh.Start([this] { OnPaint(); });
  return 1;
}

void UninstallMessageBox::OnCreate() {}

LRESULT UninstallMessageBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return OnClose();
    case WM_ERASEBKGND:
      // Nothing is erased, since OnPaint covers the client with the band and body colours.
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // m_bLButtonDown carries the pressed state from button-down to button-up across calls.
      return ForwardMouseToButtons(m_vecButtons, message, wParam, lParam, &m_bLButtonDown);
    default:
      return CommonDlg::HandleMessage(message, wParam, lParam);
  }
}

int UninstallMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kMsgBoxCloseButton:
    case kMsgBoxCancel:
    case kMsgBoxSecondButton:
      // The close button, cancel and the second button all give kCancelled before closing.
      m_nResult = kCancelled;
      SendClose();
      return 1;
    case kMsgBoxClosed:
    case kMsgBoxFirstButton:
      m_nResult = kConfirmed;
      SendClose();
      return 1;
    case kMsgBoxCheckBox:
      // Toggles the check box and leaves the box open.
      m_pChkRemoveConfig->SetChecked(!m_pChkRemoveConfig->IsChecked());
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

LRESULT UninstallMessageBox::OnClose() {
  m_refresh.Stop(1000);
  return 0;
}

void UninstallMessageBox::OnPaint() {
  HWND hwnd = m_hWnd;
  if (!hwnd) return;
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  // A zero-height client still gets a canvas one pixel high.
  const int height = client.bottom > 0 ? client.bottom : 1;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP canvas = CreateCompatibleBitmap(dc, kDesignWidth, height);
  HGDIOBJ old = SelectObject(memory, canvas);
  {
    // Held while the controls draw, so a change made on the dialog thread, such as toggling the
    // check box, cannot interleave with drawing.
    std::lock_guard<CtrlLock> guard(m_lock);
    const RECT band{0, 0, client.right, m_nBandHeight};
    FillSolid(memory, &band, kBandColour);
    const RECT body{0, m_nBandHeight, client.right, height};
    FillSolid(memory, &body, kBodyColour);
    for (CommonCtrl* control : m_vecDrawn) control->Draw(memory);
  }
  // Shown outside the lock: showing may be handed to the display's thread.
  BitBlt(dc, 0, 0, kDesignWidth, kDesignHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(hwnd, dc);
}

bool ShowUninstallMessageBox(HWND parent, bool& removeConfig) {
  auto* box = new UninstallMessageBox();
  // Published while the box runs. It is cleared below only if it still points at this box.
  UninstallMessageBox::s_pBox = box;
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kMsgBoxDialogId), parent, UninstallMessageBox::DlgProc,
                  reinterpret_cast<LPARAM>(box));
  // Escape and Enter end the box without WM_CLOSE, so its refresh thread may still run:
  // it is stopped and joined before the box goes away.
  box->StopRefresh();
  // Only a confirming command confirms: a box dismissed otherwise keeps its initial
  // result, and dismissing must never start an uninstall.
  const bool confirmed = box->m_nResult == UninstallMessageBox::kConfirmed;
  // False when OnInitDialog never ran and so the check box was never created.
  removeConfig = box->m_pChkRemoveConfig && box->m_pChkRemoveConfig->IsChecked();
  UninstallMessageBox* shown = box;
  // Clears s_pBox only if it still holds this box, so a box published in the meantime stays.
  UninstallMessageBox::s_pBox.compare_exchange_strong(shown, nullptr);
  delete box;
  return confirmed;
}
