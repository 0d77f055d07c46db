// The parts of the file system seam that need no system.
#include "platform/fs.h"

namespace tarvik::platform::fs {

bool is_valid_local_time(const LocalTime& t) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12) return false;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

bool remove_tree(const std::string& win_path) noexcept {
  try {
    if (!is_directory(win_path) || is_link(win_path)) return remove_file(win_path);
    bool all = true;
    for (const DirEntry& e : list_directory(win_path)) {
      const std::string path = win_path + (win_path.ends_with('\\') ? "" : "\\") + e.name;
      // (A link's target keeps its word: only the link goes.)
      if ((e.attributes & kReadOnly) && !is_link(path)) set_attributes(path, e.attributes & ~kReadOnly);
      // A linked folder is removed as a link, never followed.
      if (e.is_directory && !e.is_linked_directory)
        all = remove_tree(path) && all;
      else if (!(e.is_linked_directory ? remove_directory(path) || remove_file(path)
                                       : remove_file(path)))
        all = false;
    }
    return remove_directory(win_path) && all;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarvik::platform::fs
