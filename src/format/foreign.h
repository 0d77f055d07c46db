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
// "" when none.
std::string_view foreign_signature(std::string_view head);

// The names of an old zip file (no UTF-8 flag) are in the OEM code page of the system that
// wrote them: cp866 on a Russian Windows. `bytes` from cp866 to UTF-8.
std::string oem_866_to_utf8(std::string_view bytes);

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace tarvik::format
