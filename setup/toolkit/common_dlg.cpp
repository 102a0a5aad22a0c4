#include "setup/toolkit/common_dlg.h"

#include "setup/toolkit/button_ctrl_ex.h"

using namespace platform;

int CommonDlg::OnInitDialog(HWND hwnd) {
  m_hWnd = hwnd;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  RECT rect;
  GetWindowRect(hwnd, &rect);
  if (m_bFixedSize) rect = RECT{0, 0, Scale(m_nWidth), Scale(m_nHeight)};
  MoveWindow(hwnd, (screenWidth + rect.left - rect.right) / 2, (screenHeight + rect.top - rect.bottom) / 2,
             rect.right - rect.left, rect.bottom - rect.top, 0);
  return 1;
}

INT_PTR CommonDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = HandleMessage(message, wParam, lParam);
  switch (message) {
    case WM_NEXTDLGCTL:
      m_keyFocus.Move(hwnd, GetTabStops(), wParam != 0);
      return 1;
    case DM_GETDEFID: {
      const int id = DefaultCommand();
      return id ? MAKELPARAM(id, DC_HASDEFID) : 0;
    }
    case WM_GETDLGCODE:
      // The dialog keeps Enter for its focused push button, and Escape while Space holds a
      // control down (it lets go of the press).
      if (wParam == VK_RETURN && m_keyFocus.TakesEnter()) return DLGC_WANTALLKEYS;
      return wParam == VK_ESCAPE && m_keyFocus.SpaceHeld() ? DLGC_WANTALLKEYS : 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) m_keyFocus.PressEnter();
      if ((wParam == VK_SPACE && m_keyFocus.SpaceDown(lParam & KF_REPEAT_BIT)) ||
          (wParam == VK_ESCAPE && m_keyFocus.CancelSpace())) {
        InvalidateRect(hwnd, nullptr, 0);
      }
      return result;
    case WM_KEYUP:
      // The click's handler may open a box that paints: the look is asked for first.
      if (wParam == VK_SPACE && m_keyFocus.SpaceHeld()) {
        InvalidateRect(hwnd, nullptr, 0);
        m_keyFocus.SpaceUp();
      }
      return result;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (m_keyFocus.OnDialogFocus(hwnd, message == WM_SETFOCUS)) InvalidateRect(hwnd, nullptr, 0);
      return result;
    case WM_UPDATEUISTATE:
      // A key was pressed: the focused control shows its frame from now on.
      if (m_keyFocus.OnCuesChanged(hwnd)) InvalidateRect(hwnd, nullptr, 0);
      return result;
    case WM_INITDIALOG:
      OnInitDialog(hwnd);
      return 1;
    case WM_CREATE:
      OnCreate();
      return 1;
    case WM_PAINT:
      OnPaint();
      return result;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if ((id == IDOK && (m_nEndFlags & kEndOnOk)) || (id == IDCANCEL && (m_nEndFlags & kEndOnCancel))) {
        EndDialog(hwnd, 0);
        return 1;
      }
      return OnCommand(wParam, lParam);
    }
    case WM_LBUTTONDOWN:
      if (result) {
        OutputDebugStringW(L"WM_LBUTTONDOWN  SetCapture\n");
        SetCapture(m_hWnd);
        // A press on a control of the tab order gives it the focus, as a click on a button or a
        // check box does on Windows (its frame waits for a key).
        for (const TabStop& stop : GetTabStops()) {
          if (stop.control && stop.control->IsPressed()) {
            m_keyFocus.Press(hwnd, stop.control);
            InvalidateRect(hwnd, nullptr, 0);
            break;
          }
        }
      } else {
        // No control took the press: drag the borderless window by it.
        POINT point{LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))};
        ClientToScreen(m_hWnd, &point);
        SendMessageW(m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
      }
      return result;
    case WM_LBUTTONUP:
      OutputDebugStringW(L"WM_LBUTTONDOWN  ReleaseCapture\n");
      ReleaseCapture();
      return result;
    default:
      return result;
  }
}

LRESULT CommonDlg::HandleMessage(UINT, WPARAM, LPARAM) { return 0; }
int CommonDlg::OnCommand(WPARAM, LPARAM) { return 0; }
int CommonDlg::OnReserved(intptr_t, intptr_t) { return 0; }
void CommonDlg::OnPaint() {}
void CommonDlg::OnCreate() {}
std::vector<TabStop> CommonDlg::GetTabStops() { return {}; }
int CommonDlg::DefaultCommand() { return 0; }

int CommonDlg::GetDpi() {
  HDC dc = GetDC(m_hWnd);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(m_hWnd, dc);
  return dpi;
}

int CommonDlg::Scale(int x) { return x * GetDpi() / 96; }

int CommonDlg::FillSolid(HDC hdc, const RECT* rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  const int result = FillRect(hdc, rect, brush);
  DeleteObject(brush);
  return result;
}

LRESULT CommonDlg::SendClose() { return SendMessageW(m_hWnd, WM_CLOSE, 0, 0); }
