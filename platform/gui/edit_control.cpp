// The "edit" class: a single-field plain-text editor with a caret, a selection, a font and a
// formatting rectangle, drawn into its parent's surface. The keys and the pointer select as a
// standard edit field does, a character with its marks as one; copy, cut and paste go through
// the clipboard. Drawing, measuring and hit-testing go by the text's shaped line.
#include <algorithm>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_internal.h"
#include "platform/gui/window_internal.h"

namespace platform::detail {
namespace {

constexpr size_t kDefaultLimit = 32767;
// The characters Ctrl with a letter types.
constexpr wchar_t kCtrlA = 0x01, kCtrlC = 0x03, kCtrlV = 0x16, kCtrlX = 0x18;
// The selection's colours: the system's highlight with white text.
constexpr COLORREF kHighlight = RGB(0x00, 0x78, 0xD7), kHighlightText = RGB(0xFF, 0xFF, 0xFF);

struct EditState {
  size_t caret = 0;
  size_t anchor = 0;  // the selection runs between the anchor and the caret
  int scroll = 0;     // pixels of text scrolled out on the left
  bool hasRect = false;
  RECT format;
  size_t limit = kDefaultLimit;
  bool focused = false;
  bool dragging = false;  // a press in the field selects while the button is held
  size_t SelStart() const { return std::min(caret, anchor); }
  size_t SelEnd() const { return std::max(caret, anchor); }
  bool HasSelection() const { return caret != anchor; }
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

// Where the text shows: the formatting rectangle, never over the border.
RECT TextArea(HWND hwnd, const EditState& state) {
  RECT inner;
  GetClientRect(hwnd, &inner);
  if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_BORDER) InflateRect(&inner, -1, -1);
  const RECT format = FormatRect(hwnd, state);
  RECT area;
  IntersectRect(&area, &format, &inner);
  return area;
}

// The text shaped in the field's font.
std::shared_ptr<const LineLayout> LayoutOf(HWND hwnd, const std::wstring& text) {
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  auto layout = RendererOf(dc)->Layout(text);
  if (old) SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return layout;
}

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The horizontal scroll for the text as it is now: never past the text's end (a shorter
// text after an edit shows from as far left as it can), and the caret in view.
int ScrollFor(HWND hwnd, EditState& state, const LineLayout& layout) {
  const RECT area = TextArea(hwnd, state);
  const int visible = std::max(1, static_cast<int>(area.right - area.left) - 2);
  const int caretX = layout.CaretX(state.caret);
  state.scroll = std::clamp(state.scroll, 0, std::max(0, layout.Width() - visible));
  if (caretX - state.scroll > visible) state.scroll = caretX - visible;
  if (caretX < state.scroll) state.scroll = caretX;
  return state.scroll;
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
  const RECT area = TextArea(hwnd, state);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const std::wstring text = GetWindowTextString(hwnd);
  const int lineBottom = std::min<int>(area.top + RendererOf(dc)->Height(), area.bottom);
  const auto layout = RendererOf(dc)->Layout(text);
  const int originX = area.left - ScrollFor(hwnd, state, *layout);
  const int caretX = layout->CaretX(state.caret);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? 0x000000 : 0x6D6D6D);
  DrawTextLine(dc, originX, area.top, text, &area);
  // The selection, shown while the field has the focus: where its characters are drawn (apart,
  // when it holds both directions), the line again in the highlight's colours.
  if (state.focused && state.HasSelection()) {
    SetTextColor(dc, kHighlightText);
    for (const auto& [from, to] : layout->Spans(state.SelStart(), state.SelEnd())) {
      RECT span{std::max<int>(originX + from, area.left), area.top, std::min<int>(originX + to, area.right), lineBottom};
      Fill(dc, span, kHighlight);
      span.bottom = area.bottom;
      if (span.right > span.left) DrawTextLine(dc, originX, area.top, text, &span);
    }
  }
  if (border) {
    const COLORREF frame = 0x7A7A7A;
    Fill(dc, RECT{0, 0, client.right, 1}, frame);
    Fill(dc, RECT{0, client.bottom - 1, client.right, client.bottom}, frame);
    Fill(dc, RECT{0, 0, 1, client.bottom}, frame);
    Fill(dc, RECT{client.right - 1, 0, client.right, client.bottom}, frame);
  }
  if (state.focused && enabled) {
    const int x = originX + caretX;
    Fill(dc, RECT{x, area.top, x + 1, lineBottom}, 0);
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

void SetText(HWND hwnd, const std::wstring& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Moves the caret; without extend the selection collapses there.
void MoveCaret(HWND hwnd, EditState& state, size_t to, bool extend) {
  state.caret = to;
  if (!extend) state.anchor = to;
  InvalidateRect(hwnd, nullptr, 1);
}

// Replaces the selection (or inserts at the caret) by the typeable characters of typed, up to
// the first line break and as many as the limit leaves room for; false when nothing changed.
// Nothing to insert leaves the selection in place: a paste of an empty clipboard is no edit.
bool ReplaceSelection(HWND hwnd, EditState& state, std::wstring text, const std::wstring& typed, bool allowEmpty) {
  std::wstring inserted;
  for (wchar_t c : typed) {
    if (c == L'\r' || c == L'\n') break;
    if (c >= 0x20 && c != 0x7F) inserted += c;
  }
  const size_t first = std::min(state.SelStart(), text.size()), last = std::min(state.SelEnd(), text.size());
  const size_t kept = text.size() - (last - first);
  const size_t room = kept < state.limit ? state.limit - kept : 0;
  if (inserted.size() > room) inserted.resize(room);
  if (inserted.empty() && (!allowEmpty || first == last)) return false;
  text.replace(first, last - first, inserted);
  state.caret = state.anchor = first + inserted.size();
  SetText(hwnd, text);
  InvalidateRect(hwnd, nullptr, 1);
  return true;
}

void Copy(const EditState& state, const std::wstring& text) {
  const size_t first = std::min(state.SelStart(), text.size()), last = std::min(state.SelEnd(), text.size());
  if (first < last) SetClipboardText(text.substr(first, last - first));
}

void Paste(HWND hwnd, EditState& state, const std::wstring& text) {
  if (IsWindowEnabled(hwnd)) ReplaceSelection(hwnd, state, text, GetClipboardText(), false);
}

void Cut(HWND hwnd, EditState& state, const std::wstring& text) {
  if (!state.HasSelection() || !IsWindowEnabled(hwnd)) return;
  Copy(state, text);
  ReplaceSelection(hwnd, state, text, L"", true);
}

// The caret stop nearest a client x.
size_t BoundaryAt(HWND hwnd, EditState& state, const LineLayout& layout, int clientX) {
  return layout.PositionAt(clientX - TextArea(hwnd, state).left + ScrollFor(hwnd, state, layout));
}

// The character under a client x (the nearest one past the text's ends).
size_t CharacterAt(HWND hwnd, EditState& state, const LineLayout& layout, int clientX) {
  return layout.CharacterAt(clientX - TextArea(hwnd, state).left + ScrollFor(hwnd, state, layout));
}

void EndDrag(HWND hwnd, EditState& state) {
  state.dragging = false;
  if (GetCapture() == hwnd) ReleaseCapture();
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto window = Find(hwnd);
    auto* state = new EditState();
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    state->caret = state->anchor = window->text.size();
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
      state->caret = state->anchor = next.size();
      state->scroll = 0;
      InvalidateRect(hwnd, nullptr, 1);
      return 1;
    }
    case WM_CHAR: {
      if (!IsWindowEnabled(hwnd)) return 0;
      const wchar_t c = static_cast<wchar_t>(wParam);
      switch (c) {
        case kCtrlA:
          state->anchor = 0;
          MoveCaret(hwnd, *state, text.size(), true);
          break;
        case kCtrlC: Copy(*state, text); break;
        case kCtrlX: Cut(hwnd, *state, text); break;
        case kCtrlV: Paste(hwnd, *state, text); break;  // the clipboard's first line
        case L'\b':
          if (state->HasSelection()) {
            ReplaceSelection(hwnd, *state, text, L"", true);
          } else if (state->caret > 0) {
            // One character back: a mark typed last goes alone.
            text.erase(state->caret - 1, 1);
            state->caret = state->anchor = state->caret - 1;
            SetText(hwnd, text);
            InvalidateRect(hwnd, nullptr, 1);
          }
          break;
        default: ReplaceSelection(hwnd, *state, text, std::wstring(1, c), false); break;
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const bool shift = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
      const bool control = GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
      const size_t caret = std::min(state->caret, text.size());
      const auto layout = LayoutOf(hwnd, text);
      switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT: {
          // As GTK: the arrows move on the screen, whatever the direction of the text under the
          // caret; by words they go back and forth in the text, flipped in a right-to-left line.
          const bool right = wParam == VK_RIGHT;
          if (control) {
            const bool forward = right != layout->RightToLeft();
            MoveCaret(hwnd, *state, forward ? layout->NextWordStop(caret) : layout->PreviousWordStop(caret), shift);
          } else if (!shift && state->HasSelection()) {
            // The selection collapses to its end on that side.
            const size_t anchor = std::min(state->anchor, text.size());
            const bool caretBeyond = right ? layout->CaretX(caret) > layout->CaretX(anchor)
                                           : layout->CaretX(caret) < layout->CaretX(anchor);
            MoveCaret(hwnd, *state, caretBeyond ? caret : anchor, false);
          } else {
            MoveCaret(hwnd, *state, layout->VisualStop(caret, right), shift);
          }
          break;
        }
        case VK_HOME: MoveCaret(hwnd, *state, 0, shift); break;
        case VK_END: MoveCaret(hwnd, *state, text.size(), shift); break;
        case VK_INSERT:
          if (shift) Paste(hwnd, *state, text);
          else if (control) Copy(*state, text);
          break;
        case VK_DELETE:
          if (!IsWindowEnabled(hwnd)) break;
          if (shift) {
            Cut(hwnd, *state, text);
          } else if (state->HasSelection()) {
            ReplaceSelection(hwnd, *state, text, L"", true);
          } else if (caret < text.size()) {
            text.erase(caret, layout->NextStop(caret) - caret);
            SetText(hwnd, text);
            InvalidateRect(hwnd, nullptr, 1);
          }
          break;
        default: return 0;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      // The caret goes to the character boundary nearest the press; Shift keeps the anchor.
      MoveCaret(hwnd, *state, BoundaryAt(hwnd, *state, *LayoutOf(hwnd, text), GET_X_LPARAM(lParam)),
                (wParam & MK_SHIFT) != 0);
      // The drag goes on outside the field, until the release wherever it happens.
      state->dragging = true;
      CaptureWhileButtonDown(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!state->dragging) return 0;
      if (!(wParam & MK_LBUTTON)) {
        EndDrag(hwnd, *state);  // the release went elsewhere
        return 0;
      }
      if (const size_t to = BoundaryAt(hwnd, *state, *LayoutOf(hwnd, text), GET_X_LPARAM(lParam)); to != state->caret) {
        MoveCaret(hwnd, *state, to, true);
      }
      return 0;
    case WM_LBUTTONUP:
      EndDrag(hwnd, *state);
      return 0;
    case WM_LBUTTONDBLCLK: {
      const auto layout = LayoutOf(hwnd, text);
      const auto [start, end] = layout->WordAt(CharacterAt(hwnd, *state, *layout, GET_X_LPARAM(lParam)));
      state->anchor = start;
      MoveCaret(hwnd, *state, end, true);
      // Moves until the release keep the word.
      state->dragging = false;
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the pointer (a box opened, the field was disabled): no drag goes on.
      if (GetCapture() != hwnd) state->dragging = false;
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      state->focused = message == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_GETDLGCODE:
      // Its characters and arrows; the dialog manager selects all of it on a Tab into it.
      return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_PASTE:
      Paste(hwnd, *state, text);
      return 0;
    case WM_COPY:
      Copy(*state, text);
      return 0;
    case WM_CUT:
      Cut(hwnd, *state, text);
      return 0;
    case WM_CLEAR:
      if (IsWindowEnabled(hwnd)) ReplaceSelection(hwnd, *state, text, L"", true);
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
    case EM_GETSEL: {
      const DWORD first = static_cast<DWORD>(state->SelStart()), last = static_cast<DWORD>(state->SelEnd());
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = first;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = last;
      return MAKELPARAM(static_cast<int>(first), static_cast<int>(last));
    }
    case EM_SETSEL: {
      // A negative start removes the selection; a negative end runs it to the text's end. The
      // caret goes to the end given.
      const auto clamp = [&](intptr_t v) { return v < 0 ? text.size() : std::min(static_cast<size_t>(v), text.size()); };
      const intptr_t start = static_cast<intptr_t>(static_cast<int32_t>(wParam));
      if (start < 0) {
        MoveCaret(hwnd, *state, std::min(state->caret, text.size()), false);
      } else {
        state->anchor = clamp(start);
        MoveCaret(hwnd, *state, clamp(static_cast<int32_t>(lParam)), true);
      }
      return 0;
    }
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
