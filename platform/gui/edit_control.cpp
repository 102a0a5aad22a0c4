// The "edit" class: a single-field plain-text editor with a caret, a font and a
// formatting rectangle, drawn into its parent's surface; Ctrl+V pastes the clipboard's text.
#include <algorithm>

#include "platform/gui/canvas.h"
#include "platform/gui/window_internal.h"

namespace platform::detail {
namespace {

constexpr size_t kDefaultLimit = 32767;
constexpr wchar_t kCtrlV = 0x16;  // the character Ctrl+V types

struct EditState {
  size_t caret = 0;
  int scroll = 0;  // pixels of text scrolled out on the left
  bool hasRect = false;
  RECT format;
  size_t limit = kDefaultLimit;
  bool focused = false;
};

EditState* StateOf(HWND hwnd) {
  auto window = Find(hwnd);
  return window ? static_cast<EditState*>(window->classData) : nullptr;
}

RECT FormatRect(HWND hwnd, const EditState& state) {
  if (state.hasRect) return state.format;
  RECT r;
  GetClientRect(hwnd, &r);
  InflateRect(&r, -2, -1);
  return r;
}

int TextWidth(HWND hwnd, const std::wstring& text) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SIZE size;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return size.cx;
}

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Paint(HWND hwnd, EditState& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const bool enabled = IsWindowEnabled(hwnd);
  const bool border = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_BORDER) != 0;
  const COLORREF back = enabled ? 0xFFFFFF : 0xF0F0F0;
  Fill(dc, client, back);
  // The text shows only inside the formatting rectangle and never over the border.
  RECT inner = client;
  if (border) InflateRect(&inner, -1, -1);
  const RECT format = FormatRect(hwnd, state);
  RECT area;
  IntersectRect(&area, &format, &inner);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const std::wstring text = GetWindowTextString(hwnd);
  // Keep the caret inside the visible part.
  const int caretX = TextWidth(hwnd, text.substr(0, state.caret));
  const int visible = std::max(1, static_cast<int>(area.right - area.left) - 2);
  if (caretX - state.scroll > visible) state.scroll = caretX - visible;
  if (caretX < state.scroll) state.scroll = caretX;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? 0x000000 : 0x6D6D6D);
  RECT textRect = area;
  textRect.left -= state.scroll;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_NOPREFIX);
  // The text scrolled out on the left is drawn up to the text rectangle's edge: cleared back.
  Fill(dc, RECT{inner.left, inner.top, area.left, inner.bottom}, back);
  if (border) {
    const COLORREF frame = 0x7A7A7A;
    Fill(dc, RECT{0, 0, client.right, 1}, frame);
    Fill(dc, RECT{0, client.bottom - 1, client.right, client.bottom}, frame);
    Fill(dc, RECT{0, 0, 1, client.bottom}, frame);
    Fill(dc, RECT{client.right - 1, 0, client.right, client.bottom}, frame);
  }
  if (state.focused && enabled) {
    SIZE size;
    GetTextExtentPoint32W(dc, L"X", 1, &size);
    const int x = area.left + caretX - state.scroll;
    Fill(dc, RECT{x, area.top, x + 1, std::min<int>(area.top + size.cy, area.bottom)}, 0);
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

void SetText(HWND hwnd, const std::wstring& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Inserts the typeable characters of typed at the caret, up to the first line break and as many
// as the limit leaves room for; false when none was.
bool InsertAtCaret(HWND hwnd, EditState& state, std::wstring text, const std::wstring& typed) {
  std::wstring inserted;
  for (wchar_t c : typed) {
    if (c == L'\r' || c == L'\n') break;
    if (c >= 0x20 && c != 0x7F) inserted += c;
  }
  const size_t room = text.size() < state.limit ? state.limit - text.size() : 0;
  if (inserted.size() > room) inserted.resize(room);
  if (inserted.empty()) return false;
  text.insert(state.caret, inserted);
  state.caret += inserted.size();
  SetText(hwnd, text);
  InvalidateRect(hwnd, nullptr, 1);
  return true;
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto window = Find(hwnd);
    auto* state = new EditState();
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    state->caret = window->text.size();
    window->classData = state;
    window->classDataDeleter = [state] { delete state; };
    return 0;
  }
  EditState* state = StateOf(hwnd);
  if (!state) return DefWindowProcW(hwnd, message, wParam, lParam);
  std::wstring text = GetWindowTextString(hwnd);
  switch (message) {
    case WM_SETTEXT: {
      std::wstring next = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
      SetText(hwnd, next);
      state->caret = next.size();
      state->scroll = 0;
      InvalidateRect(hwnd, nullptr, 1);
      return 1;
    }
    case WM_CHAR: {
      if (!IsWindowEnabled(hwnd)) return 0;
      const wchar_t c = static_cast<wchar_t>(wParam);
      if (c == kCtrlV) {
        // The clipboard's first line.
        InsertAtCaret(hwnd, *state, text, GetClipboardText());
        return 0;
      }
      if (c != L'\b') {
        InsertAtCaret(hwnd, *state, text, std::wstring(1, c));
        return 0;
      }
      if (state->caret > 0) {
        text.erase(state->caret - 1, 1);
        state->caret--;
        SetText(hwnd, text);
        InvalidateRect(hwnd, nullptr, 1);
      }
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_LEFT: if (state->caret > 0) state->caret--; break;
        case VK_RIGHT: state->caret = std::min(text.size(), state->caret + 1); break;
        case VK_HOME: state->caret = 0; break;
        case VK_END: state->caret = text.size(); break;
        case VK_DELETE:
          if (state->caret < text.size() && IsWindowEnabled(hwnd)) {
            text.erase(state->caret, 1);
            SetText(hwnd, text);
          }
          break;
        default: return 0;
      }
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      // The caret goes to the character boundary nearest the click.
      const int x = GET_X_LPARAM(lParam) - FormatRect(hwnd, *state).left + state->scroll;
      size_t best = text.size();
      for (size_t i = 0; i <= text.size(); ++i) {
        if (TextWidth(hwnd, text.substr(0, i)) >= x) {
          best = i;
          break;
        }
      }
      state->caret = best;
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      state->focused = message == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_PASTE:
      if (IsWindowEnabled(hwnd)) InsertAtCaret(hwnd, *state, text, GetClipboardText());
      return 0;
    case EM_SETRECT:
      if (lParam) {
        state->format = *reinterpret_cast<const RECT*>(lParam);
        state->hasRect = true;
      } else {
        state->hasRect = false;
      }
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect(hwnd, *state);
      return 0;
    case EM_LIMITTEXT:
      state->limit = wParam ? static_cast<size_t>(wParam) : kDefaultLimit;
      return 0;
    case EM_GETSEL:
      return MAKELPARAM(static_cast<int>(state->caret), static_cast<int>(state->caret));
    case WM_SETFONT:
      DefWindowProcW(hwnd, message, wParam, lParam);
      if (lParam) InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *state);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform::detail
