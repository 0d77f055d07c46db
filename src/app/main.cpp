// Tarvik.exe: the Windows program.
#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "app/application.h"
#include "format/messages.h"
#include "platform/codepage.h"
#include "platform/win32/handles.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const tarvik::platform::win32::LocalMemory owned(argv);
  for (int i = 1; argv && i < argc; ++i)
    args.push_back(tarvik::platform::codepage::narrow(argv[i]));
  try {
    return tarvik::app::run_program(args);
  } catch (const std::exception& e) {
    tarvik::app::report_exception(nullptr, &e);
  } catch (...) {
    tarvik::app::report_exception(nullptr, nullptr);
  }
  return 1;
}
