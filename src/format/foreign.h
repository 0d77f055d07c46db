// Archives of other programs, told from their first bytes alone (never from the file's name):
// zip, 7z, rar, tar, iso9660, cab, cpio, and single files compressed with gzip, bzip2, xz,
// zstd, lz4 or compress. The context-menu handler decides by it which items to offer; the
// readers (unpack/foreign.h) by it whether a file that is no .kzv volume goes to libarchive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::format {

// How many bytes from the start of a file foreign_signature looks at (an iso9660 image names
// itself in its first volume descriptor, 32 KiB in).
inline constexpr std::size_t kForeignHeadBytes = 0x8001 + 5;

// The kind of archive `head` (the first bytes of a file, up to kForeignHeadBytes) begins
// with: "zip", "7z", "rar", "tar", "iso", "cab", "cpio", "gz", "bz2", "xz", "zst", "lz4", "Z";
// "" when none. Inline: the context-menu handler, which links none of the core, asks it too.
inline std::string_view foreign_signature(std::string_view head) {
  using namespace std::string_view_literals;
  const auto at = [head](std::size_t offset, std::string_view magic) {
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
  };
  if (at(0, "PK\x03\x04"sv) || at(0, "PK\x05\x06"sv) || at(0, "PK\x07\x08"sv))
    return "zip";
  if (at(0, "7z\xBC\xAF\x27\x1C"sv)) return "7z";
  if (at(0, "Rar!\x1A\x07"sv)) return "rar";
  if (at(257, "ustar"sv)) return "tar";
  if (at(0x8001, "CD001"sv)) return "iso";
  if (at(0, "MSCF\0\0\0\0"sv)) return "cab";
  if (at(0, "070701"sv) || at(0, "070702"sv) || at(0, "070707"sv) ||
      at(0, "\xC7\x71"sv) || at(0, "\x71\xC7"sv))
    return "cpio";
  if (at(0, "\x1F\x8B\x08"sv)) return "gz";
  if (at(0, "BZh"sv) && head.size() > 3 && head[3] >= '1' && head[3] <= '9') return "bz2";
  if (at(0, "\xFD" "7zXZ\0"sv)) return "xz";
  if (at(0, "\x28\xB5\x2F\xFD"sv)) return "zst";
  if (at(0, "\x04\x22\x4D\x18"sv)) return "lz4";
  if (at(0, "\x1F\x9D"sv)) return "Z";
  return "";
}


// The names of an old zip file (no UTF-8 flag) are in the OEM code page of the system that
// wrote them: cp866 on a Russian Windows. `bytes` from cp866 to UTF-8.
std::string oem_866_to_utf8(std::string_view bytes);

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace tarvik::format
