/*
 * Converts between narrow text in a chosen charset and wide text with iconv, treating each wchar_t
 * as one UTF-32LE code point. The ANSI and OEM charset names are kept in mutex-guarded globals and
 * fall back to the charset named by LC_ALL, LC_CTYPE or LANG. Each conversion opens its own iconv
 * descriptor, drains the output through a fixed buffer in a loop, and puts U+FFFD or "?" in place
 * of what cannot be converted instead of failing; when the charset cannot be opened, only ASCII
 * passes through.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// Guards g_ansi and g_oem; an empty name means the locale's charset.
std::mutex g_mutex;
std::string g_ansi;
std::string g_oem;

// The charset part of a locale name ("de_DE.ISO-8859-1" -> "ISO-8859-1"), UTF-8 otherwise.
std::string LocaleCharset() {
  // The first variable that is set and non-empty decides, even when it carries no charset.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string locale = value;
    const size_t dot = locale.find('.');
    // A locale without a dot, such as "C" or "en_US", gives UTF-8.
    if (dot == std::string::npos) return "UTF-8";
    std::string charset = locale.substr(dot + 1);
    const size_t at = charset.find('@');
    // A modifier is dropped: "de_DE.ISO-8859-15@euro" gives "ISO-8859-15".
    if (at != std::string::npos) charset.resize(at);
    if (charset == "utf8") charset = "UTF-8";
    return charset.empty() ? "UTF-8" : charset;
  }
  return "UTF-8";
}

constexpr const char* kWideCharset = "UTF-32LE";
static_assert(sizeof(wchar_t) == 4, "wide text holds one code point per wchar_t");

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open returns (iconv_t)-1 when it cannot convert between the two charsets.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string GetCodePageCharset(CodePage page) {
  if (page == CP_UTF8) return "UTF-8";
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string& set = page == CP_OEMCP ? g_oem : g_ansi;
  return set.empty() ? LocaleCharset() : set;
}

void SetCodePageCharset(CodePage page, const std::string& charset) {
  std::lock_guard<std::mutex> lock(g_mutex);
  (page == CP_OEMCP ? g_oem : g_ansi) = charset;
}

std::wstring MultiByteToWide(CodePage page, const char* text, size_t length) {
  std::wstring out;
  if (!text || length == 0) return out;
  Iconv cd(kWideCharset, GetCodePageCharset(page));
  if (!cd.ok()) {
    // Without a converter, each ASCII byte is kept and each other byte becomes U+FFFD.
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : L'\uFFFD');
    return out;
  }
  // One input byte yields at most one code point (4 bytes), so 10 bytes get a 56-byte buffer;
  // E2BIG is still handled below.
  std::vector<char> buffer(length * 4 + 16);
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    const size_t produced = (buffer.size() - outLeft) / 4;
    const auto* units = reinterpret_cast<const uint32_t*>(buffer.data());
    for (size_t i = 0; i < produced; ++i) out.push_back(static_cast<wchar_t>(units[i]));
    // A result other than -1 means all the input was consumed.
    if (rc != static_cast<size_t>(-1)) break;
    // E2BIG: the buffer was full; what it held is already appended, so the loop goes on from where
    // iconv stopped.
    if (errno == E2BIG) continue;
    // An invalid or truncated sequence: one replacement character per bad byte.
    out.push_back(L'\uFFFD');
    ++in;
    --inLeft;
    // Resets the shift state before conversion resumes after the skipped byte.
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::wstring MultiByteToWide(CodePage page, const std::string& text) {
  return MultiByteToWide(page, text.data(), text.size());
}

std::string WideToMultiByte(CodePage page, const wchar_t* text, size_t length) {
  std::string out;
  if (!text || length == 0) return out;
  Iconv cd(GetCodePageCharset(page), kWideCharset);
  if (!cd.ok()) {
    for (size_t i = 0; i < length; ++i) out.push_back(text[i] >= 0 && text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
  }
  // Copies the wide text into 4-byte units, which iconv then reads as UTF-32LE bytes.
  std::vector<uint32_t> units(text, text + length);
  // Room for 8 bytes per code point per pass; a longer result is taken in several passes.
  std::vector<char> buffer(length * 8 + 16);
  char* in = reinterpret_cast<char*>(units.data());
  size_t inLeft = units.size() * 4;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character the target cannot hold (or an invalid code point): "?" and go on.
    out.push_back('?');
    in += 4;
    // Never lets the remaining count go below zero when fewer than 4 bytes are left.
    inLeft = inLeft >= 4 ? inLeft - 4 : 0;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Flush a stateful encoder's shift sequence.
  char* outPtr = buffer.data();
  size_t outLeft = buffer.size();
  iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer.data(), buffer.size() - outLeft);
  return out;
}

std::string WideToMultiByte(CodePage page, const std::wstring& text) {
  return WideToMultiByte(page, text.data(), text.size());
}

// Native paths are always converted as UTF-8, whatever the ANSI and OEM charsets are.
std::string ToNativePath(const std::wstring& path) { return WideToMultiByte(CP_UTF8, path); }
std::wstring FromNativePath(const std::string& path) { return MultiByteToWide(CP_UTF8, path); }

}  // namespace platform
