/*
 * Writes the byte layout of a .zip, little-endian: local headers, central directory headers and
 * end records, with Zip64, AES and timestamp extra fields. The readers start from the end record
 * found in the file's tail, follow the Zip64 locator when a field holds the all-ones marker, then
 * read central headers to reach each local header. local_zip64 and central_zip64 decide from an
 * Entry's sizes and offset which Zip64 fields each header gets, which keeps the two headers
 * consistent.
 */
#include "format/zip.h"

#include <algorithm>
#include <limits>

namespace tarvik::format::zip {

namespace {

// The Windows attribute bits a .zip keeps: read-only, hidden, system, folder, archive.
constexpr std::uint32_t kKeptAttributes = 0x01 | 0x02 | 0x04 | 0x10 | 0x20;
constexpr std::size_t kTimestampBytes = 5;  // flags and the last-write time
constexpr std::size_t kAesExtraBytes = 7;

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

void put16(std::string& out, std::uint64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t value) {
  put32(out, value & 0xFFFFFFFF);
  put32(out, value >> 32);
}
// A field of `bytes` bytes: the value, or all ones when it does not fit (Zip64 holds it then).
std::uint64_t or_marker(std::uint64_t value, std::uint64_t max) { return value >= max ? max : value; }

std::uint64_t get(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool is_folder(const Entry& entry) { return !entry.name.empty() && entry.name.back() == '/'; }
bool local_zip64(const Entry& entry) {
  // A value equal to kMax32 also needs Zip64, because or_marker turns it into the marker and a
  // reader would take it as deferred.
  return entry.size >= kMax32 || entry.compressed_size >= kMax32;
}
bool central_zip64(const Entry& entry) { return local_zip64(entry) || entry.offset >= kMax32; }
bool timestamp_fits(const Entry& entry) {
  // Readers differ on times before 1970: those go without the field.
  return entry.unix_time >= 0 && entry.unix_time <= std::numeric_limits<std::int32_t>::max();
}

std::uint16_t version_needed(const Entry& entry) {
  std::uint16_t version = is_folder(entry) || entry.method == kDeflated ? kVersionDeflated : kVersionStored;
  if (central_zip64(entry)) version = std::max(version, kVersionZip64);
  if (entry.encrypted) version = std::max(version, kVersionAes);
  return version;
}

// What the local and the central header share from the version needed to the sizes.
void put_common(std::string& out, const Entry& entry, bool sizes_in_zip64) {
  put16(out, version_needed(entry));
  put16(out, kFlagUtf8 | (entry.encrypted ? kFlagEncrypted : 0));
  // For an encrypted entry the method field holds the AES marker, and the real method goes into
  // the AES extra field that common_extra writes.
  put16(out, entry.encrypted ? kAesMethod : entry.method);
  put16(out, entry.time.time);
  put16(out, entry.time.date);
  put32(out, entry.encrypted ? 0 : entry.crc);  // AE-2: the code, not the CRC, checks the data
  // The local header passes sizes_in_zip64 and gets the marker in both size fields. The central
  // header passes false, so each field gets the marker only when its own value overflows, matching
  // the values central_header puts in its Zip64 field.
  put32(out, sizes_in_zip64 ? kMax32 : or_marker(entry.compressed_size, kMax32));
  put32(out, sizes_in_zip64 ? kMax32 : or_marker(entry.size, kMax32));
}

// The extra fields after the Zip64 one (the same in both headers).
std::string common_extra(const Entry& entry) {
  std::string extra;
  if (timestamp_fits(entry)) {
    put16(extra, kTimestampTag);
    put16(extra, kTimestampBytes);
    extra += static_cast<char>(kTimestampModified);
    put32(extra, static_cast<std::uint64_t>(entry.unix_time));
  }
  if (entry.encrypted) {
    put16(extra, kAesTag);
    put16(extra, kAesExtraBytes);
    put16(extra, kAesVendorVersion);
    extra += kAesVendor;
    extra += static_cast<char>(kAesStrength256);
    put16(extra, entry.method);
  }
  return extra;
}

}  // namespace

DosTime dos_time(const platform::fs::LocalTime& t) {
  // Years before 1980 clamp to 1 January 1980 00:00:00 (month 1 shifted by 5, day 1). Years after
  // 2107 clamp to 31 December 2107 23:59:58, the last time the fields can hold.
  if (t.year < kFirstDosYear) return {0, (1 << 5) | 1};
  if (t.year > kLastDosYear)
    return {(23 << 11) | (59 << 5) | (58 / 2), ((kLastDosYear - kFirstDosYear) << 9) | (12 << 5) | 31};
  // Seconds are kept in two-second units. For 15 March 2024 14:30:45, the time is (14 << 11) | (30
  // << 5) | 22 and the date is (44 << 9) | (3 << 5) | 15.
  return {static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2)),
          static_cast<std::uint16_t>(((t.year - kFirstDosYear) << 9) | (t.month << 5) | t.day)};
}

std::string local_header(const Entry& entry) {
  std::string extra;
  const bool zip64 = local_zip64(entry);
  // The local Zip64 field always holds both sizes, uncompressed first, in 16 bytes, because this
  // header writes the marker in both size fields.
  if (zip64) {  // both sizes, or none
    put16(extra, kZip64Tag);
    put16(extra, 16);
    put64(extra, entry.size);
    put64(extra, entry.compressed_size);
  }
  extra += common_extra(entry);
  std::string out;
  out.reserve(kLocalHeaderBytes + entry.name.size() + extra.size());
  put32(out, kLocalHeaderSignature);
  put_common(out, entry, zip64);
  put16(out, entry.name.size());
  put16(out, extra.size());
  out += entry.name;
  out += extra;
  return out;
}

std::string central_header(const Entry& entry) {
  // The central Zip64 field carries only the overflowing values, so it is 0, 8, 16 or 24 bytes
  // long, and read_central_place expects this same order.
  std::string zip64;  // only the fields that do not fit, in this order
  if (entry.size >= kMax32) put64(zip64, entry.size);
  if (entry.compressed_size >= kMax32) put64(zip64, entry.compressed_size);
  if (entry.offset >= kMax32) put64(zip64, entry.offset);
  std::string extra;
  if (!zip64.empty()) {
    put16(extra, kZip64Tag);
    put16(extra, zip64.size());
    extra += zip64;
  }
  extra += common_extra(entry);
  std::string out;
  out.reserve(kCentralHeaderBytes + entry.name.size() + extra.size());
  put32(out, kCentralHeaderSignature);
  put16(out, kVersionMadeBy);  // host 0: MS-DOS
  put_common(out, entry, false);
  put16(out, entry.name.size());
  put16(out, extra.size());
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, entry.attributes & kKeptAttributes);
  put32(out, or_marker(entry.offset, kMax32));
  out += entry.name;
  out += extra;
  return out;
}

std::string directory_end(std::uint64_t entries, std::uint64_t directory_offset,
                          std::uint64_t directory_size) {
  std::string out;
  // Entries are checked against the 16-bit marker, and offset and size against the 32-bit one.
  // Reaching any marker adds the Zip64 end record and its locator before the ordinary end record.
  if (entries >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32) {
    // The Zip64 end record's offset is taken as the directory's end, so these bytes must be
    // written directly after the central directory.
    const std::uint64_t zip64_end = directory_offset + directory_size;
    put32(out, kZip64EndSignature);
    put64(out, kZip64EndRestBytes);
    put16(out, kVersionMadeBy);
    put16(out, kVersionZip64);
    put32(out, 0);  // this disk
    put32(out, 0);  // the disk where the directory begins
    put64(out, entries);
    put64(out, entries);
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);  // the disk of the Zip64 end record
    put64(out, zip64_end);
    put32(out, 1);  // disks
  }
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, or_marker(entries, kMax16));
  put16(out, or_marker(entries, kMax16));
  put32(out, or_marker(directory_size, kMax32));
  put32(out, or_marker(directory_offset, kMax32));
  put16(out, 0);  // comment
  return out;
}

std::optional<EndRecord> read_end(std::string_view tail) {
  if (tail.size() < kEndBytes) return std::nullopt;
  // The last end signature whose comment length reaches the end.
  std::size_t at = tail.size() - kEndBytes;
  // Scans backward from the last position where an end record can start. A signature counts only
  // if its comment length makes the record end exactly at the tail's end, which passes over
  // signature bytes inside a comment. The scan stops once it is further back than the largest
  // comment allows.
  while (get(tail, at, 4) != kEndSignature || at + kEndBytes + get(tail, at + 20, 2) != tail.size()) {
    if (at == 0 || tail.size() - at > kEndBytes + kMax16) return std::nullopt;
    --at;
  }
  const std::string_view end = tail.substr(at, kEndBytes);
  EndRecord record;
  record.directory = {get(end, 10, 2), get(end, 16, 4), get(end, 12, 4)};
  // Any field at its marker means the real values are in the Zip64 end record, whose offset the
  // locator just before this record gives.
  const bool deferred = record.directory.entries == kMax16 || record.directory.size == kMax32 ||
                        record.directory.offset == kMax32;
  if (!deferred) return record;
  if (at < kZip64LocatorBytes) return std::nullopt;
  const std::string_view locator = tail.substr(at - kZip64LocatorBytes, kZip64LocatorBytes);
  if (get(locator, 0, 4) != kZip64LocatorSignature) return std::nullopt;
  record.zip64_end_offset = get(locator, 8, 8);
  return record;
}

std::optional<Directory> read_zip64_end(std::string_view record) {
  if (record.size() < kZip64EndBytes || get(record, 0, 4) != kZip64EndSignature) return std::nullopt;
  return Directory{get(record, 32, 8), get(record, 48, 8), get(record, 40, 8)};
}

std::optional<CentralName> read_central_name(std::string_view bytes) {
  if (bytes.size() < kCentralHeaderBytes || get(bytes, 0, 4) != kCentralHeaderSignature)
    return std::nullopt;
  const std::size_t name = get(bytes, 28, 2), extra = get(bytes, 30, 2), comment = get(bytes, 32, 2);
  const std::size_t total = kCentralHeaderBytes + name + extra + comment;
  if (bytes.size() < total) return std::nullopt;
  return CentralName{total, bytes.substr(kCentralHeaderBytes, name)};
}

std::optional<CentralPlace> read_central_place(std::string_view bytes) {
  const auto header = read_central_name(bytes);
  if (!header) return std::nullopt;
  if (get(bytes, 34, 2) != 0) return std::nullopt;  // its disk: offsets are the disk's own
  CentralPlace place{header->bytes, get(bytes, 42, 4), get(bytes, 20, 4)};
  // The uncompressed size is read only to learn whether it is deferred, because its eight bytes
  // then come first in the Zip64 field and must be skipped.
  const bool size_deferred = get(bytes, 24, 4) == kMax32;
  const bool compressed_deferred = place.compressed_size == kMax32;
  const bool offset_deferred = place.local_offset == kMax32;
  if (!size_deferred && !compressed_deferred && !offset_deferred) return place;
  // The Zip64 field holds the deferred values in this order: size, compressed size, offset.
  std::string_view extra = bytes.substr(kCentralHeaderBytes + header->name.size(), get(bytes, 30, 2));
  while (extra.size() >= 4) {
    const std::size_t length = get(extra, 2, 2);
    // A sub-field whose length runs past the extra data ends the scan, and the result is then
    // nullopt.
    if (extra.size() < 4 + length) break;
    if (get(extra, 0, 2) == kZip64Tag) {
      const std::string_view field = extra.substr(4, length);
      std::size_t at = size_deferred ? 8 : 0;
      if (compressed_deferred) {
        if (field.size() < at + 8) return std::nullopt;
        place.compressed_size = get(field, at, 8);
        at += 8;
      }
      if (offset_deferred) {
        if (field.size() < at + 8) return std::nullopt;
        place.local_offset = get(field, at, 8);
      }
      return place;
    }
    extra.remove_prefix(4 + length);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> local_header_size(std::string_view bytes) {
  if (bytes.size() < kLocalHeaderBytes || get(bytes, 0, 4) != kLocalHeaderSignature) return std::nullopt;
  // The extra length comes from the local header itself, since it can differ from the central one,
  // and the entry's data begins this many bytes after its local offset.
  return kLocalHeaderBytes + get(bytes, 26, 2) + get(bytes, 28, 2);
}

}  // namespace tarvik::format::zip
