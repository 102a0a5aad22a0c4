/*
 * Shows a modal, self-drawn message box with one or two buttons. RunSkinMessageBox creates the box
 * on the heap, publishes it in s_pBox, runs the dialog, reads the pressed id and deletes it;
 * DlgProc finds the box through the window's user data. OnInitDialog builds the controls and
 * starts a refresh thread that repaints through OnPaint under m_lock, which every drawn control
 * shares. That thread is stopped on WM_CLOSE and joined before the box is deleted; each command
 * that ends the box stores its id in m_nResult before closing.
 */
#include "setup/skin_message_box.h"

#include "foundation/ui_font.h"

using namespace platform;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBandColour = 0xB5474A;
constexpr COLORREF kFooterColour = 0xFDFBF7;
constexpr COLORREF kMessageColour = 0x373737;
constexpr int kBandHeight = 36;
constexpr int kFooterHeight = 54;
constexpr UINT kCaptionFormat = 36;   // DT_VCENTER | DT_SINGLELINE
constexpr UINT kMessageFormat = 8208;  // DT_WORDBREAK | DT_EDITCONTROL

int RunSkinMessageBox(HWND parent, int mode, const std::wstring& caption, const std::wstring& message,
                      const std::wstring& firstText, const std::wstring& secondText) {
  // s_pBox is set before the dialog runs; the compare-exchange below clears it only while it still
  // points at this box, so a box opened meanwhile keeps its entry.
  auto* box = new SkinMessageBox(mode, caption, message, firstText, secondText);
  SkinMessageBox::s_pBox = box;
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kMsgBoxDialogId), parent, SkinMessageBox::DlgProc,
                  reinterpret_cast<LPARAM>(box));
  // Escape and Enter end the box without WM_CLOSE, so its refresh thread may still run:
  // it is stopped and joined before the box goes away.
  box->StopRefresh();
  // Read before the delete; it holds the id of the command that closed the box.
  const int result = box->m_nResult;
  SkinMessageBox* shown = box;
  SkinMessageBox::s_pBox.compare_exchange_strong(shown, nullptr);
  delete box;
  return result;
}

}  // namespace

std::atomic<SkinMessageBox*> SkinMessageBox::s_pBox{nullptr};

SkinMessageBox::SkinMessageBox(int mode, const std::wstring& caption, const std::wstring& message,
                               const std::wstring& firstText, const std::wstring& secondText)
    : m_nMode(mode),
      m_strCaption(caption),
      m_strMessage(message),
      m_strFirstText(firstText),
      m_strSecondText(secondText) {
  m_bFixedSize = 1;
  m_nWidth = kDesignWidth;
  m_nHeight = kDesignHeight;
  m_nEndFlags = kEndOnOk | kEndOnCancel;
}

SkinMessageBox::~SkinMessageBox() {
  // Joining here as well means deleting the box waits for the refresh thread, so the controls,
  // font and bitmaps it draws with are freed only after it has stopped.
  StopRefresh();
  for (CommonCtrl* control : m_vecDrawn) delete control;
  if (m_hFont) DeleteObject(m_hFont);
  for (HBITMAP bitmap : m_vecBitmaps) DeleteObject(bitmap);
}

void SkinMessageBox::StopRefresh() { m_refresh.Join(); }

INT_PTR SkinMessageBox::DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The box comes with WM_INITDIALOG and stays with its window, so two boxes open on
  // two threads each get their own messages.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  auto* box = reinterpret_cast<SkinMessageBox*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  // Messages before WM_INITDIALOG find no box and return 0, leaving them to the default dialog
  // handling.
  return box ? box->DialogProc(hwnd, message, wParam, lParam) : 0;
}

int SkinMessageBox::OnInitDialog(HWND hwnd) {
  CommonDlg::OnInitDialog(hwnd);
  m_hFont = CreateUiFont(14, false, hwnd, L"微软雅黑");
  // Each bitmap that loads is kept so the destructor deletes it; a failed load gives null and is
  // not kept.
  auto bitmap = [this](int id) {
    HBITMAP loaded = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    if (loaded) m_vecBitmaps.push_back(loaded);
    return loaded;
  };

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
  m_pStaticMessage->SetTextColour(kMessageColour);
  m_pStaticMessage->SetTextFormat(kMessageFormat);
  m_pStaticMessage->SetText(m_strMessage);

  // The two buttons share one set of three bitmaps, each loaded and kept once, so each is deleted
  // once.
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

  // Only the three buttons get mouse messages; every drawn control gets the box's font and lock,
  // which OnPaint holds while drawing.
  m_vecButtons = {m_pBtnClose, m_pBtnFirst, m_pBtnSecond};
  m_vecDrawn = {m_pStaticCaption, m_pStaticPicture, m_pStaticMessage, m_pBtnClose, m_pBtnFirst, m_pBtnSecond};
  for (CommonCtrl* control : m_vecDrawn) {
    control->SetFont(m_hFont);
    control->SetLock(&m_lock);
  }

  // One-button mode moves the first button to x 190..290 and hides the second, whose text is
  // empty.
  if (m_nMode == kModeOneButton) {
    m_pBtnFirst->SetRect(RECT{190, 182, 290, 214});
    m_pBtnSecond->SetVisible(false);
  }
  // The refresh thread starts last, once every control it draws exists.
  m_refresh.Start([this] { OnPaint(); });
  return 1;
}

void SkinMessageBox::OnCreate() {}

LRESULT SkinMessageBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return OnClose();
    case WM_ERASEBKGND:
      // Erasing is skipped because OnPaint fills the whole client area itself.
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return ForwardMouseToButtons(m_vecButtons, message, wParam, lParam, &m_bLButtonDown);
    default:
      return CommonDlg::HandleMessage(message, wParam, lParam);
  }
}

int SkinMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case kMsgBoxCloseButton:
    case kMsgBoxCancel:
    case kMsgBoxClosed:
    case kMsgBoxFirstButton:
    case kMsgBoxSecondButton:
      // The close button, Cancel and the closed id all become the result as well; ShowMessageBox2
      // reports each of them as the second button.
      m_nResult = id;
      SendClose();
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

LRESULT SkinMessageBox::OnClose() {
  // Stops the refresh thread before the window goes away, so it does not keep painting it.
  m_refresh.Stop(1000);
  return 0;
}

void SkinMessageBox::OnPaint() {
  HWND hwnd = m_hWnd;
  if (!hwnd) return;
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  // A client area of zero height still gets a canvas one row high.
  const int height = client.bottom > 0 ? client.bottom : 1;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP canvas = CreateCompatibleBitmap(dc, kDesignWidth, height);
  HGDIOBJ old = SelectObject(memory, canvas);
  {
    std::lock_guard<CtrlLock> guard(m_lock);
    FillSolid(memory, &client, kWhite);
    const RECT band{0, 0, client.right, kBandHeight};
    FillSolid(memory, &band, kBandColour);
    // For a client 230 high the footer spans rows 176 to 230, behind the buttons at 182 to 214.
    const RECT footer{0, height - kFooterHeight, client.right, height};
    FillSolid(memory, &footer, kFooterColour);
    for (CommonCtrl* control : m_vecDrawn) control->Draw(memory);
  }
  // Shown outside the lock: showing may be handed to the display's thread.
  BitBlt(dc, 0, 0, kDesignWidth, kDesignHeight, memory, 0, 0, SRCCOPY);
  // The old bitmap goes back in before the canvas is deleted, because a bitmap still selected into
  // a DC cannot be deleted.
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(hwnd, dc);
}

int ShowMessageBox(HWND parent, const std::wstring& caption, const std::wstring& message,
                   const std::wstring& buttonText) {
  return RunSkinMessageBox(parent, SkinMessageBox::kModeOneButton, caption, message, buttonText, L"");
}

int ShowMessageBox2(HWND parent, const std::wstring& caption, const std::wstring& message,
                    const std::wstring& firstText, const std::wstring& secondText) {
  const int result = RunSkinMessageBox(parent, SkinMessageBox::kModeTwoButtons, caption, message, firstText,
                                       secondText);
  // Any id other than the first button, such as the close button or Cancel, reports as the second
  // button.
  return result == kMsgBoxFirstButton ? kMsgBoxFirstButton : kMsgBoxSecondButton;
}
