// The shape of every window of the program: a dialog made from a template of the resources,
// whose static dialog procedure forwards to a member of the object that owns the window, which
// handles one message per named handler.
// Nothing thrown crosses the procedure: an exception ends in a message box naming it.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::app {

// Lower case as the user's locale has it.
std::wstring lower(std::wstring text);
// Type-ahead in a list view of owner data (LVN_ODFINDITEMW): the first of `count` rows from
// the start item on, round to it again, whose name (`name_of` a row) begins with the typed
// text, case ignored; -1 when none does.
LRESULT find_typed(const NMLVFINDITEMW& find, std::size_t count,
                   const std::function<std::wstring(std::size_t)>& name_of);

// Text of the string table, UTF-8.
std::string load_string(UINT id);
std::string window_text(HWND hwnd);
void set_window_text(HWND hwnd, std::string_view utf8);
// Alt and a letter: clicks the visible, enabled button (or check box) of `parent` whose caption
// marks that letter with "&", case ignored as the user's locale has it. true when one was.
// (The dialog manager's own search compares only Latin letters without regard to case under
// some systems; ours takes Cyrillic as well.)
bool click_accelerator(HWND parent, wchar_t letter);
// The last-resort report of an exception that reached a window procedure or the program's start
// (msg::error_text of it; null: something that is no std::exception).
void report_exception(HWND owner, const std::exception* caught) noexcept;
// A Windows program's start: `body` with the command line's arguments (the program's own name
// left out) as UTF-8; what it throws is reported, and the exit status is then 1.
int run_windows_program(int (*body)(const std::vector<std::string>& args)) noexcept;
// The program's icon in the title bar and on the task bar of `window`, as every window of it has.
void set_program_icon(HWND window);

// The one modal loop of the program: serves the thread's messages, with the dialog keys of
// `window` (Tab, Enter, Esc, arrows), until `done()` holds. `take` may take a message first
// (true: taken, not dispatched). A WM_QUIT that arrives meanwhile ends the loop when
// `end_at_quit`, else the loop goes on until done; either way it is posted again afterwards,
// for the outer loop.
void modal_loop(HWND window, const std::function<bool()>& done, bool end_at_quit,
                const std::function<bool(const MSG&)>& take = nullptr);

// The owner of a window shown modally takes no input meanwhile: disabled while this object
// holds it (when it was enabled), enabled again by release() or at the end, before the modal
// window hides, so that the owner, not another program, becomes active then.
class ModalOwner {
 public:
  ModalOwner() = default;
  explicit ModalOwner(HWND owner);
  ModalOwner(ModalOwner&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  ModalOwner& operator=(ModalOwner&& other) noexcept;
  ~ModalOwner() { release(); }
  void release();

 private:
  HWND owner_ = nullptr;  // the window this disabled; null: none
};
// Moves `window` (not its size) to the middle of its monitor's work area, its frame inside it
// where it fits; `after` as SetWindowPos takes it (null: the Z order is kept).
void centre_in_work_area(HWND window, HWND after = nullptr);

// A modeless dialog made from a template of the resources, created once and kept.
class Dialog {
 public:
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  virtual ~Dialog();
  HWND hwnd() const { return hwnd_; }
  HWND item(int id) const { return ::GetDlgItem(hwnd_, id); }
  // Shows the dialog modally over `owner` (restored first if it was minimised) and returns when
  // end_modal() was called; the owner takes no input meanwhile. A WM_QUIT that arrives then is
  // posted again for the outer loop.
  void show_modal(HWND owner);
  bool shown_modally() const { return in_modal_; }

 protected:
  void create(int template_id, HWND owner);  // throws Error when the system would not make it
  // Ends show_modal() (or hides the dialog when it was shown otherwise).
  void end_modal();
  // A message that answers with a value (a notification, WM_SETCURSOR): a dialog sets it as
  // DWLP_MSGRESULT and returns TRUE from handle().
  INT_PTR dialog_result(LRESULT result);
  // Returns TRUE when the message was handled (the dialog procedure's contract).
  virtual INT_PTR handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static INT_PTR CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  HWND hwnd_ = nullptr;
  bool in_modal_ = false;
  bool modal_done_ = false;
};

// A question answered by one of its buttons: Enter presses the default one, Esc and the close
// box are IDCANCEL. The dialog sets itself up in FormCreate and takes the answer in
// ButtonClick.
class ButtonQuestion : public Dialog {
 protected:
  INT_PTR handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  virtual void FormCreate() = 0;
  virtual void ButtonClick(int id) = 0;
};

}  // namespace tarvik::app
