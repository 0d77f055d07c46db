// Linked into the test copies of the programs only (tarvik_held, Tarvik_held.exe): a run is
// held where the item named by the environment variable TARVIK_HOLD_AT (a file name) begins.
// On Linux the process stops itself (SIGSTOP); on Windows the thread sets the event
// "Local\TarvikHeld.<process id>" and waits until the console asks to stop, for ever in the
// window program: the test ends the process or closes its console.
#include <cstdlib>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "platform/codepage.h"
#include "platform/console.h"

namespace {

std::string hold_at() {
#ifdef _WIN32
  wchar_t value[512];
  const DWORD n = ::GetEnvironmentVariableW(L"TARVIK_HOLD_AT", value, 512);
  return n > 0 && n < 512 ? tarvik::platform::codepage::narrow(std::wstring(value, n)) : std::string();
#else
  const char* value = std::getenv("TARVIK_HOLD_AT");
  return value ? value : "";
#endif
}

void hold(std::string_view item) {
  static const std::string wanted = hold_at();
  if (wanted.empty() || item != wanted) return;
#ifdef _WIN32
  const std::wstring name = L"Local\\TarvikHeld." + std::to_wstring(::GetCurrentProcessId());
  // Left open: the test finds the event by its name while the run waits here.
  if (HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str())) ::SetEvent(held);
  while (!tarvik::platform::console::interrupted()) ::Sleep(10);
#else
  ::raise(SIGSTOP);
#endif
}

[[maybe_unused]] const bool installed = [] {
  tarvik::platform::console::set_hold_hook(&hold);
  return true;
}();

}  // namespace
