/*
 * Builds the program's windows, wires them to one another, dispatches the command line and runs
 * the message loop. The constructor creates TMain first, since every other window takes its handle
 * as owner. It then links the browser and the progress dialog, and hands TMain the rest through
 * attach. run_program closes at once unless the start result asks to keep running; otherwise it
 * loops until the main window is destroyed.
 */
#include "app/application.h"

#include <commctrl.h>

#include "format/messages.h"
#include "format/names.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "requests/registration.h"

namespace tarvik::app {

Application::Application(AppOptions options)
    : options_(std::move(options)), prompts_(options_.prompts ? *options_.prompts : window_prompts_) {
  // Registered before any window is created, so the dialogs can make their common controls.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  main_ = std::make_unique<TMain>();
  // Closing the browser ends the whole program through close().
  view_ = std::make_unique<TViewArhiv>(main_->hwnd(), prompts_, [this] { close(); });
  main_->set_browser(*view_);
  bar_ = std::make_unique<TBar>(main_->hwnd(), prompts_);
  view_->set_progress_dialog(*bar_);
  about_ = std::make_unique<TAbout>(main_->hwnd());
  help_ = std::make_unique<TFmHelp>(main_->hwnd());
  // Set once the main window has a handle, so message boxes are owned by it.
  window_prompts_.set_owner(main_->hwnd());
  main_->attach({bar_.get(), &prompts_, about_.get(), help_.get(),
                 options_.registry ? options_.registry : &platform::registry::system_registry(),
                 options_.own_executable, options_.program_folder});
}

Application::~Application() = default;

requests::StartResult Application::start(const std::vector<std::string>& args) {
  requests::StartUp s{options_.own_executable, options_.program_folder, *main_, *bar_, prompts_,
                      options_.register_program};
  const requests::StartResult result = requests::start(args, s);
  requests::forget_keys();  // the request is done (a browser it opened has been closed)
  // What was undone of an earlier run stays said in the status bar.
  if (!result.recovered.empty() && main_->hwnd()) main_->say(result.recovered);
  return result;
}

void Application::run_loop() {
  MSG msg;
  // GetMessageW gives -1 on error and 0 on WM_QUIT; both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (take_key(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

bool Application::take_key(MSG& msg) {
  // Tab and the arrow keys move between the main window's controls; Alt and a letter press
  // the button whose caption underlines it.
  HWND main = main_->hwnd();
  if (!main) return false;
  // Alt and a letter count only for the main window or its children; anything else falls to
  // IsDialogMessageW for Tab and the arrows.
  if (msg.message == WM_SYSCHAR && (msg.hwnd == main || ::IsChild(main, msg.hwnd)) &&
      click_accelerator(main, static_cast<wchar_t>(msg.wParam)))
    return true;
  return ::IsDialogMessageW(main, &msg);
}

void Application::close() {
  if (main_->hwnd()) ::DestroyWindow(main_->hwnd());
}

int run_program(const std::vector<std::string>& args) {
  AppOptions options;
  options.own_executable = platform::fs::own_executable_path();
  options.program_folder = std::string(format::folder_part(options.own_executable));
  // Gives the registration message only when it registered for this user, otherwise an empty
  // string.
  options.register_program = [own = options.own_executable] {
    const auto result = requests::RegistryStartup(
        platform::registry::system_registry(), own,
        [](const std::string& program) { return platform::fs::is_file(program); });
    return result.for_this_user ? std::string(msg::kRegisteredForUser) : std::string();
  };
  Application app(std::move(options));
  const requests::StartResult result = app.start(args);
  if (!result.keep_running) {
    app.close();
    // The loop is skipped, and the request's outcome becomes the exit status.
    return requests::exit_status(result.outcome);
  }
  app.run_loop();
  return 0;
}

}  // namespace tarvik::app
