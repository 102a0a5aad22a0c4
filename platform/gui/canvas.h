// Drawing: device contexts over 32-bit pixel surfaces, bitmaps, brushes, fonts and text.
// Pixels are 0x00RRGGBB (the X11 32-bit TrueColor layout); colours handed in as COLORREF
// (0x00BBGGRR) are converted in one place, ColorRefToPixel. Device contexts may be used
// from any thread; a window's context draws into the layer's copy of the window, which is
// shown when the context is released.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/window.h"

namespace platform {

using COLORREF = uint32_t;
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HBRUSH = GdiObject*;
using HFONT = GdiObject*;

inline constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr uint8_t GetRValue(COLORREF c) { return c & 0xFF; }
inline constexpr uint8_t GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
inline constexpr uint8_t GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
// The one conversion from COLORREF to a surface pixel and back.
inline constexpr uint32_t ColorRefToPixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline constexpr COLORREF PixelToColorRef(uint32_t p) { return ColorRefToPixel(p & 0xFFFFFF); }

struct BITMAP {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 1;
  uint16_t bmBitsPixel = 32;
  void* bmBits = nullptr;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  int32_t lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;  // 0 or 400 normal, 700 bold
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  wchar_t lfFaceName[LF_FACESIZE] = {};
};
constexpr int FW_NORMAL = 400, FW_BOLD = 700;

// Device contexts.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
constexpr int LOGPIXELSX = 88, LOGPIXELSY = 90, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12;
int GetDeviceCaps(HDC hdc, int index);

// Objects. A fresh context holds the default font, a white brush and a 1 x 1 bitmap;
// SelectObject answers the object it replaced so it can be restored.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);  // always 32 bits per pixel
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBRUSH CreateSolidBrush(COLORREF colour);
HFONT CreateFontIndirectW(const LOGFONTW* font);
constexpr int WHITE_BRUSH = 0, BLACK_BRUSH = 4, DEFAULT_GUI_FONT = 17, SYSTEM_FONT = 13;
HGDIOBJ GetStockObject(int index);  // never deleted
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);  // refused while selected into a context
int GetObjectW(HGDIOBJ object, int size, void* out);  // BITMAP or LOGFONTW
long GetBitmapBits(HBITMAP bitmap, long bytes, void* out);
long SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);
// Contexts and drawing objects alive in the process, the stock ones included: a count
// that returns to where it was once everything made since has been deleted (leak checks).
int GetGdiObjectCount();
// A "BITMAP" resource by id (a BMP file in the resource table); null when there is none.
HBITMAP LoadBitmapW(HINSTANCE instance, const wchar_t* name);
// Decodes a 24- or 32-bit uncompressed BMP file; null when it is not one.
HBITMAP LoadBitmapFromBmp(const unsigned char* data, size_t size);

// Drawing.
constexpr DWORD SRCCOPY = 0x00CC0020, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
constexpr int TRANSPARENT = 1, OPAQUE = 2;
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
uint32_t GetPixel(HDC hdc, int x, int y);  // COLORREF; 0xFFFFFFFF outside

// Text. Vertical centre and bottom apply with DT_SINGLELINE only; DT_CALCRECT measures
// (the right edge becomes the widest line's end, the bottom the text's end) and draws nothing.
// DT_END_ELLIPSIS draws a line wider than the rectangle as its longest start that fits with
// "…" after it, aligned by that width.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
               DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20,
               DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400,
               DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000, DT_END_ELLIPSIS = 0x8000;
int DrawTextW(HDC hdc, const wchar_t* text, int count, RECT* rect, UINT format);
int DrawTextA(HDC hdc, const char* text, int count, RECT* rect, UINT format);  // ANSI page
BOOL GetTextExtentPoint32W(HDC hdc, const wchar_t* text, int count, SIZE* size);
BOOL GetTextExtentPointW(HDC hdc, const wchar_t* text, int count, SIZE* size);
BOOL TextOutW(HDC hdc, int x, int y, const wchar_t* text, int count);

// What one drawing call of DrawTextW laid out: the text as shown (before DT_END_ELLIPSIS
// shortens a line), its box, the format, the width of each line as drawn, the line height, and whether a word too long for the box was broken
// inside. Tests watch it to find text that its box cuts.
struct TextLayout {
  std::wstring text;
  RECT rect{};
  UINT format = 0;
  std::vector<int> lineWidths;
  int lineHeight = 0;
  bool brokenWord = false;
};
// Called on the drawing thread for every DrawTextW that draws (measuring calls are not
// reported), one call at a time; null stops it, and no call runs once this returns. The
// observer must not draw text.
void SetTextLayoutObserver(std::function<void(const TextLayout&)> observer);

// Small helpers.
int MulDiv(int number, int numerator, int denominator);  // rounded to nearest
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
// The focus frame: every other pixel of the rectangle's edge inverted, so that it shows on
// any face.
BOOL DrawFocusRect(HDC hdc, const RECT* rect);

}  // namespace platform
