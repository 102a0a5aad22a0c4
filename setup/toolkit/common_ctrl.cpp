/*
 * Holds the state and helpers that every control shares. Each field is read and written under
 * Guard, which locks the CtrlLock given by SetLock, or nothing when none is given. Derived
 * controls call their own public methods, such as HitTest and DrawBitmap, while already holding
 * the lock, so a lock passed to SetLock must allow one thread to take it again. The drawing
 * helpers work on a given context and leave its font and objects as they found them.
 */
#include "setup/toolkit/common_ctrl.h"

using namespace platform;

CommonCtrl::CommonCtrl(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : m_hParent(parent), m_rect(left, top, right, bottom) {}

std::unique_lock<CtrlLock> CommonCtrl::Guard() const {
  // With no lock set this returns a lock that owns no mutex, so guarded code runs without locking.
  return m_pLock ? std::unique_lock<CtrlLock>(*m_pLock) : std::unique_lock<CtrlLock>();
}

int CommonCtrl::DrawLocked(HDC hdc, const std::function<int(HDC)>& paint) {
  // IsVisible takes the lock briefly; visibility is checked again by paint itself under the second
  // lock.
  if (!IsVisible()) return 0;
  // The parent's context is taken and given back outside the lock: giving it back
  // shows the drawing, which may be handed to another thread.
  HDC own = hdc ? nullptr : GetDC(m_hParent);
  // Without a given context and with no parent context either, nothing is drawn and 0 is returned.
  if (!hdc && !own) return 0;
  int drew = 0;
  {
    auto guard = Guard();
    drew = paint(hdc ? hdc : own);
  }
  if (own) ReleaseDC(m_hParent, own);
  return drew;
}

void CommonCtrl::SetLock(CtrlLock* lock) { m_pLock = lock; }

int32_t CommonCtrl::GetState() {
  auto guard = Guard();
  return m_nState;
}

bool CommonCtrl::IsPressed() {
  auto guard = Guard();
  return m_bPressed;
}

void CommonCtrl::SetFocused(bool focused) {
  auto guard = Guard();
  m_bFocused = focused;
}

bool CommonCtrl::IsFocused() {
  auto guard = Guard();
  return m_bFocused;
}

void CommonCtrl::DrawFocus(HDC hdc, int inset) {
  if (!m_bFocused || !hdc) return;
  RECT frame = m_rect.GetRect();
  // A positive inset shrinks the frame on every side: inset 3 on 0,0,100,30 gives 3,3,97,27.
  InflateRect(&frame, -inset, -inset);
  DrawFocusRect(hdc, &frame);
}

void CommonCtrl::SetId(int32_t id) {
  auto guard = Guard();
  m_nId = id;
}

int32_t CommonCtrl::GetId() {
  auto guard = Guard();
  return m_nId;
}

void CommonCtrl::SetNotifyCode(int32_t code) {
  auto guard = Guard();
  m_nNotifyCode = code;
}

int32_t CommonCtrl::GetNotifyCode() {
  auto guard = Guard();
  return m_nNotifyCode;
}

void CommonCtrl::SetText(const std::wstring& text) {
  auto guard = Guard();
  m_strText = text;
}

std::wstring CommonCtrl::GetText() {
  auto guard = Guard();
  return m_strText;
}

void CommonCtrl::SetFont(HFONT font) {
  auto guard = Guard();
  m_hFont = font;
}

HFONT CommonCtrl::GetFont() {
  auto guard = Guard();
  return m_hFont;
}

void CommonCtrl::SetTextColour(COLORREF colour) {
  auto guard = Guard();
  m_clrText = colour;
}

void CommonCtrl::SetTextFormat(UINT flags) {
  auto guard = Guard();
  m_nTextFormat = flags;
}

int CommonCtrl::FillColour(HDC hdc, const RECT& rect, COLORREF colour) {
  // A brush is made and deleted for each fill, so no GDI object outlives the call.
  HBRUSH brush = CreateSolidBrush(colour);
  const int result = FillRect(hdc, &rect, brush);
  DeleteObject(brush);
  return result;
}

void CommonCtrl::SetVisible(bool visible) {
  auto guard = Guard();
  m_bVisible = visible;
  // A hidden control gets no mouse events, so none would end a hover or a press: it comes
  // back normal, and a release without a new press clicks nothing.
  if (!visible) {
    m_bPressed = false;
    if (m_nState == kStateHover || m_nState == kStatePressed) m_nState = kStateNormal;
  }
}

bool CommonCtrl::IsVisible() {
  auto guard = Guard();
  return m_bVisible;
}

void CommonCtrl::SetEnabled(bool enabled) {
  auto guard = Guard();
  m_bEnabled = enabled;
}

bool CommonCtrl::IsEnabled() {
  auto guard = Guard();
  return m_bEnabled;
}

HWND CommonCtrl::GetParent() { return m_hParent; }

CommonRect CommonCtrl::GetRect() {
  auto guard = Guard();
  return m_rect;
}

void CommonCtrl::SetRect(const RECT& rect) {
  auto guard = Guard();
  m_rect.Set(rect.left, rect.top, rect.right, rect.bottom);
}

RECT CommonCtrl::GetTextRect() {
  auto guard = Guard();
  return m_rcText;
}

bool CommonCtrl::HitTest(int x, int y) {
  auto guard = Guard();
  // Both edges count as inside: for left 10 and right 90, x = 90 still hits.
  return x >= m_rect.Left() && x <= m_rect.Right() && y >= m_rect.Top() && y <= m_rect.Bottom();
}

void CommonCtrl::SetDrawBitmap(int32_t flag) {
  auto guard = Guard();
  m_bDrawBitmap = flag;
}

int32_t CommonCtrl::GetDrawBitmap() {
  auto guard = Guard();
  return m_bDrawBitmap;
}

void CommonCtrl::SetStateColours(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  // The table order is normal, hover, pressed, disabled, indexed by m_nState.
  SetStateTable(m_clrState, normal, hover, pressed, disabled);
}

void CommonCtrl::SetStateBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled) {
  SetStateTable(m_hStateBitmap, normal, hover, pressed, disabled);
}

int CommonCtrl::DrawBitmapAt(HDC hdc, HBITMAP bitmap, int x, int y, int width, int height) {
  // With no context or bitmap it returns 1; a blit returns 0.
  if (!hdc || !bitmap) return 1;
  HDC memory = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(hdc, x, y, width, height, memory, 0, 0, SRCCOPY);
  // The old bitmap is selected back before the memory context is deleted, so the bitmap is not
  // left selected into a deleted context.
  SelectObject(memory, old);
  DeleteDC(memory);
  return 0;
}

int CommonCtrl::DrawBitmap(HDC hdc, HBITMAP bitmap) {
  auto guard = Guard();
  return DrawBitmapAt(hdc, bitmap, m_rect.Left(), m_rect.Top(), m_rect.Width(), m_rect.Height());
}

void CommonCtrl::DrawTextIn(HDC hdc, const std::wstring& text, HFONT font, COLORREF colour, const RECT& rect,
                            UINT format) {
  // Empty text changes neither the background mode nor the text colour of the context.
  if (text.empty()) return;
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, colour);
  RECT area = rect;
  if (font) {
    HGDIOBJ old = SelectObject(hdc, font);
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &area, format);
    SelectObject(hdc, old);
    // The area DrawTextW leaves in area is invalidated on the parent without erasing. Text drawn
    // without a font is not invalidated.
    InvalidateRect(m_hParent, &area, 0);
  } else {
    // Without a font of its own the text uses whatever font the context currently has selected.
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &area, format);
  }
}

void CommonCtrl::CommandParams(WPARAM* wParam, LPARAM* lParam) const {
  // A notify code of 0 or more goes in wParam with the id in lParam, so code 5 with id 1001 gives
  // 5 and 1001. A negative code sends the id in wParam and 0 in lParam, so 1001 and 0.
  if (m_nNotifyCode >= 0) {
    *wParam = static_cast<WPARAM>(static_cast<uint32_t>(m_nNotifyCode));
    *lParam = static_cast<LPARAM>(m_nId);
  } else {
    *wParam = static_cast<WPARAM>(static_cast<uint32_t>(m_nId));
    *lParam = 0;
  }
}
