// The system message box: a small modal box of our own, run on the calling thread.
#include <mutex>

#include "platform/gui/small_dialog.h"
#include "platform/gui/system_box_texts.h"

namespace platform {
namespace {

// g_answerMutex guards g_answer, which one thread may set while another shows a box.
std::mutex g_answerMutex;
MessageBoxAnswer g_answer;

}  // namespace

// A set answer takes over every later box: MessageBoxW passes it the owner, text, caption and type
// and returns its result without showing anything.
void SetMessageBoxAnswer(MessageBoxAnswer answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_answer = std::move(answer);
}

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  const std::wstring body = text ? text : L"";
  const std::wstring title = caption ? caption : L"Error";
  {
    MessageBoxAnswer answer;
    {
      std::lock_guard<std::mutex> lock(g_answerMutex);
      // The answer is copied and run after the lock is released, so an answer that itself sets a
      // new answer does not deadlock.
      answer = g_answer;
    }
    if (answer) return answer(owner, body, title, type);
  }
  const detail::SystemBoxTexts& texts = detail::CurrentSystemBoxTexts();
  std::vector<detail::SmallDialog::Button> buttons;
  // The results for Enter and Escape; with a single OK button both give IDOK.
  int enter = IDOK, cancel = IDOK;
  // The low four bits choose the button set; any set not handled here, such as MB_YESNOCANCEL,
  // falls back to one OK button.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      buttons = {{IDOK, texts.ok}, {IDCANCEL, texts.cancel}};
      cancel = IDCANCEL;
      break;
    case MB_YESNO:
      buttons = {{IDYES, texts.yes}, {IDNO, texts.no}};
      enter = IDYES;
      cancel = IDNO;
      break;
    default:
      buttons = {{IDOK, texts.ok}};
      break;
  }
  detail::SmallDialog box(title, body, buttons, enter, cancel);
  if ((type & 0xF0) == MB_ICONERROR) box.SetIcon(detail::SmallDialog::Icon::Error);
  // If the box cannot be created, 0 is returned, the same as a failed system message box.
  if (!box.Create(owner)) return 0;
  const int result = box.Run();
  box.Destroy();
  return result;
}

}  // namespace platform
