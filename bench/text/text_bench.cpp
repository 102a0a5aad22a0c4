// The path field on the in-memory backend: what a press, a drag move and a burst of moves cost
// (each served with its repaint) against the length of the field's text, up to the 32,767
// characters a paste can put there; and the text layer's own costs: a label drawn again (its
// shaped line cached), a long text shaped anew (one keystroke in a long field), and a letter
// with thousands of marks shaped anew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/fonts.h"
#include "platform/gui/window.h"

using namespace platform;

namespace {

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::wstring PathOfLength(size_t length) {
  std::wstring text = L"/home/someone/";
  while (text.size() < length) text += L"Tarvex Lumenix/";
  text.resize(length);
  return text;
}

// A 505 px field like the setup dialog's, holding a text of the benchmark's length, focused.
class Field {
 public:
  explicit Field(size_t length) {
    SelectWindowBackend(WindowBackend::Memory);
    RegisterWindowClass(L"BenchParent", ParentProc);
    parent_ = CreateWindowExW(0, L"BenchParent", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 600, 80, nullptr, nullptr,
                              nullptr, nullptr);
    edit_ = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 44, 20, 505, 26, parent_, nullptr,
                            nullptr, nullptr);
    LOGFONTW logFont;
    logFont.lfHeight = -14;
    font_ = CreateFontIndirectW(&logFont);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 1);
    SetWindowTextW(edit_, PathOfLength(length).c_str());
    InjectMouse(parent_, WM_LBUTTONDOWN, 100, 30, MK_LBUTTON);
    InjectMouse(parent_, WM_LBUTTONUP, 100, 30, 0);
    Pump();
  }
  ~Field() {
    DestroyWindow(parent_);
    DeleteObject(font_);
  }
  HWND parent() const { return parent_; }

 private:
  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
  HFONT font_ = nullptr;
};

// A click in the field: press and release, served with the repaint they ask for.
void BM_FieldPress(benchmark::State& state) {
  Field field(static_cast<size_t>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    const int x = 60 + (i++ % 2) * 400;
    InjectMouse(field.parent(), WM_LBUTTONDOWN, x, 30, MK_LBUTTON);
    InjectMouse(field.parent(), WM_LBUTTONUP, x, 30, 0);
    Pump();
  }
}

// One move of a drag, served before the next comes.
void BM_FieldDragMove(benchmark::State& state) {
  Field field(static_cast<size_t>(state.range(0)));
  InjectMouse(field.parent(), WM_LBUTTONDOWN, 300, 30, MK_LBUTTON);
  Pump();
  int i = 0;
  for (auto _ : state) {
    InjectMouse(field.parent(), WM_MOUSEMOVE, 60 + (i++ % 400), 30, MK_LBUTTON);
    Pump();
  }
  InjectMouse(field.parent(), WM_LBUTTONUP, 300, 30, 0);
  Pump();
}

// A hundred moves that came while the field was busy, then served.
void BM_FieldDragBurstOf100(benchmark::State& state) {
  Field field(static_cast<size_t>(state.range(0)));
  InjectMouse(field.parent(), WM_LBUTTONDOWN, 300, 30, MK_LBUTTON);
  Pump();
  for (auto _ : state) {
    for (int x = 60; x < 160; ++x) InjectMouse(field.parent(), WM_MOUSEMOVE, x, 30, MK_LBUTTON);
    Pump();
  }
  InjectMouse(field.parent(), WM_LBUTTONUP, 300, 30, 0);
  Pump();
}

// A dialog label drawn again, as the pages repaint.
void BM_DrawLabelAgain(benchmark::State& state) {
  SelectWindowBackend(WindowBackend::Memory);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 400, 40);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  LOGFONTW logFont;
  logFont.lfHeight = -14;
  std::wcsncpy(logFont.lfFaceName, L"ArialMT", LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&logFont);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const std::wstring label = L"Installation path: /home/someone/Lumenix";
  for (auto _ : state) {
    RECT r{0, 0, 400, 40};
    DrawTextW(dc, label.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// A text shaped anew each time (a keystroke changes the field's text).
void BM_ShapeChangedText(benchmark::State& state) {
  FontSpec spec;
  spec.pixelHeight = 14;
  auto renderer = GetFontRenderer(spec);
  std::wstring text = PathOfLength(static_cast<size_t>(state.range(0)));
  // Never a text seen before: its last characters count the iterations.
  const size_t tail = std::min<size_t>(text.size(), 8);
  unsigned long count = 0;
  for (auto _ : state) {
    std::wstring digits = std::to_wstring(++count);
    digits = std::wstring(tail > digits.size() ? tail - digits.size() : 0, L'0') + digits;
    text.replace(text.size() - tail, tail, digits.substr(digits.size() - tail));
    benchmark::DoNotOptimize(renderer->Layout(text)->Width());
  }
}

// A letter with 32,766 marks (as many as the field takes), shaped anew each time: one cluster
// whose caret positions all lie inside it.
void BM_ShapeChangedClusterOfMarks(benchmark::State& state) {
  FontSpec spec;
  spec.pixelHeight = 14;
  auto renderer = GetFontRenderer(spec);
  std::wstring text(static_cast<size_t>(state.range(0)) + 1, L'\u0301');
  text[0] = L'a';
  // Never a text seen before: the last marks, acute or grave, count the iterations.
  const size_t tail = std::min<size_t>(static_cast<size_t>(state.range(0)), 24);
  unsigned long count = 0;
  for (auto _ : state) {
    ++count;
    for (size_t bit = 0; bit < tail; ++bit) text[text.size() - 1 - bit] = (count >> bit) & 1 ? L'\u0300' : L'\u0301';
    benchmark::DoNotOptimize(renderer->Layout(text)->Width());
  }
}

}  // namespace

BENCHMARK(BM_FieldPress)->Arg(100)->Arg(1000)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldDragMove)->Arg(100)->Arg(1000)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldDragBurstOf100)->Arg(100)->Arg(1000)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLabelAgain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeChangedText)->Arg(100)->Arg(1000)->Arg(32767)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeChangedClusterOfMarks)->Arg(100)->Arg(1000)->Arg(32766)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
