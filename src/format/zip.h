// The bytes of a .zip archive as Tarvik writes it (PKWARE's APPNOTE.TXT 6.3, and WinZip's AES
// encryption AE-2): each entry's local header followed by its data, then the central
// directory, then its end record. Little-endian throughout.
//
//   local header:  signature, version needed, flags, method, DOS time and date, CRC-32,
//                  compressed size, size, name length, extra length, name, extra
//   central header: the same facts, with version made by, external attributes and the
//                  local header's offset
//   extra fields:  Zip64 (0x0001: the sizes, and in the central header the offset, that do
//                  not fit in 32 bits; a local header names both sizes or none), the extended
//                  timestamp (0x5455: the last-write time in seconds since 1970, UTC), WinZip's
//                  AES (0x9901: AE-2, "AE", AES-256, the data's own method)
//   end:           a Zip64 end record and its locator when the count of entries, the
//                  directory's size or its offset do not fit, then the end record (the
//                  fields that do not fit hold all ones)
//
// Names are UTF-8 (flag bit 11) with "/" between levels; a folder's name ends in "/". The
// external attributes' low byte is the Windows attribute word (read-only 1, hidden 2, system
// 4, folder 16, archive 32), as an MS-DOS host writes it. An encrypted entry's data are the
// salt, the password verifier, the encrypted data and the first 10 bytes of their HMAC-SHA1;
// AE-2 stores no CRC (0), the code authenticates the data instead.
// Pure: building and reading bytes, no file is touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace tarvik::format::zip {

inline constexpr std::string_view kExtension = ".zip";

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr std::size_t kLocalHeaderBytes = 30;
inline constexpr std::size_t kCentralHeaderBytes = 46;
inline constexpr std::size_t kEndBytes = 22;
inline constexpr std::size_t kZip64EndBytes = 56;
inline constexpr std::size_t kZip64LocatorBytes = 20;
// The Zip64 end record's own size field counts what follows it.
inline constexpr std::uint64_t kZip64EndRestBytes = kZip64EndBytes - 12;

// Compression methods.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kAesMethod = 99;

// General-purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// Extra fields.
inline constexpr std::uint16_t kZip64Tag = 0x0001;
inline constexpr std::uint16_t kTimestampTag = 0x5455;
inline constexpr std::uint8_t kTimestampModified = 1;  // the field's flags: a last-write time
inline constexpr std::uint16_t kAesTag = 0x9901;

// The 32-bit and 16-bit fields' all ones say "see the Zip64 field": a value from there up
// goes to Zip64.
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
inline constexpr std::uint64_t kMax16 = 0xFFFF;

// Versions needed: stored data, deflated data and folders, Zip64, WinZip's AES.
inline constexpr std::uint16_t kVersionStored = 10;
inline constexpr std::uint16_t kVersionDeflated = 20;
inline constexpr std::uint16_t kVersionZip64 = 45;
inline constexpr std::uint16_t kVersionAes = 51;
// Version made by: an MS-DOS host (its attributes in the low byte), APPNOTE 6.3.
inline constexpr std::uint16_t kVersionMadeBy = 63;

// WinZip's AES, AE-2 with a 256-bit key.
inline constexpr std::uint16_t kAesVendorVersion = 2;
inline constexpr std::string_view kAesVendor = "AE";
inline constexpr std::uint8_t kAesStrength256 = 3;
inline constexpr std::size_t kAesSaltBytes = 16;
inline constexpr std::size_t kAesVerifierBytes = 2;
inline constexpr std::size_t kAesMacBytes = 10;
inline constexpr std::uint32_t kAesIterations = 1000;
// The bytes an encrypted entry's data take beside the encrypted data themselves.
inline constexpr std::size_t kAesOverhead = kAesSaltBytes + kAesVerifierBytes + kAesMacBytes;

struct DosTime {
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  friend bool operator==(const DosTime&, const DosTime&) = default;
};
// A local time as MS-DOS keeps it: seconds halved, years 1980 to 2107 (earlier ones are
// 1980-01-01 00:00, later ones 2107-12-31 23:59:58).
DosTime dos_time(const platform::fs::LocalTime& time);

struct Entry {
  std::string name;                 // UTF-8, "/" between levels; a folder's ends in "/"
  std::uint16_t method = kStored;   // of the data: kStored or kDeflated (inside the AES layer)
  bool encrypted = false;           // WinZip AES-256, AE-2
  DosTime time;
  std::int64_t unix_time = 0;       // the extended timestamp, when it fits in 32 bits signed
  std::uint32_t crc = 0;            // of the data as they were (not stored when encrypted)
  std::uint64_t compressed_size = 0;  // what follows the local header (encrypted: all of it)
  std::uint64_t size = 0;
  std::uint64_t offset = 0;         // of the local header, from the start of the archive
  std::uint32_t attributes = 0;     // the Windows attribute word
};

std::string local_header(const Entry& entry);
std::string central_header(const Entry& entry);
// What ends the archive: the Zip64 end record and locator where needed, then the end record.
// `directory_offset` is where the central directory begins, `directory_size` its bytes.
std::string directory_end(std::uint64_t entries, std::uint64_t directory_offset,
                          std::uint64_t directory_size);

// Reading the directory back (the words at the end of a pack count its files; any zip's entries
// are checked for overlapping data before it is read): the end record is the last one whose
// comment reaches the end of the file (a zip Tarvik made has none); where it defers to a Zip64
// end record, the locator before it says where that lies.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;  // of the first central header
  std::uint64_t size = 0;
};
struct EndRecord {
  Directory directory;
  std::optional<std::uint64_t> zip64_end_offset;  // the Zip64 end record's, when it is used
};
// From the archive's last bytes (all of it when shorter): kEndBytes + kZip64LocatorBytes for a
// zip without a comment, kMaxTailBytes for any. nullopt when they do not end in an end record
// and its comment (or its locator is missing where needed).
std::optional<EndRecord> read_end(std::string_view tail);
// From the kZip64EndBytes of a Zip64 end record; nullopt when they are none.
std::optional<Directory> read_zip64_end(std::string_view record);
// The central header that `bytes` begin with: its size in bytes and its name; nullopt when
// `bytes` do not begin with a whole one (too few of them, or another signature).
struct CentralName {
  std::size_t bytes = 0;
  std::string_view name;
};
std::optional<CentralName> read_central_name(std::string_view bytes);
// The most bytes a central header takes.
inline constexpr std::size_t kMaxCentralHeaderBytes = kCentralHeaderBytes + 3 * kMax16;
// The most bytes from the Zip64 locator to the end of a file: the end record's comment is at
// most 65,535 bytes.
inline constexpr std::size_t kMaxTailBytes = kZip64LocatorBytes + kEndBytes + kMax16;

// Where the central header that `bytes` begin with puts its entry: the local header's offset
// and the bytes of its data (from the Zip64 field where the 32-bit ones hold all ones).
// nullopt when `bytes` do not begin with a whole central header, its Zip64 field lacks a
// value it defers to, or the entry lies on another disk of a split archive.
struct CentralPlace {
  std::size_t bytes = 0;  // of the central header
  std::uint64_t local_offset = 0;
  std::uint64_t compressed_size = 0;
};
std::optional<CentralPlace> read_central_place(std::string_view bytes);
// The bytes of the local header that `bytes` (kLocalHeaderBytes of them) are the fixed part of,
// its name and extra field included; nullopt when they are no local header.
std::optional<std::uint64_t> local_header_size(std::string_view bytes);

}  // namespace tarvik::format::zip
