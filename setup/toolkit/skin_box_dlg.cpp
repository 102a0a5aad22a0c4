#include "setup/toolkit/skin_box_dlg.h"

#include <mutex>

using namespace platform;

SkinBoxDlg::SkinBoxDlg(int designWidth, int designHeight)
    : m_nDesignWidth(designWidth) {
  m_bFixedSize = 1;
  m_nWidth = designWidth;
  m_nHeight = designHeight;
  m_nEndFlags = kEndOnOk | kEndOnCancel;
}

SkinBoxDlg::~SkinBoxDlg() {
  StopRefresh();
  for (CommonCtrl* control : m_vecDrawn) delete control;
  for (HFONT font : m_vecFonts) DeleteObject(font);
  for (HBITMAP bitmap : m_vecBitmaps) DeleteObject(bitmap);
}

void SkinBoxDlg::StopRefresh() { m_refresh.Join(); }

INT_PTR SkinBoxDlg::DlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The box comes with WM_INITDIALOG and stays with its window, so two boxes open on
  // two threads each get their own messages.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  auto* box = reinterpret_cast<SkinBoxDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return box ? box->DialogProc(hwnd, message, wParam, lParam) : 0;
}

void SkinBoxDlg::RunModal(HWND parent) {
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kMsgBoxDialogId), parent, DlgProc, reinterpret_cast<LPARAM>(this));
  // Escape and Enter end the box without WM_CLOSE, so its refresh thread may still run:
  // it is stopped and joined before the box goes away.
  StopRefresh();
}

void SkinBoxDlg::StartRefresh() {
  for (CommonCtrl* control : m_vecDrawn) control->SetLock(&m_lock);
  m_refresh.Start([this] { OnPaint(); });
}

HBITMAP SkinBoxDlg::LoadOwnedBitmap(int id) {
  HBITMAP loaded = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
  if (loaded) m_vecBitmaps.push_back(loaded);
  return loaded;
}

HFONT SkinBoxDlg::OwnFont(HFONT font) {
  if (font) m_vecFonts.push_back(font);
  return font;
}

void SkinBoxDlg::OnCreate() {}

LRESULT SkinBoxDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      return OnClose();
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
      return ForwardMouseToButtons(m_vecButtons, message, wParam, lParam, &m_bLButtonDown);
    default:
      return CommonDlg::HandleMessage(message, wParam, lParam);
  }
}

LRESULT SkinBoxDlg::OnClose() {
  m_refresh.Stop(1000);
  return 0;
}

void SkinBoxDlg::OnPaint() {
  HWND hwnd = m_hWnd;
  if (!hwnd) return;
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  const int height = client.bottom > 0 ? client.bottom : 1;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP canvas = CreateCompatibleBitmap(dc, m_nDesignWidth, height);
  HGDIOBJ old = SelectObject(memory, canvas);
  {
    std::lock_guard<CtrlLock> guard(m_lock);
    PaintBackground(memory, client, height);
    for (CommonCtrl* control : m_vecDrawn) control->Draw(memory);
  }
  // Shown outside the lock: showing may be handed to the display's thread.
  BitBlt(dc, 0, 0, m_nDesignWidth, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(hwnd, dc);
}
