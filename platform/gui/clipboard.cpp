// The clipboard's text, read and written through the backend.
#include "platform/codepage.h"
#include "platform/gui/window_internal.h"

namespace platform {

std::wstring GetClipboardText() {
  std::string utf8;
  if (!detail::CurrentBackend().ReadClipboard(&utf8)) return {};
  return MultiByteToWide(CP_UTF8, utf8);
}

void SetClipboardText(const std::wstring& text) { detail::CurrentBackend().WriteClipboard(WideToMultiByte(CP_UTF8, text)); }

}  // namespace platform
