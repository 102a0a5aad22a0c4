/*
 * Builds and runs the skinned message box. RunSkinMessageBox creates a box, publishes it in
 * s_pBox, runs it modally, reads m_nResult, then deletes it. OnInitDialog creates the controls and
 * registers the font and bitmaps so the box deletes them with itself. It then fills m_vecButtons
 * and m_vecDrawn and only after that starts the refresh thread. OnCommand stores the command id as
 * the result and closes the box. The two show functions then map that result to their answers.
 */
#include "setup/toolkit/skin_message_box.h"

#include "foundation/ui_font.h"

using namespace platform;

namespace {

constexpr COLORREF kFooterColour = 0xFDFBF7;
constexpr int kFooterHeight = 54;

int RunSkinMessageBox(HWND parent, int mode, const std::wstring& caption, const std::wstring& message,
                      const std::wstring& firstText, const std::wstring& secondText) {
  auto* box = new SkinMessageBox(mode, caption, message, firstText, secondText);
  SkinMessageBox::s_pBox = box;
  box->RunModal(parent);
  const int result = box->m_nResult;
  SkinMessageBox* shown = box;
  // This clears s_pBox only if it still holds this box, so a box published later by another call
  // stays in place.
  SkinMessageBox::s_pBox.compare_exchange_strong(shown, nullptr);
  // Deleting here follows RunModal, which has already stopped the refresh thread that paints
  // through the box.
  delete box;
  return result;
}

}  // namespace

std::atomic<SkinMessageBox*> SkinMessageBox::s_pBox{nullptr};

SkinMessageBox::SkinMessageBox(int mode, const std::wstring& caption, const std::wstring& message,
                               const std::wstring& firstText, const std::wstring& secondText)
    : SkinBoxDlg(kDesignWidth, kDesignHeight),
      m_nMode(mode),
      m_strCaption(caption),
      m_strMessage(message),
      m_strFirstText(firstText),
      m_strSecondText(secondText) {}

SkinMessageBox::~SkinMessageBox() { StopRefresh(); }

int SkinMessageBox::OnInitDialog(HWND hwnd) {
  CommonDlg::OnInitDialog(hwnd);
  // Its window's title is the caption its band shows: the window manager, the taskbar and any
  // other program name the box by it (the template has none).
  SetWindowTextW(hwnd, m_strCaption.c_str());
  // One font, owned by the box, serves every drawn control.
  HFONT font = OwnFont(CreateUiFont(14, false, hwnd, L"微软雅黑"));
  auto bitmap = [this](int id) { return LoadOwnedBitmap(id); };

  m_pStaticCaption = new StaticCtrl(hwnd, 10, 5, 380, 30);
  m_pStaticCaption->SetTextColour(kWhite);
  m_pStaticCaption->SetTextFormat(kCaptionFormat);
  m_pStaticCaption->SetText(m_strCaption);

  m_pBtnClose = new ButtonCtrlEx(hwnd, 461, 0, 478, 21);
  m_pBtnClose->SetId(kMsgBoxCloseButton);
  m_pBtnClose->SetDrawBitmap(1);
  m_pBtnClose->SetStateBitmaps(bitmap(179), bitmap(178), bitmap(180), nullptr);
  m_pBtnClose->SetTextColour(kWhite);

  m_pStaticPicture = new StaticCtrl(hwnd, 20, 97, 50, 127);
  m_pStaticPicture->SetDrawBitmap(1);
  m_pStaticPicture->SetStateBitmaps(bitmap(175), nullptr, nullptr, nullptr);

  m_pStaticMessage = new StaticCtrl(hwnd, 60, 36, 470, 171);
  m_pStaticMessage->SetTextColour(kBodyTextColour);
  m_pStaticMessage->SetTextFormat(kBodyTextFormat);
  m_pStaticMessage->SetText(m_strMessage);

  // Both answer buttons share these three bitmaps; each is loaded once, so it is registered and
  // deleted once.
  HBITMAP normal = bitmap(176), hover = bitmap(174), pressed = bitmap(177);
  m_pBtnFirst = new ButtonCtrlEx(hwnd, 260, 182, 360, 214);
  m_pBtnFirst->SetId(kMsgBoxFirstButton);
  m_pBtnFirst->SetText(m_strFirstText);
  m_pBtnSecond = new ButtonCtrlEx(hwnd, 370, 182, 470, 214);
  m_pBtnSecond->SetId(kMsgBoxSecondButton);
  m_pBtnSecond->SetText(m_strSecondText);
  for (ButtonCtrlEx* button : {m_pBtnFirst, m_pBtnSecond}) {
    button->SetDrawBitmap(1);
    button->SetStateBitmaps(normal, hover, pressed, nullptr);
    button->SetTextColour(kWhite);
  }

  m_vecButtons = {m_pBtnClose, m_pBtnFirst, m_pBtnSecond};
  m_vecDrawn = {m_pStaticCaption, m_pStaticPicture, m_pStaticMessage, m_pBtnClose, m_pBtnFirst, m_pBtnSecond};
  for (CommonCtrl* control : m_vecDrawn) control->SetFont(font);

  if (m_nMode == kModeOneButton) {
    // The lone button is centred: 190 to 290 has its middle at 240, half of the design width of
    // 480.
    m_pBtnFirst->SetRect(RECT{190, 182, 290, 214});
    m_pBtnSecond->SetVisible(false);
  }
  // This must come after m_vecDrawn is complete, because StartRefresh hands the box's lock only to
  // the controls listed there.
  StartRefresh();
  return 1;
}

int SkinMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case kMsgBoxCloseButton:
    case kMsgBoxCancel:
    case kMsgBoxClosed:
    case kMsgBoxFirstButton:
    case kMsgBoxSecondButton:
      // The close button, Cancel, an unanswered close and either answer button all end the box,
      // with their own id as the result.
      m_nResult = id;
      SendClose();
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

// The close button is left out of the tab order.
std::vector<TabStop> SkinMessageBox::GetTabStops() { return {{m_pBtnFirst, nullptr}, {m_pBtnSecond, nullptr}}; }

void SkinMessageBox::PaintBackground(HDC hdc, const RECT& client, int height) {
  FillSolid(hdc, &client, kWhite);
  const RECT band{0, 0, client.right, kBandHeight};
  FillSolid(hdc, &band, kBandColour);
  // The footer covers the bottom kFooterHeight pixels of the painted height, below the caption
  // band.
  const RECT footer{0, height - kFooterHeight, client.right, height};
  FillSolid(hdc, &footer, kFooterColour);
}

int ShowMessageBox(HWND parent, const std::wstring& caption, const std::wstring& message,
                   const std::wstring& buttonText) {
  // In one-button mode the second button is hidden, so its text is empty.
  return RunSkinMessageBox(parent, SkinMessageBox::kModeOneButton, caption, message, buttonText, L"");
}

int ShowMessageBox2(HWND parent, const std::wstring& caption, const std::wstring& message,
                    const std::wstring& firstText, const std::wstring& secondText) {
  const int result = RunSkinMessageBox(parent, SkinMessageBox::kModeTwoButtons, caption, message, firstText,
                                       secondText);
  // Every result other than the first button, including the close button and an unanswered close,
  // maps to the second button.
  return result == kMsgBoxFirstButton ? kMsgBoxFirstButton : kMsgBoxSecondButton;
}
