// Message boxes and the one-line input box: the part of the Ui seam that asks the user
// something. The windows call it through a Ui, so tests script it.
#pragma once

#include <windows.h>

#include "platform/ui.h"

namespace tarvik::app {

// show_message: a message box with the application title "Tarvik" and one OK button; ask:
// the input box with the title as its caption (the typed text is masked: it is only ever a
// password); ask_replace: TReplace over the window that is active (the progress dialog while a
// run asks). The progress methods do nothing. Owned by `owner()` when it is visible.
class WindowPrompts final : public platform::SilentUi {
 public:
  void set_owner(HWND owner) { owner_ = owner; }
  void show_message(std::string_view text) override;
  std::optional<std::string> ask(std::string_view title, std::string_view prompt) override;
  std::optional<platform::ReplaceAnswer> ask_replace(
      const platform::ReplaceQuestion& question) override;
  // TUnreadable over the window that is active (the progress dialog while a pack asks).
  std::optional<platform::UnreadableAnswer> ask_unreadable(std::string_view path,
                                                           std::string_view reason) override;
  // TUnpackTo captioned "Распаковка: " and the archive's file name; relative paths are taken
  // below the archive's folder.
  std::optional<std::string> ask_target_folder(std::string_view archive,
                                               const std::string& proposed) override;
  // A question box with "Да" and "Нет", "Нет" the default.
  bool confirm(std::string_view question) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace tarvik::app
