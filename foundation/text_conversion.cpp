#include "foundation/text_conversion.h"

#include <cstring>

#include "platform/codepage.h"

std::wstring AnsiToWide(const std::string& text) {
  return platform::MultiByteToWide(platform::CP_ACP, text.c_str(), std::strlen(text.c_str()));
}

std::wstring AnsiStringToWide(const std::string& text) {
  return platform::MultiByteToWide(platform::CP_ACP, text.data(), text.size());
}

void WideToOem(const wchar_t* text, std::string* out) {
  if (!out) return;
  *out = text ? platform::WideToMultiByte(platform::CP_OEMCP, text, std::wcslen(text)) : std::string();
}

std::string WideStringToOem(const std::wstring& text) {
  return platform::WideToMultiByte(platform::CP_OEMCP, text);
}

std::string WideToAnsi(const std::wstring& text) { return platform::WideToMultiByte(platform::CP_ACP, text); }

std::string WideStringToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    // Lone surrogates and values past U+10FFFF are not characters.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::wstring Utf8StringToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    size_t length;
    uint32_t value;
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
      length = 5;
      value = 0;
    } else if ((lead & 0xFE) == 0xFC) {
      length = 6;
      value = 0;
    } else {
      ++i;  // a continuation byte or 0xFE/0xFF cannot start a sequence: skip it
      continue;
    }
    if (i + length > n) break;  // cut short by the end of the text
    bool ok = true;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    if (!ok) {
      ++i;
      continue;
    }
    i += length;
    // Five- and six-byte forms are consumed; they hold no character. Neither do surrogates,
    // values past U+10FFFF or overlong forms (a "/" or a NUL in more bytes than it needs
    // must not slip past checks made on the decoded text).
    static const uint32_t kShortestForm[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length >= 5 || value > 0x10FFFF || value < kShortestForm[length] || (value >= 0xD800 && value <= 0xDFFF))
      value = 0xFFFD;
    out.push_back(static_cast<wchar_t>(value));
  }
  return out;
}

std::string Utf8ToAnsi(const std::string& text) { return WideToAnsi(Utf8StringToWide(text)); }

std::string AnsiToUtf8(const std::string& text) { return WideStringToUtf8(AnsiStringToWide(text)); }
