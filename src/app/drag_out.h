// Files dragged out of a window into the Explorer (or any program that takes dropped files):
// the files as a list of paths (CF_HDROP), offered for copying only.
#pragma once

#include <string>
#include <vector>

namespace tarvik::app {

// Runs the drag of `paths` (full paths of files and folders in one folder) until the button is
// let go or Esc pressed; blocks meanwhile, as a drag does. False with the reason when it could
// not start; true when it ran, dropped or not.
bool drag_out(const std::vector<std::string>& paths, std::string& reason);

}  // namespace tarvik::app
