// tarvik: the console front end over the archiver's core.
#include <exception>
#include <string>

#include "cli/commands.h"
#include "format/messages.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  // The last guard: whatever escapes the commands is shown in words and fails the run.
  try {
    tarvik::platform::console::catch_interrupt();
    tarvik::msg::show_native_paths(tarvik::platform::console::native_paths());
    tarvik::cli::recover_first();
    const auto args = tarvik::platform::console::arguments(argc, argv);
    if (auto status = tarvik::cli::run_self_extracting(args)) return *status;
    return tarvik::cli::run(args);
  } catch (const std::exception& error) {
    tarvik::platform::console::write_err("tarvik: " + tarvik::msg::error_text(error) + "\n");
  } catch (...) {
    tarvik::platform::console::write_err("tarvik: " + std::string(tarvik::msg::kUnexpectedError) +
                                         "\n");
  }
  return tarvik::cli::kExitFailed;
}
