#include "platform/gui/small_dialog.h"

#include <atomic>

#include "platform/gui/canvas.h"

namespace platform::detail {
namespace {

constexpr int kBand = 30, kButtonWidth = 84, kButtonHeight = 26, kMargin = 14;
constexpr COLORREF kBandColour = 0x6B4A2E, kButtonColour = 0xC07A3A, kBackColour = 0xFFFFFF;

HFONT DialogFont(bool bold) {
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  return CreateFontIndirectW(&lf);
}

}  // namespace

SmallDialog::SmallDialog(std::wstring caption, std::wstring text, std::vector<Button> buttons, int enterId,
                         int cancelId)
    : caption_(std::move(caption)), text_(std::move(text)), buttons_(std::move(buttons)),
      enterId_(enterId), cancelId_(cancelId) {}

HWND SmallDialog::Create(HWND owner, bool withEdit) {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) RegisterWindowClass(L"LumenixSmallDialog", Proc);
  owner_ = owner;
  // The text decides the height: measured wrapped to the dialog's inner width.
  HDC screen = GetDC(nullptr);
  HFONT font = DialogFont(false);
  HGDIOBJ old = SelectObject(screen, font);
  RECT measure{0, 0, width_ - 2 * kMargin, 0};
  DrawTextW(screen, text_.c_str(), -1, &measure, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  height_ = kBand + kMargin + std::max<int>(measure.bottom, 20) + (withEdit ? 40 : 0) + kMargin + kButtonHeight + kMargin;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width_) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height_) / 2;
  hwnd_ = CreateWindowExW(0, L"LumenixSmallDialog", caption_.c_str(), WS_POPUP, x, y, width_, height_, owner,
                          nullptr, nullptr, nullptr);
  if (!hwnd_) return nullptr;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  if (withEdit) {
    const int top = height_ - kMargin - kButtonHeight - kMargin - 30;
    edit_ = CreateWindowExW(0, L"edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, kMargin, top,
                            width_ - 2 * kMargin, 24, hwnd_, nullptr, nullptr, nullptr);
  }
  return hwnd_;
}

int SmallDialog::Run() {
  const bool disabledOwner = owner_ && IsWindowEnabled(owner_);
  if (disabledOwner) EnableWindow(owner_, 0);
  ShowWindow(hwnd_, SW_SHOW);
  if (edit_) SetFocus(edit_);
  while (!done_) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      result_ = cancelId_;
      break;
    }
    if (msg.message == WM_KEYDOWN && (msg.hwnd == hwnd_ || msg.hwnd == edit_)) {
      if (msg.wParam == VK_ESCAPE) Finish(cancelId_);
      if (msg.wParam == VK_RETURN) Finish(enterId_);
      if (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN) continue;
    }
    DispatchMessageW(&msg);
  }
  if (disabledOwner) EnableWindow(owner_, 1);
  return result_;
}

void SmallDialog::Finish(int id) {
  if (done_) return;
  result_ = id;
  done_ = true;
}

void SmallDialog::Destroy() {
  if (hwnd_) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  edit_ = nullptr;
}

RECT SmallDialog::ButtonRect(size_t index) const {
  const int count = static_cast<int>(buttons_.size());
  const int right = width_ - kMargin - (count - 1 - static_cast<int>(index)) * (kButtonWidth + 8);
  const int top = height_ - kMargin - kButtonHeight;
  return RECT{right - kButtonWidth, top, right, top + kButtonHeight};
}

int SmallDialog::ButtonAt(int x, int y) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    RECT r = ButtonRect(i);
    if (PtInRect(&r, POINT{x, y})) return buttons_[i].id;
  }
  return 0;
}

void SmallDialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT all{0, 0, width_, height_};
  HBRUSH back = CreateSolidBrush(kBackColour), band = CreateSolidBrush(kBandColour),
         button = CreateSolidBrush(kButtonColour);
  FillRect(dc, &all, back);
  RECT top{0, 0, width_, kBand};
  FillRect(dc, &top, band);
  SetBkMode(dc, TRANSPARENT);
  HFONT bold = DialogFont(true), normal = DialogFont(false);
  HGDIOBJ old = SelectObject(dc, bold);
  SetTextColor(dc, 0xFFFFFF);
  RECT captionRect{kMargin, 0, width_ - kMargin, kBand};
  DrawTextW(dc, caption_.c_str(), -1, &captionRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, normal);
  SetTextColor(dc, 0x333333);
  RECT textRect{kMargin, kBand + kMargin, width_ - kMargin, height_ - kMargin - kButtonHeight};
  DrawTextW(dc, text_.c_str(), -1, &textRect, DT_WORDBREAK | DT_NOPREFIX);
  SetTextColor(dc, 0xFFFFFF);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    RECT r = ButtonRect(i);
    FillRect(dc, &r, button);
    DrawTextW(dc, buttons_[i].text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(dc, old);
  for (HGDIOBJ o : {back, band, button, bold, normal}) DeleteObject(o);
  EndPaint(hwnd_, &ps);
}

LRESULT SmallDialog::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<SmallDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_LBUTTONDOWN:
      if (!self->ButtonAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      }
      return 0;
    case WM_LBUTTONUP:
      if (int id = self->ButtonAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) self->Finish(id);
      return 0;
    case WM_CLOSE:
      self->Finish(self->cancelId_);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform::detail
