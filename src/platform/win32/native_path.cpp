// The path conversions of std::filesystem, apart from the rest of the file system seam: a
// program that never calls them (the self-extracting stub) links no std::filesystem, and with
// it none of the C++ library's locales.
#include "platform/codepage.h"
#include "platform/fs.h"

namespace tarvik::platform::fs {

std::optional<std::filesystem::path> to_native(std::string_view win_path) {
  return std::filesystem::path(codepage::widen(win_path));
}

std::string from_native(const std::filesystem::path& native) { return codepage::narrow(native.native()); }

}  // namespace tarvik::platform::fs
