#include "platform/gui/small_dialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/gui/list_controls_internal.h"
#include "platform/gui/window_internal.h"

namespace platform::detail {
namespace {

constexpr int kBand = 30, kButtonWidth = 84, kButtonHeight = 26, kMargin = 14, kContentGap = 10, kIconSize = 32;
constexpr COLORREF kErrorColour = 0x2B39D0, kBandColour = 0x6B4A2E, kButtonColour = 0xC07A3A, kPushedColour = 0x8A5624, kBackColour = 0xFFFFFF,
                   kTextColour = 0x333333;

HFONT DialogFont(bool bold) {
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  return CreateFontIndirectW(&lf);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Draws a part's own text in its font: the text wrapped, a button's caption centred; a
// focused button shows a dotted frame inside its edge.
void PaintPart(HWND hwnd, COLORREF back, COLORREF ink, UINT format, bool focused = false) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  FillSolid(dc, client, back);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ink);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  const std::wstring text = GetWindowTextString(hwnd);
  DrawTextW(dc, text.c_str(), -1, &client, format | DT_NOPREFIX);
  if (old) SelectObject(dc, old);
  if (focused) {
    RECT frame = client;
    InflateRect(&frame, -3, -3);
    DrawFocusRect(dc, &frame);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

SmallDialog::SmallDialog(std::wstring caption, std::wstring text, std::vector<Button> buttons, int enterId,
                         int cancelId)
    : caption_(std::move(caption)), text_(std::move(text)), buttons_(std::move(buttons)),
      enterId_(enterId), cancelId_(cancelId) {}

SmallDialog::~SmallDialog() { Destroy(); }

bool SmallDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }
bool SmallDialog::OnKey(const MSG&) { return false; }
bool SmallDialog::MayFinish(int) { return true; }

HWND SmallDialog::Create(HWND owner, int width, int contentHeight, int textId) {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) {
    RegisterWindowClass(L"LumenixSmallDialog", Proc);
    RegisterWindowClass(L"LumenixSmallDialogText", TextProc);
    RegisterWindowClass(L"LumenixSmallDialogButton", ButtonProc);
  }
  owner_ = owner;
  width_ = width;
  font_ = DialogFont(false);
  bold_ = DialogFont(true);
  // The text decides the height: measured wrapped to the dialog's inner width, right of the
  // icon when there is one, and at least as tall as the icon.
  const int textLeft = icon_ == Icon::None ? kMargin : 2 * kMargin + kIconSize;
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font_);
  RECT measure{0, 0, width_ - kMargin - textLeft, 0};
  DrawTextW(screen, text_.c_str(), -1, &measure, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  const int least = icon_ == Icon::None ? 20 : kIconSize;
  const RECT textRect{textLeft, kBand + kMargin, width_ - kMargin, kBand + kMargin + std::max<int>(measure.bottom, least)};
  content_ = RECT{kMargin, textRect.bottom + kContentGap, width_ - kMargin, textRect.bottom + kContentGap + contentHeight};
  const int buttonsTop = (contentHeight > 0 ? content_.bottom : textRect.bottom) + kMargin;
  height_ = buttonsTop + kButtonHeight + kMargin;
  // Centred on the owner when it is shown, else on the screen.
  RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &around);
  const int x = std::max<int>(0, (around.left + around.right - width_) / 2);
  const int y = std::max<int>(0, (around.top + around.bottom - height_) / 2);
  hwnd_ = CreateWindowExW(0, L"LumenixSmallDialog", caption_.c_str(), WS_POPUP, x, y, width_, height_, owner,
                          nullptr, nullptr, nullptr);
  if (!hwnd_) return nullptr;
  MarkBox(hwnd_);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  HWND text = CreateWindowExW(0, L"LumenixSmallDialogText", text_.c_str(), WS_CHILD | WS_VISIBLE, textRect.left,
                              textRect.top, textRect.right - textRect.left, textRect.bottom - textRect.top, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(textId)), nullptr, nullptr);
  if (text) {
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    parts_.push_back(text);
  }
  const int count = static_cast<int>(buttons_.size());
  for (int i = 0; i < count; ++i) {
    const int right = width_ - kMargin - (count - 1 - i) * (kButtonWidth + 8);
    const RECT r{right - kButtonWidth, buttonsTop, right, buttonsTop + kButtonHeight};
    AddControl(L"LumenixSmallDialogButton", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r, buttons_[static_cast<size_t>(i)].id);
    SetWindowTextW(GetDlgItem(hwnd_, buttons_[static_cast<size_t>(i)].id), buttons_[static_cast<size_t>(i)].text.c_str());
  }
  return hwnd_;
}

RECT SmallDialog::ContentRect() const { return content_; }

HWND SmallDialog::AddControl(const wchar_t* className, DWORD style, const RECT& rect, int id) {
  HWND part = CreateWindowExW(0, className, L"", style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, hwnd_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                              nullptr, nullptr);
  if (!part) return nullptr;
  SendMessageW(part, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
  parts_.push_back(part);
  return part;
}

bool SmallDialog::Holds(HWND hwnd) const {
  // GetParent climbs from a part to the box, and from a top-level window to its owner.
  for (int depth = 0; hwnd && depth < 16; ++depth, hwnd = GetParent(hwnd)) {
    if (hwnd == hwnd_) return true;
  }
  return false;
}

int SmallDialog::Run(HWND focus) {
  const bool disabledOwner = owner_ && IsWindowEnabled(owner_);
  // Disabling the owner also ends a capture the owner or one of its controls holds.
  if (disabledOwner) EnableWindow(owner_, 0);
  if (HWND held = GetCapture(); held && !Holds(held)) ReleaseCapture();
  const HWND focusBefore = GetFocus();
  // The focus is placed before the box shows, as a dialog's first focus is: once shown, the
  // display may give the keyboard to another program before this thread runs again, and a
  // focus placed after that would stay in a box without the keyboard.
  SetFocus(focus ? focus : hwnd_);
  ShowWindow(hwnd_, SW_SHOW);
  while (!done_) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      result_ = cancelId_;
      break;
    }
    // A part that wants every key (a button held down by Space wants Escape) takes it.
    const bool key = (msg.message == WM_KEYDOWN || msg.message == WM_CHAR) && Holds(msg.hwnd);
    const bool partsOwn =
        key && msg.hwnd != hwnd_ && (SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, 0) & DLGC_WANTALLKEYS);
    if (msg.message == WM_KEYDOWN && key && !partsOwn) {
      if (OnKey(msg)) continue;
      if (msg.wParam == VK_TAB) {
        if (HWND next = GetNextDlgTabItem(hwnd_, GetFocus(), (msg.lParam & kKeyShiftBit) ? 1 : 0)) {
          SetFocus(next);
          SelectAllOnTab(next);
        }
        continue;
      }
      if (msg.wParam == VK_ESCAPE) Finish(cancelId_);
      if (msg.wParam == VK_RETURN) Finish(FocusedButton().value_or(enterId_));
      if (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN) continue;
    }
    // The characters of the keys the box took.
    const bool taken = msg.wParam == L'\t' || msg.wParam == L'\r' || msg.wParam == 0x1B;
    if (msg.message == WM_CHAR && key && !partsOwn && taken) {
      continue;
    }
    DispatchMessageW(&msg);
  }
  if (disabledOwner) EnableWindow(owner_, 1);
  if (owner_) {
    ReturnFocus(owner_, focusBefore);
  } else if (focusBefore && IsWindow(focusBefore)) {
    SetFocus(focusBefore);
  }
  return result_;
}

std::optional<int> SmallDialog::FocusedButton() const {
  const HWND focus = GetFocus();
  if (!focus || GetParent(focus) != hwnd_) return std::nullopt;
  const int id = static_cast<int>(GetWindowLongPtrW(focus, GWLP_ID));
  for (const Button& button : buttons_) {
    if (button.id == id) return id;
  }
  return std::nullopt;
}

void SmallDialog::Finish(int id) {
  if (done_ || !MayFinish(id)) return;
  result_ = id;
  done_ = true;
}

void SmallDialog::Destroy() {
  if (hwnd_) {
    // No calls into this object while its window goes.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  hwnd_ = nullptr;
  parts_.clear();
  for (HFONT* font : {&font_, &bold_}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
}

void SmallDialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  FillSolid(dc, RECT{0, 0, width_, height_}, kBackColour);
  FillSolid(dc, RECT{0, 0, width_, kBand}, kBandColour);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, bold_);
  SetTextColor(dc, 0xFFFFFF);
  RECT captionRect{kMargin, 0, width_ - kMargin, kBand};
  DrawTextW(dc, caption_.c_str(), -1, &captionRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old);
  PaintIcon(dc);
  EndPaint(hwnd_, &ps);
  // The parts draw into the same surface: they paint again over the new face.
  for (HWND part : parts_) InvalidateRect(part, nullptr, 1);
}

// The error sign: a red disc with a white diagonal cross, on the box's face at the text's left.
void SmallDialog::PaintIcon(HDC dc) {
  if (icon_ != Icon::Error) return;
  const auto rgb = [](COLORREF c) -> uint32_t { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  std::vector<uint32_t> pixels(static_cast<size_t>(kIconSize) * kIconSize, rgb(kBackColour));
  const double centre = kIconSize / 2.0, radius = kIconSize / 2.0 - 0.5, arm = kIconSize * 0.21, stroke = 1.9;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
      if (dx * dx + dy * dy > radius * radius) continue;
      const bool cross = std::abs(dx) <= arm && std::abs(dy) <= arm &&
                         (std::abs(dx - dy) <= stroke || std::abs(dx + dy) <= stroke);
      pixels[static_cast<size_t>(y) * kIconSize + x] = rgb(cross ? 0xFFFFFF : kErrorColour);
    }
  }
  HBITMAP sign = CreateBitmap(kIconSize, kIconSize, 1, 32, pixels.data());
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, sign);
  BitBlt(dc, kMargin, kBand + kMargin, kIconSize, kIconSize, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(sign);
}

LRESULT SmallDialog::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<SmallDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (LRESULT result = 0; self->OnMessage(message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_LBUTTONDOWN: {
      // The face (no part under the pointer) drags the box.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &p);
      SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_COMMAND:
      for (const Button& button : self->buttons_) {
        if (button.id == LOWORD(wParam)) self->Finish(button.id);
      }
      return 0;
    case WM_CLOSE:
      self->Finish(self->cancelId_);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT SmallDialog::TextProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintPart(hwnd, kBackColour, kTextColour, DT_WORDBREAK);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A push button in the box's colours; pressing and clicking are the built-in button's.
LRESULT SmallDialog::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    const bool pushed = ListControlProc(L"button")(hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED;
    // The focus frame waits for a key (a click alone gives the focus without it).
    PaintPart(hwnd, pushed ? kPushedColour : kButtonColour, 0xFFFFFF, DT_SINGLELINE | DT_CENTER | DT_VCENTER,
              GetFocus() == hwnd && !(SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS));
    return 0;
  }
  static const WNDPROC button = ListControlProc(L"button");
  return button(hwnd, message, wParam, lParam);
}

}  // namespace platform::detail
