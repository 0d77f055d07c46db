// TUnreadable: the question when packing cannot read a file (another program holds it locked,
// no access): the path and the reason, with "Повторить", "Пропустить", "Пропустить все" and
// "Отмена". Enter answers "Повторить", Esc and the close box "Отмена".
#pragma once

#include <string_view>

#include "app/window.h"
#include "platform/ui.h"

namespace tarvik::app {

class TUnreadable final : public ButtonQuestion {
 public:
  // Made for one question, over `owner` (the progress dialog), hidden until ask().
  explicit TUnreadable(HWND owner);
  platform::UnreadableAnswer ask(std::string_view path, std::string_view reason);

 private:
  void FormCreate() override;
  void ButtonClick(int id) override;
  HWND owner_;
  platform::UnreadableAnswer answer_ = platform::UnreadableAnswer::Cancel;
};

}  // namespace tarvik::app
