// The console a command-line front end runs in: arguments and output as UTF-8, a question
// read without echo, Ctrl-C as a request to abort, and argument paths made absolute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::platform::console {

// The program's arguments (without the program name) as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);
void write_out(std::string_view utf8);
void write_err(std::string_view utf8);
bool stderr_is_terminal();
// True when standard input is a terminal (a console on Windows) that a question can be put to.
bool stdin_is_terminal();
int terminal_width();  // 80 when unknown
// One line from the terminal (without echo when `hidden`), or from standard input when that is
// not a terminal; nullopt at end of input or on Ctrl-C.
std::optional<std::string> read_line(std::string_view prompt, bool hidden);
// From now on Ctrl-C, Ctrl-Break and termination (SIGTERM and SIGHUP on Linux; closing the
// console, logging off and shutting down on Windows, where the process is held for a few
// seconds until main returns) only set the flag that interrupted() reports.
void catch_interrupt();
bool interrupted();
// Where a run begins an item (both front ends call it): the point a test's copy of a program
// holds a run at, so that the test acts mid-run at a known point however loaded the machine
// is. The hook is installed by what the test copies link in (tests/support/hold_hook.cpp);
// the programs we ship have none, and the point does nothing.
using HoldHook = void (*)(std::string_view item);
void set_hold_hook(HoldHook hook);
void hold_point(std::string_view item);
// Whether the user's system writes paths natively ("/tmp/a" on Linux) rather than as Windows
// text ("C:\\a").
bool native_paths();
// The absolute Windows path text of a path given on the command line (native form).
std::string absolute_path(const std::string& argument);

}  // namespace tarvik::platform::console
