/*
 * Draws a soft drop shadow in a layered, click-through popup owned by a dialog, and keeps it in
 * step with that dialog. Create registers the object in a process-wide map from parent window to
 * shadow, makes the popup, and swaps the parent's window procedure for SubclassProc. SubclassProc
 * finds the shadow through that map and routes each message to OnMessage, which then chains to the
 * saved procedure. Update measures the parent, builds a premultiplied image with MakeImage and
 * hands it to the layer. The status bits decide whether size, show and composition messages show,
 * hide or redraw the popup.
 */
#include "setup/toolkit/window_shadow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

using namespace platform;

namespace {

// The one class name InitShadowClass registers and Create instantiates; both must use it.
const wchar_t kShadowClass[] = L"TarvexShadowWnd";

// Every live shadow, keyed by its parent window. The mutex guards the map because Lookup, Create,
// the destructor and WM_NCDESTROY all reach it.
struct Registry {
  std::mutex mutex;
  std::map<HWND, CWindowShadow*> shadows;
};
Registry& Shadows() {
  // Allocated once and never deleted, so the map stays usable while static objects are destroyed
  // at exit.
  static auto* registry = new Registry();
  return *registry;
}

// Null for a window with no shadow. The pointer is returned after the lock is released.
CWindowShadow* Lookup(HWND parent) {
  auto& registry = Shadows();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.shadows.find(parent);
  return it == registry.shadows.end() ? nullptr : it->second;
}

// Registration state shared by all shadows; g_classMutex makes the check-and-register in
// InitShadowClass one step.
bool g_classRegistered = false;
std::mutex g_classMutex;

// The layer keeps no window regions: every outline row is the full width.
std::vector<CWindowShadow::Span> RectangleOutline(int w, int h) {
  // One span [0, w) per row, and a negative height gives no rows. Example: w = 4, h = 2 gives
  // {0,4},{0,4}.
  return std::vector<CWindowShadow::Span>(static_cast<size_t>(std::max(h, 0)), {0, w});
}

}  // namespace

// Removes every entry that points at this object, whatever its key, so SubclassProc can no longer
// reach it. erase returns the next iterator, which keeps the walk valid.
CWindowShadow::~CWindowShadow() {
  auto& registry = Shadows();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto it = registry.shadows.begin(); it != registry.shadows.end();) {
    it = it->second == this ? registry.shadows.erase(it) : std::next(it);
  }
}

bool CWindowShadow::InitShadowClass(HINSTANCE) {
  std::lock_guard<std::mutex> lock(g_classMutex);
  // A failed registration leaves the flag false, so a later call tries again.
  if (g_classRegistered) return false;
  g_classRegistered = RegisterWindowClass(kShadowClass, DefWindowProcW);
  return g_classRegistered;
}

// COLORREF keeps red in the low byte. The result is 0x00RRGGBB with each channel scaled by
// alpha/255 and truncated. Example: colour 0x0000FF (red 255) with alpha 128 gives 0x800000.
uint32_t CWindowShadow::PreMultiply(COLORREF colour, uint32_t alpha) {
  const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  return (red * alpha / 255) << 16 | (green * alpha / 255) << 8 | (blue * alpha / 255);
}

bool CWindowShadow::Create(HWND parent, int show) {
  if (m_created) return false;
  // Set before any check, so even a failed attempt makes every later call return false at once.
  m_created = 1;
  if (!IsWindow(parent) || !IsLayeredWindowSupported()) return false;
  {
    // A second shadow on the same parent would subclass it twice through one procedure.
    auto& registry = Shadows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // emplace fails when the parent already has a shadow, and then nothing is created.
    if (!registry.shadows.emplace(parent, this).second) return false;
  }
  m_hWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kShadowClass, nullptr, WS_POPUPWINDOW,
                           CW_USEDEFAULT, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (!m_hWnd) {
    auto& registry = Shadows();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Undoes the registration so that another object can still attach to this parent.
    registry.shadows.erase(parent);
    return false;
  }
  m_status = kEnabled | kShown;
  if (show) Show(parent);
  // Subclassed last: from here on SubclassProc chains to m_prevProc, which holds the parent's old
  // procedure.
  m_prevProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(parent, GWL_WNDPROC, reinterpret_cast<intptr_t>(&CWindowShadow::SubclassProc)));
  return true;
}

void CWindowShadow::Show(HWND parent) {
  // Parent visibility and a normal (not maximized or minimized) state only ever add kParentVisible
  // and kShown here. Clearing them is left to OnMessage.
  if ((m_status & kEnabled) && !(m_status & kCompositionOff)) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(parent, GWL_STYLE));
    if (style & WS_VISIBLE) {
      m_status |= kParentVisible;
      if (!(style & (WS_MAXIMIZE | WS_MINIMIZE)) && !IsIconic(parent)) m_status |= kShown;
    }
  }
  if (m_status & kShown) {
    ShowWindow(m_hWnd, SW_SHOWNA);
    Update(parent);
  } else {
    ShowWindow(m_hWnd, SW_HIDE);
  }
}

void CWindowShadow::Update(HWND parent) {
  RECT r;
  if (!m_hWnd || !GetWindowRect(parent, &r)) return;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The popup reaches m_size beyond the parent on each side. Example: a 500 x 206 parent with size
  // 30 gives a 560 x 266 popup, placed 30 pixels up and left of the parent and then moved by the
  // offsets.
  const int width = w + 2 * m_size, height = h + 2 * m_size;
  if (width <= 0 || height <= 0) return;
  const std::vector<uint32_t> image = MakeImage(RectangleOutline(w, h), w, h);
  SetWindowPos(m_hWnd, nullptr, r.left + m_xOffset - m_size, r.top + m_yOffset - m_size, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // SWP_NOREDRAW keeps the move from painting before the new image reaches the layer.
  UpdateLayeredWindow(m_hWnd, image, width, height);
}

std::vector<uint32_t> CWindowShadow::MakeImage(const std::vector<Span>& outline, int w, int h) const {
  // S is the reach of the shadow around the window, P the width of the fade and D the largest
  // alpha. W x H matches the popup size Update uses.
  const int S = m_size, P = m_sharpness, D = m_darkness, ox = m_xOffset, oy = m_yOffset;
  const int W = w + 2 * S, H = h + 2 * S;
  if (W <= 0 || H <= 0) return {};
  std::vector<uint32_t> image(static_cast<size_t>(W) * H, 0);
  // Outline rows outside the given vector read as the empty span [0, 0).
  auto L = [&](int y) { return y >= 0 && y < static_cast<int>(outline.size()) ? outline[y].first : 0; };
  auto R = [&](int y) { return y >= 0 && y < static_cast<int>(outline.size()) ? outline[y].second : 0; };

  // Shadow spans: the outline moved by the shadow's size; empty rows are [0, 0).
  std::vector<Span> spans(static_cast<size_t>(H), {0, 0});
  for (int y = 0; y < h; ++y) {
    // Window row y lands on image row y + S, shifted right by S, so a frame of S pixels surrounds
    // it.
    if (L(y) < R(y)) spans[y + S] = {L(y) + S, R(y) + S};
  }
  // Runs only when P > S, once per extra pixel of fade. Each round narrows every span by one on
  // each side and to its overlap with the rows above and below, so the outline shrinks inward.
  // With the defaults S = P = 30, no round runs.
  for (int round = 0; round < P - S; ++round) {
    std::vector<Span> next = spans;
    for (int k = 0; k < H; ++k) {
      int left = spans[k].first, right = spans[k].second;
      for (int n : {k - 1, k + 1}) {
        if (n < 0 || n >= H) continue;
        left = std::max(left, spans[n].first);
        right = std::min(right, spans[n].second);
      }
      next[k] = {left + 1, right - 1};
    }
    spans.swap(next);
  }

  // The kernel: full darkness inside the inner radius, fading to nothing at its edge.
  const int K = std::max(S, P);
  // The radius inside which the kernel is solid; zero unless S exceeds P.
  const double R0 = S > P ? S - P : 0;
  const int side = 2 * K + 1;
  std::vector<uint32_t> kernel(static_cast<size_t>(side) * side, 0);
  for (int dy = -K; dy <= K; ++dy) {
    for (int dx = -K; dx <= K; ++dx) {
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      uint32_t alpha = 0;
      if (d < R0) {
        alpha = static_cast<uint32_t>(D);
      } else if (d <= K) {
        // A linear fade from D at R0 to about zero at K. Example with S = P = D = 30: R0 = 0, so d
        // = 15 gives (1 - 15/31) * 30 = 15, and d = 30 gives 0 after truncation.
        alpha = static_cast<uint32_t>((1.0 - (d - R0) / (P + 1)) * D);
      } else {
        continue;
      }
      kernel[static_cast<size_t>(dy + K) * side + (dx + K)] = alpha << 24 | PreMultiply(m_colour, alpha);
    }
  }
  auto stamp = [&](int cx, int cy) {
    for (int dy = -K; dy <= K; ++dy) {
      const int y = cy + dy;
      if (y < 0 || y >= H) continue;
      for (int dx = -K; dx <= K; ++dx) {
        const int x = cx + dx;
        if (x < 0 || x >= W) continue;
        uint32_t& pixel = image[static_cast<size_t>(y) * W + x];
        // Alpha sits in the top byte and the colour is premultiplied by that same alpha, so the
        // larger packed value is the darker pixel. Overlapping stamps keep the darkest.
        pixel = std::max(pixel, kernel[static_cast<size_t>(dy + K) * side + (dx + K)]);
      }
    }
  };

  // Stamp along the outline: the ends of each row and the parts its neighbours leave open.
  for (int k = K; k < H - K; ++k) {
    const auto [a, b] = spans[k];
    if (a >= b) continue;
    const Span above = k > 0 ? spans[k - 1] : Span{0, 0};
    const Span below = k + 1 < H ? spans[k + 1] : Span{0, 0};
    int x = a;
    // Stamps from the row's left end up to where both neighbours reach, and up to the right end
    // from where either neighbour stops. A row covered by both neighbours gets only its two end
    // pixels. The top and bottom rows, whose outer neighbour is empty, are stamped across their
    // whole width.
    for (; x < b && x < 1 + std::max(above.first, below.first); ++x) stamp(x, k);
    for (x = std::max(x, std::min(above.second, below.second) - 1); x < b; ++x) stamp(x, k);
  }

  // Solid darkness inside the outline, and nothing where the window itself lies.
  const uint32_t solid = static_cast<uint32_t>(D) << 24 | PreMultiply(m_colour, static_cast<uint32_t>(D));
  auto fill = [&](int j, int from, int to, uint32_t value) {
    from = std::max(from, 0);
    to = std::min(to, W);
    for (int x = from; x < to; ++x) image[static_cast<size_t>(j) * W + x] = value;
  };
  // Picks the rows to fill. Example with no offset and S = K = 30: first = 30 and last = h + 30,
  // exactly the window's rows.
  const int first = std::min(K, oy < S ? S - oy : 0);
  const int last = std::clamp(h + S - oy, H - K, H);
  for (int j = std::max(first, 0); j < last; ++j) {
    const auto [a, b] = spans[j];
    // y is the parent row over image row j once the shadow is moved by the offsets. Image rows
    // with no parent row over them are made solid across the whole span.
    const int y = j + oy - S;
    if (y < 0 || y >= h) {
      fill(j, a, b, solid);
      continue;
    }
    fill(j, a, std::min(b, S + L(y) - ox), solid);
    // Clears the pixels under the window to fully transparent, so the layer never darkens the
    // dialog itself. With zero offsets this clears the whole span, leaving only the stamped fade
    // outside it.
    fill(j, std::max(S + L(y) - ox, 0), std::min(S + R(y) - ox, W), 0);
    fill(j, std::max(S + R(y) - ox, a), b, solid);
  }
  return image;
}

// Shared by every subclassed parent, so the registry tells which shadow a message is for. A window
// already removed from it gets DefWindowProcW.
LRESULT CWindowShadow::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWindowShadow* shadow = Lookup(hwnd);
  if (!shadow) return DefWindowProcW(hwnd, message, wParam, lParam);
  return shadow->OnMessage(hwnd, message, wParam, lParam);
}

LRESULT CWindowShadow::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read once so that every branch chains to the same procedure.
  const WNDPROC previous = m_prevProc;
  // False when the shadow is disabled or composition is off; size and show messages then leave the
  // popup alone.
  const bool active = (m_status & kEnabled) && !(m_status & kCompositionOff);
  switch (message) {
    case WM_MOVE:
      if (m_status & kShown) {
        RECT r;
        GetWindowRect(hwnd, &r);
        // Moves the popup but keeps its size; size changes arrive as WM_SIZE.
        SetWindowPos(m_hWnd, nullptr, r.left + m_xOffset - m_size, r.top + m_yOffset - m_size, 0, 0,
                     SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
      }
      break;
    case WM_SIZE:
      if (active) {
        // A maximized or minimized parent hides the shadow and drops kShown, so WM_MOVE stops
        // following it.
        if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
          ShowWindow(m_hWnd, SW_HIDE);
          m_status &= static_cast<uint8_t>(~kShown);
        } else if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) {
          m_status |= kParentVisible;
          if (!(m_status & kShown)) {
            m_status |= kShown;
            Update(hwnd);
            ShowWindow(m_hWnd, SW_SHOWNA);
            m_updatePending = 1;
          } else if (LOWORD(lParam) > LOWORD(m_lastSize) || HIWORD(lParam) > HIWORD(m_lastSize)) {
            m_updatePending = 1;
          } else {
            Update(hwnd);
          }
        }
        m_lastSize = static_cast<uint32_t>(lParam);
      }
      break;
    case WM_PAINT:
      // The deferred redraw. The message still goes on to the parent's own procedure below.
      if (m_updatePending) {
        Update(hwnd);
        m_updatePending = 0;
      }
      break;
    case WM_SHOWWINDOW:
      if (active) {
        // The parent's procedure handles the message first, and this branch returns its result so
        // it is not called a second time below.
        const LRESULT result = CallWindowProcW(previous, hwnd, message, wParam, lParam);
        if (wParam) {
          m_updatePending = 1;
          Show(hwnd);
        } else {
          ShowWindow(m_hWnd, SW_HIDE);
          // Both bits are cleared so that Show works them out again when the parent reappears.
          m_status &= static_cast<uint8_t>(~(kShown | kParentVisible));
        }
        return result;
      }
      break;
    case WM_EXITSIZEMOVE:
      if (m_status & kShown) Update(hwnd);
      break;
    case WM_DWMCOMPOSITIONCHANGED:
      // The layer has no separate composition switch: composition never turns the shadow off.
      m_status &= static_cast<uint8_t>(~kCompositionOff);
      Show(hwnd);
      break;
    case WM_DESTROY:
      if (m_hWnd) DestroyWindow(m_hWnd);
      // Set to null so IsCreated turns false and Update returns early.
      m_hWnd = nullptr;
      break;
    case WM_NCDESTROY: {
      auto& registry = Shadows();
      std::lock_guard<std::mutex> lock(registry.mutex);
      // The parent's last message. Once its entry is removed, any later message for this handle
      // goes to DefWindowProcW.
      registry.shadows.erase(hwnd);
      break;
    }
    default:
      break;
  }
  return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}
