// Tarvik.sfx: the stub every self-extracting archive made on Windows starts with. It holds
// only what a self-extracting run needs (the folder window, the password box, the replace
// question, the progress dialog, message boxes): no main window, browser, registry or
// Explorer code, so that an archive carries as few bytes of program as it can.
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "app/bar.h"
#include "app/prompts.h"
#include "app/window.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/fs.h"
#include "requests/operations.h"

namespace {

int run(const std::vector<std::string>& args) {
  using namespace tarvik;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const std::string exe = platform::fs::own_executable_path();
  const std::string folder(format::folder_part(exe));
  app::WindowPrompts prompts;
  app::TBar bar(nullptr, prompts);
  requests::recover_first(folder, prompts);
  if (const auto outcome = requests::run_if_self_extracting(exe, folder, bar, prompts, args))
    return requests::exit_status(*outcome);
  // The stub alone, started by hand: no archive follows it.
  prompts.show_message(msg::not_an_archive(exe));
  return requests::kExitFailed;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return tarvik::app::run_windows_program(&run);
}
