#include "app/bar.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "app/dpi.h"
#include "app/layout.h"
#include "app/resource.h"
#include "format/fields.h"
#include "platform/codepage.h"
#include "platform/console.h"

namespace tarvik::app {

namespace {
constexpr UINT_PTR kTimer1 = 1;         // the one-shot closer
constexpr UINT kTimer1Interval = 10;    // milliseconds
constexpr UINT_PTR kRefreshTimer = 2;   // draws what the operation reported
constexpr UINT kRefreshInterval = 40;   // milliseconds
constexpr UINT kOperationDone = WM_APP + 1;
constexpr UINT kCallOnWindow = WM_APP + 2;
// The window property that marks a progress dialog of Tarvik, for other runs to find.
constexpr const wchar_t* kBarMark = L"Tarvik.ProgressDialog";
constexpr int kCascadeStep = 26;  // pixels at 96 dots: about a title bar's height

// `text` as it fits the label: whole when it does, otherwise its beginning and its end around
// an ellipsis, so a long name keeps its extension and what tells it from its neighbours.
std::wstring fitted_to(HWND label, const std::wstring& text) {
  RECT r;
  ::GetClientRect(label, &r);
  const WindowDC owned_dc(label);
  if (!owned_dc) return text;
  HDC dc = owned_dc.get();
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  const auto fits = [&](const std::wstring& s) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx <= r.right;
  };
  const auto shortened = [&](std::size_t kept) {
    const std::size_t head = kept / 2;
    return text.substr(0, head) + L"\u2026" + text.substr(text.size() - (kept - head));
  };
  std::wstring result = text;
  if (!fits(text)) {
    std::size_t low = 0, high = text.size() - 1;  // the most characters kept that still fit
    while (low < high) {
      const std::size_t mid = (low + high + 1) / 2;
      if (fits(shortened(mid))) low = mid; else high = mid - 1;
    }
    result = shortened(low);
  }
  ::SelectObject(dc, old);
  return result;
}

void set_fitted_text(HWND label, std::string_view utf8) {
  ::SetWindowTextW(label, fitted_to(label, platform::codepage::widen(utf8)).c_str());
}
}  // namespace

// The Ui of the operation, called from the worker thread.
class TBar::WorkerUi final : public platform::Ui {
 public:
  explicit WorkerUi(TBar& bar) : bar_(bar) {}
  void show_message(std::string_view text) override {
    const std::string copy(text);
    bar_.on_window_thread([&] { bar_.prompts_.show_message(copy); });
  }
  std::optional<std::string> ask(std::string_view title, std::string_view prompt) override {
    std::optional<std::string> answer;
    const std::string t(title), p(prompt);
    bar_.on_window_thread([&] { answer = bar_.prompts_.ask(t, p); });
    return answer;
  }
  // The run waits for the answer; the bar stands still meanwhile.
  std::optional<platform::ReplaceAnswer> ask_replace(
      const platform::ReplaceQuestion& question) override {
    std::optional<platform::ReplaceAnswer> answer;
    bar_.on_window_thread([&] { answer = bar_.prompts_.ask_replace(question); });
    return answer;
  }
  std::optional<platform::UnreadableAnswer> ask_unreadable(std::string_view path,
                                                           std::string_view reason) override {
    std::optional<platform::UnreadableAnswer> answer;
    const std::string p(path), r(reason);
    bar_.on_window_thread([&] { answer = bar_.prompts_.ask_unreadable(p, r); });
    return answer;
  }
  void set_caption(std::string_view text) override {
    std::lock_guard lock(bar_.mutex_);
    bar_.caption_ = text;
    bar_.texts_changed_ = true;
  }
  void set_item(std::string_view text) override {
    {
      std::lock_guard lock(bar_.mutex_);
      bar_.item_ = text;
      bar_.texts_changed_ = true;
    }
    // A test hook, once the label will show the item: nothing without TARVIK_HOLD_AT.
    if (bar_.item_point_)
      bar_.item_point_(text);
    else
      platform::console::hold_point(text);
  }
  void set_progress_max(std::uint64_t max) override { bar_.max_ = max; }
  void set_progress(std::uint64_t position) override { bar_.position_ = position; }
  void advance(std::uint64_t bytes) override { bar_.position_ += bytes; }
  bool pump() override { return bar_.abort_; }

 private:
  TBar& bar_;
};

TBar::TBar(HWND owner, platform::Ui& prompts)
    : owner_(owner), prompts_(prompts), worker_ui_(std::make_unique<WorkerUi>(*this)) {
  create(IDD_BAR, owner);
}

TBar::~TBar() = default;

void TBar::preset_caption(std::string_view text) {
  std::lock_guard lock(mutex_);
  caption_ = text;
  texts_changed_ = true;
}

ops::Outcome TBar::run(const ops::RunRequest& request, std::uint64_t total,
                       const std::function<ops::Outcome(ops::Operation&)>& operation) {
  if (::IsIconic(hwnd())) ::ShowWindow(hwnd(), SW_RESTORE);
  abort_ = false;
  closed_ = false;
  running_ = true;
  position_ = 0;
  max_ = total;
  {
    std::lock_guard lock(mutex_);
    item_.clear();
    texts_changed_ = true;
  }
  refresh();
  ModalOwner held(::IsWindowVisible(owner_) ? owner_ : nullptr);
  take_free_place();
  ::ShowWindow(hwnd(), SW_SHOW);
  ::SetForegroundWindow(hwnd());
  // "Свернуть" has the focus and is the default: Enter, Space and Esc minimise; Abort takes a
  // click or Alt+П.
  ::SendMessageW(hwnd(), DM_SETDEFID, IDC_BITBTN2, 0);
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_BITBTN2)), TRUE);
  ::SetTimer(hwnd(), kRefreshTimer, kRefreshInterval, nullptr);

  const DWORD thread = ::GetCurrentThreadId();
  finished_ = false;
  std::thread worker([&] {
    ops::Outcome outcome = ops::Outcome::Failed;
    try {
      outcome = ops::run_operation(request, *worker_ui_, operation);
    } catch (...) {
      // run_operation reports what it catches; nothing else may end the thread.
    }
    outcome_ = outcome;
    finished_ = true;
    // Should the dialog be gone, the loop below still wakes up and sees `finished_`.
    if (!::PostMessageW(hwnd(), kOperationDone, 0, 0)) ::PostThreadMessageW(thread, WM_NULL, 0, 0);
  });

  // The program asked to end meanwhile: the operation is finished first.
  const HWND window = hwnd();
  modal_loop(
      window, [&] { return closed_ || (finished_ && !::IsWindow(window)); }, /*end_at_quit=*/false,
      [&](const MSG& msg) {
        // A letter typed without Alt is no accelerator here: the dialog takes no text, and a
        // stray key must not press "Прервать".
        const bool ours = msg.hwnd == window || ::IsChild(window, msg.hwnd);
        if (ours && msg.message == WM_CHAR) return true;
        return ours && msg.message == WM_SYSCHAR && click_accelerator(window, static_cast<wchar_t>(msg.wParam));
      });
  worker.join();
  ::KillTimer(hwnd(), kRefreshTimer);
  held.release();
  ::ShowWindow(hwnd(), SW_HIDE);
  set_window_text(hwnd(), title_);
  running_ = false;
  return outcome_;
}

void TBar::on_window_thread(const std::function<void()>& call) {
  if (::GetWindowThreadProcessId(hwnd(), nullptr) == ::GetCurrentThreadId())
    call();
  else
    ::SendMessageW(hwnd(), kCallOnWindow, 0, reinterpret_cast<LPARAM>(&call));
}

INT_PTR TBar::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      FormCreate();
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDC_BITBTN1) BitBtn1Click();
      // Esc minimises as "Свернуть" does; nothing closes the dialog.
      if (LOWORD(wparam) == IDC_BITBTN2 || LOWORD(wparam) == IDCANCEL) BitBtn2Click();
      return TRUE;
    case WM_CLOSE:
      return TRUE;  // the user cannot close it
    case WM_DESTROY:
      ::RemovePropW(hwnd(), kBarMark);
      return FALSE;
    case WM_TIMER:
      if (wparam == kTimer1) Timer1Timer();
      if (wparam == kRefreshTimer) refresh();
      return TRUE;
    case kOperationDone:
      OperationDone();
      return TRUE;
    case kCallOnWindow:
      (*reinterpret_cast<const std::function<void()>*>(lparam))();
      return TRUE;
  }
  return FALSE;
}

void TBar::FormCreate() {
  // Client area of 286 x 84 pixels (at 96 dots per inch), centred in the work area.
  fit_dialog(hwnd(), IDD_BAR, layout::kBarClient, window_dpi(hwnd()), work_area(hwnd()));
  centre_in_work_area(hwnd());
  title_ = window_text(hwnd());
  ::SetPropW(hwnd(), kBarMark, reinterpret_cast<HANDLE>(1));
  ::SendMessageW(item(IDC_PROGRESSBAR1), PBM_SETRANGE32, 0, kBarRange);
}

namespace {
struct OtherBars {
  HWND own;
  std::vector<POINT> corners;
};

// EnumWindows' callback (a stdcall function, which a lambda does not convert to on 32-bit
// Windows): the corner of each visible progress dialog but `own`.
BOOL CALLBACK collect_other_bar(HWND window, LPARAM data) {
  auto& found = *reinterpret_cast<OtherBars*>(data);
  if (window != found.own && ::IsWindowVisible(window) && !::IsIconic(window) &&
      ::GetPropW(window, kBarMark)) {
    RECT r;
    ::GetWindowRect(window, &r);
    found.corners.push_back({r.left, r.top});
  }
  return TRUE;
}

// The top-left corners of the progress dialogs of other runs (of this program or another
// Tarvik) that are on the screen.
std::vector<POINT> other_bars(HWND own) {
  OtherBars found{own, {}};
  ::EnumWindows(&collect_other_bar, reinterpret_cast<LPARAM>(&found));
  return found.corners;
}
}  // namespace

void TBar::take_free_place() {
  // A second run at the same time (two Explorer requests) would show its dialog exactly over
  // the first: it steps down and right, by a title bar's height, until its place is free.
  RECT r;
  ::GetWindowRect(hwnd(), &r);
  const std::vector<POINT> others = other_bars(hwnd());
  const int step = scaled(kCascadeStep, window_dpi(hwnd()));
  const RECT work = work_area(hwnd());
  POINT at{r.left, r.top};
  const auto taken = [&](POINT p) {
    return std::any_of(others.begin(), others.end(), [&](POINT o) {
      return std::abs(o.x - p.x) < step / 2 && std::abs(o.y - p.y) < step / 2;
    });
  };
  for (int tries = 0; tries < 32 && taken(at); ++tries) {
    at = {at.x + step, at.y + step};
    // Back to the top left of the work area rather than off the screen.
    if (at.x + (r.right - r.left) > work.right || at.y + (r.bottom - r.top) > work.bottom)
      at = {work.left + step * (tries % 4), work.top};
  }
  if (at.x != r.left || at.y != r.top)
    ::SetWindowPos(hwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TBar::BitBtn1Click() { abort_ = true; }

void TBar::BitBtn2Click() { ::ShowWindow(hwnd(), SW_MINIMIZE); }

void TBar::Timer1Timer() {
  ::KillTimer(hwnd(), kTimer1);
  closed_ = true;
}

void TBar::OperationDone() {
  refresh();
  ::SetTimer(hwnd(), kTimer1, kTimer1Interval, nullptr);
}

void TBar::refresh() {
  std::string caption, item;
  bool changed;
  {
    std::lock_guard lock(mutex_);
    changed = texts_changed_;
    texts_changed_ = false;
    caption = caption_;
    item = item_;
  }
  if (changed) {
    set_fitted_text(this->item(IDC_LABEL2), caption);
    set_fitted_text(this->item(IDC_LABEL1), item);
    // The title bar (and the task bar, where "Свернуть" sends it) names the run too.
    set_window_text(hwnd(), caption.empty() ? title_ : caption + " — " + std::string(format::trim(title_)));
  }
  const int step = platform::bar_step(position_, max_, kBarRange);
  if (step != shown_step_) {
    ::SendMessageW(this->item(IDC_PROGRESSBAR1), PBM_SETPOS, static_cast<WPARAM>(step), 0);
    shown_step_ = step;
  }
}

}  // namespace tarvik::app
