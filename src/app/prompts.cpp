/*
 * Puts the Ui's questions on screen: plain messages and yes/no questions go to Windows message
 * boxes titled with the program's title, a typed answer goes to the private TInput dialog, and the
 * replace, unreadable-file and target-folder questions go to their own dialogs. A box is owned by
 * the owner window only while that window is visible. Message boxes without a visible owner ask to
 * come to the foreground. The replace and unreadable questions prefer the active window as owner,
 * so they sit over the progress dialog during a run.
 */
#include "app/prompts.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/replace_dialog.h"
#include "app/unpack_to_dialog.h"
#include "app/unreadable_dialog.h"
#include "app/resource.h"
#include "app/window.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/codepage.h"

namespace tarvik::app {

namespace {

// The one-line input box: the title as its caption, the prompt over a masked field. OK takes
// the text; Esc, "Отмена" and the close box take none.
class TInput final : public Dialog {
 public:
  explicit TInput(HWND owner) : owner_(owner) { create(IDD_INPUT, owner); }

  // The caption and prompt are set and the focus is moved to the edit field before the modal loop
  // starts. answer_ is filled only by OK, so a cancelled or closed box returns nullopt.
  std::optional<std::string> ask(std::string_view title, std::string_view prompt) {
    set_window_text(hwnd(), title);
    set_window_text(item(IDC_INPUT_PROMPT), prompt);
    ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_INPUT_EDIT)), TRUE);
    show_modal(owner_);
    return answer_;
  }

 private:
  INT_PTR handle(UINT message, WPARAM wparam, LPARAM) override {
    switch (message) {
      case WM_INITDIALOG:
        return TRUE;
      case WM_COMMAND:
        ButtonClick(LOWORD(wparam));
        return TRUE;
      // The close box is handled as Cancel, so it also ends the modal loop with no answer.
      case WM_CLOSE:
        ButtonClick(IDCANCEL);
        return TRUE;
    }
    return FALSE;
  }

  // Only OK and Cancel end the dialog. Other command ids, such as the edit field's own
  // notifications, return without doing anything.
  void ButtonClick(int id) {
    if (id == IDOK)
      answer_ = window_text(item(IDC_INPUT_EDIT));
    else if (id != IDCANCEL)
      return;
    end_modal();
  }

  HWND owner_;
  std::optional<std::string> answer_;
};

// Gives the window only when it is non-null and visible, and null otherwise, so a hidden window
// never owns a box.
HWND visible_or_null(HWND hwnd) { return hwnd && ::IsWindowVisible(hwnd) ? hwnd : nullptr; }

// The icon that says what the text is.

UINT icon_of(std::string_view text) {
  // Information and Warning get their own icons. Error, and any kind the switch does not return
  // for, falls through to the error icon.
  switch (msg::kind_of(text)) {
    case msg::MessageKind::Information: return MB_ICONINFORMATION;
    case msg::MessageKind::Warning: return MB_ICONWARNING;
    case msg::MessageKind::Error: break;
  }
  return MB_ICONERROR;
}
}  // namespace

// Without a visible owner the box has no owner, so MB_SETFOREGROUND is added to bring it to the
// foreground.
void WindowPrompts::show_message(std::string_view text) {
  ::MessageBoxW(visible_or_null(owner_), platform::codepage::widen(text).c_str(),
                platform::codepage::widen(load_string(IDS_APP_TITLE)).c_str(),
                MB_OK | icon_of(text) | (visible_or_null(owner_) ? 0 : MB_SETFOREGROUND));
}

bool WindowPrompts::confirm(std::string_view question) {
  // MB_DEFBUTTON2 makes "Нет" the default, so Enter declines. Any result other than IDYES gives
  // false.
  return ::MessageBoxW(visible_or_null(owner_), platform::codepage::widen(question).c_str(),
                       platform::codepage::widen(load_string(IDS_APP_TITLE)).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 |
                           (visible_or_null(owner_) ? 0 : MB_SETFOREGROUND)) == IDYES;
}

std::optional<std::string> WindowPrompts::ask(std::string_view title, std::string_view prompt) {
  // A fresh TInput is made for each question and goes away once ask returns.
  return TInput(visible_or_null(owner_)).ask(title, prompt);
}

std::optional<platform::ReplaceAnswer> WindowPrompts::ask_replace(
    const platform::ReplaceQuestion& question) {
  // The active window is tried first, so a run's progress dialog owns the question. A hidden or
  // absent active window falls back to the visible owner, or to none.
  HWND owner = ::GetActiveWindow();
  if (!owner || !::IsWindowVisible(owner)) owner = visible_or_null(owner_);
  TReplace dialog(owner);
  return dialog.ask(question);
}

std::optional<platform::UnreadableAnswer> WindowPrompts::ask_unreadable(std::string_view path,
                                                                      std::string_view reason) {
  HWND owner = ::GetActiveWindow();
  // The owner is chosen the same way as in ask_replace.
  if (!owner || !::IsWindowVisible(owner)) owner = visible_or_null(owner_);
  TUnreadable dialog(owner);
  return dialog.ask(path, reason);
}

std::optional<std::string> WindowPrompts::ask_target_folder(std::string_view archive,
                                                             const std::string& proposed) {
  // The caption is the unpacking caption followed by the archive's file name. choose gets the
  // proposed folder together with the archive's folder.
  TUnpackTo dialog(visible_or_null(owner_), *this);
  set_window_text(dialog.hwnd(),
                  std::string(msg::kUnpackingCaption) + std::string(format::file_name_part(archive)));
  return dialog.choose(proposed, std::string(format::folder_part(archive)));
}

}  // namespace tarvik::app
