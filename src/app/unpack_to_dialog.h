// TUnpackTo: "Распаковать в папку", the folder an archive is unpacked into. The folder beside
// the archive named after it is proposed; it may be typed, or chosen with "Обзор…" (the
// proposed folder's name is kept under the folder chosen). Missing levels are made by the run.
// Enter answers "Распаковать", Esc and the close box "Отмена".
#pragma once

#include <optional>
#include <string>

#include "app/window.h"
#include "platform/ui.h"

namespace tarvik::app {

class TUnpackTo final : public ButtonQuestion {
 public:
  // Made for one question over `owner`, hidden until choose(); its message goes to `prompts`.
  TUnpackTo(HWND owner, platform::Ui& prompts);
  // Shows the dialog modally over the owner with `proposed` (a full path) in its field; the
  // folder typed or chosen, as a full path below `base` when typed relative to it, or nullopt
  // on "Отмена". An empty field is refused with a message, and the dialog stays.
  std::optional<std::string> choose(const std::string& proposed, const std::string& base);

 private:
  void FormCreate() override;
  void ButtonClick(int id) override;
  void BrowseClick();
  void OkClick();
  HWND owner_;
  platform::Ui& prompts_;
  std::string base_;
  std::optional<std::string> chosen_;
};

}  // namespace tarvik::app
