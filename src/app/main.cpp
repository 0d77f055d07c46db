// Tarvik.exe: the Windows program.
#include <windows.h>

#include "app/application.h"
#include "app/window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Whatever run_windows_program returns after running run_program becomes the process's exit
  // code.
  return tarvik::app::run_windows_program(&tarvik::app::run_program);
}
