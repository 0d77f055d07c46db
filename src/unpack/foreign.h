// Archives of other programs: zip, 7z, rar, tar (plain or with gzip, bzip2, xz, zstd, lz4),
// single compressed files, iso9660, cab and cpio, read through libarchive. The library only
// reads: its entries go to the same visitors as the records of a .kzv archive (unpack/walk.h),
// so every file is written by Tarvik's own extraction, with its journal, rollback, Abort, the
// question before replacing, the entry check (unsafe and clashing names) and the progress.
//
// What differs from a .kzv archive:
//   - names are taken as the archive stores them: UTF-8, or for a name that is not UTF-8 the
//     OEM code page (cp866) in zip, rar and cab archives, the ANSI one elsewhere;
//   - links (symbolic and hard) and special files are never written: each is named and
//     skipped, and the run fails as for an unsafe entry (the others are extracted);
//   - dates are kept to the second;
//   - a single compressed file (file.txt.gz) holds one entry named after the name its header
//     stores, else the file's name without its compression's extension;
//   - an encrypted zip or rar asks for its password once (the same box as a .kzv archive);
//     an encrypted 7z cannot be read by the library and is refused, naming the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "format/zip.h"
#include "ops/checks.h"
#include "ops/operation.h"
#include "platform/file.h"
#include "platform/ui.h"
#include "unpack/walk.h"

namespace tarvik::unpack {

// True when `path` is no volume of ours but an archive of a format read here, told from its
// first bytes (format/foreign.h). Never throws.
bool is_foreign_archive(const std::string& path);

// The walk over a foreign archive (walk_archive hands it on): each entry to `visitor` in
// archive order. Options as for walk_archive (the volume checks do not apply). Outcomes as
// walk_archive's; a fault of the archive (damaged, cut off, a wrong password) is named with
// the file.
ops::Outcome walk_foreign(const WalkOptions& options, RecordVisitor& visitor, platform::Ui& ui);

// The password of a foreign archive whose entries are encrypted: asked with `texts` (as for
// a .kzv archive), checked on the first encrypted entry, and remembered for the readers of
// that archive until forget_foreign_passwords(). True when the archive may be read (nothing
// is encrypted, or the password is right); otherwise the message has been shown (a wrong
// password, an archive the library cannot decrypt or read).
bool foreign_password_ok(const std::string& path, platform::Ui& ui, const ops::PasswordTexts& texts);
// Wipes and forgets every remembered password.
void forget_foreign_passwords();

// The checks before reading any archive, ours or foreign: ops::check_before_extract and
// ops::password_ok for ours, the password of a foreign one.
bool check_before_extract(const std::string& archive, platform::Ui& ui);
bool password_ok(const std::string& archive, platform::Ui& ui);

// The central directory of the zip `file`, read in pieces of 64 KiB (the end record found
// behind any comment, the Zip64 end record where it defers to one): `each` is handed the
// directory's bytes from the next header on and returns the bytes of the header it took, or
// nullopt when they begin with no whole one. The directory and the count of headers taken;
// nullopt when the directory cannot be read so (no end record, out of the file, bytes that
// are no header).
struct ZipDirectoryRead {
  format::zip::Directory directory;
  std::uint64_t headers = 0;
};
std::optional<ZipDirectoryRead> read_zip_directory(
    platform::File& file, const std::function<std::optional<std::size_t>(std::string_view)>& each);

}  // namespace tarvik::unpack
