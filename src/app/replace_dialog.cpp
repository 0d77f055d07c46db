/*
 * Shows one replace question as a modal dialog and returns the button chosen. The constructor
 * creates the dialog from its template over the given owner. FormCreate sets the program icon and
 * the system warning icon. ask fills the lines from the question and runs the modal loop, in which
 * ButtonClick records the answer and ends the loop. answer_ is reset to Cancel before each
 * showing, so a dialog ended without a recognised button reports Cancel.
 */
#include "app/replace_dialog.h"

#include "app/resource.h"
#include "format/messages.h"

namespace tarvik::app {

TReplace::TReplace(HWND owner) : owner_(owner) { create(IDD_REPLACE, owner); }

void TReplace::FormCreate() {
  set_program_icon(hwnd());
  ::SendMessageW(item(IDC_REPLACE_ICON), STM_SETICON,
                 reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
}

platform::ReplaceAnswer TReplace::ask(const platform::ReplaceQuestion& question) {
  const std::string headline = msg::replace_headline(question);
  // Only the headline's first line is shown. When there is no newline, find gives npos and substr
  // takes the whole text.
  const std::size_t line_end = headline.find('\n');
  set_window_text(item(IDC_REPLACE_HEADLINE), headline.substr(0, line_end));
  set_window_text(item(IDC_REPLACE_PATH), question.path);
  set_window_text(item(IDC_REPLACE_EXISTING), msg::replace_existing_line(question));
  set_window_text(item(IDC_REPLACE_ENTRY), msg::replace_entry_line(question));
  ::EnableWindow(item(IDC_REPLACE_YES), question.can_replace);
  ::EnableWindow(item(IDC_REPLACE_YES_ALL), question.can_replace);
  // When the file cannot be replaced, "Да" and "Да для всех" are disabled, so "Нет" becomes both
  // the default and the focused button. Otherwise "Да" is.
  const int first = question.can_replace ? IDC_REPLACE_YES : IDC_REPLACE_NO;
  ::SendMessageW(hwnd(), DM_SETDEFID, first, 0);
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(first)), TRUE);
  answer_ = platform::ReplaceAnswer::Cancel;
  show_modal(owner_);
  return answer_;
}

// Any other id returns without ending the dialog, so commands other than the six answers leave it
// open.
void TReplace::ButtonClick(int id) {
  switch (id) {
    case IDC_REPLACE_YES:
      answer_ = platform::ReplaceAnswer::Yes;
      break;
    case IDC_REPLACE_YES_ALL:
      answer_ = platform::ReplaceAnswer::YesToAll;
      break;
    case IDC_REPLACE_NO:
      answer_ = platform::ReplaceAnswer::No;
      break;
    case IDC_REPLACE_NO_ALL:
      answer_ = platform::ReplaceAnswer::NoToAll;
      break;
    case IDC_REPLACE_RENAME:
      answer_ = platform::ReplaceAnswer::Rename;
      break;
    case IDCANCEL:
      answer_ = platform::ReplaceAnswer::Cancel;
      break;
    default: return;
  }
  end_modal();
}

}  // namespace tarvik::app
