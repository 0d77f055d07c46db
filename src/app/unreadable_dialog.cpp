#include "app/unreadable_dialog.h"

#include "app/resource.h"
#include "format/messages.h"

namespace tarvik::app {

TUnreadable::TUnreadable(HWND owner) : owner_(owner) { create(IDD_UNREADABLE, owner); }

platform::UnreadableAnswer TUnreadable::ask(std::string_view path, std::string_view reason) {
  set_window_text(item(IDC_UNREADABLE_PATH), path);
  set_window_text(item(IDC_UNREADABLE_REASON), msg::unreadable_reason(reason));
  ::SendMessageW(hwnd(), DM_SETDEFID, IDC_UNREADABLE_RETRY, 0);
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_UNREADABLE_RETRY)), TRUE);
  answer_ = platform::UnreadableAnswer::Cancel;
  show_modal(owner_);
  return answer_;
}

void TUnreadable::ButtonClick(int id) {
  switch (id) {
    case IDC_UNREADABLE_RETRY: answer_ = platform::UnreadableAnswer::Retry; break;
    case IDC_UNREADABLE_SKIP: answer_ = platform::UnreadableAnswer::Skip; break;
    case IDC_UNREADABLE_SKIP_ALL: answer_ = platform::UnreadableAnswer::SkipAll; break;
    case IDCANCEL: answer_ = platform::UnreadableAnswer::Cancel; break;
    default: return;
  }
  end_modal();
}

void TUnreadable::FormCreate() {
  set_program_icon(hwnd());
  ::SendMessageW(item(IDC_UNREADABLE_ICON), STM_SETICON,
                 reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
}

}  // namespace tarvik::app
