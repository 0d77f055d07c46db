// TReplace: the question before an entry of an archive replaces what has its name ("Файл уже
// есть. Заменить его файлом из архива?"), with the path, the size and date of the version there
// and of the one in the archive, and the answers "Да", "Да для всех", "Нет", "Нет для всех",
// "Переименовать" and "Отмена". Enter answers "Да", Esc and the close box "Отмена". Where a
// folder is in the way of a file, "Да" and "Да для всех" are disabled and "Нет" is the default.
#pragma once

#include "app/window.h"
#include "platform/ui.h"

namespace tarvik::app {

class TReplace final : public ButtonQuestion {
 public:
  // Made for one question, over `owner` (the progress dialog), hidden until ask().
  explicit TReplace(HWND owner);
  // Shows the question modally over the owner and returns the answer.
  platform::ReplaceAnswer ask(const platform::ReplaceQuestion& question);

 private:
  void FormCreate() override;
  void ButtonClick(int id) override;
  HWND owner_;
  platform::ReplaceAnswer answer_ = platform::ReplaceAnswer::Cancel;
};

}  // namespace tarvik::app
