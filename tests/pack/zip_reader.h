// An independent reader of the .zip archives the packer writes, for the tests (on every system,
// where Debian's tools cannot run): it walks the end records, the central directory and each
// local header, checks that they agree and that the entries and the directory follow one
// another with no gap, and gives every entry's fields and its data as they were: inflated with
// zlib, the CRC-32 checked; an encrypted entry's keys derived, its code checked and its data
// decrypted with the platform's primitives (PBKDF2-HMAC-SHA1, AES blocks, HMAC-SHA1), the
// counter made here and not by the packer's code. Faults are test failures naming the entry.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/zip.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "test_support.h"

namespace tarvik::test {

struct ZipEntryRead {
  std::string name;
  std::uint16_t made_by = 0, version_needed = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, attributes = 0;
  std::uint64_t compressed_size = 0, size = 0, offset = 0;
  std::optional<std::int64_t> unix_time;  // the extended timestamp
  bool zip64_local = false, zip64_central = false;
  // WinZip's AES field: vendor version, strength, the data's own method.
  std::optional<std::uint16_t> aes_version;
  std::uint8_t aes_strength = 0;
  std::uint16_t data_method = 0;  // the method of the data themselves (inside AES when encrypted)
  std::string salt;               // an encrypted entry's
  std::string data;               // as they were before packing
};

struct ZipRead {
  std::vector<ZipEntryRead> entries;
  bool zip64_end = false;
  // The names' entries, by name.
  const ZipEntryRead* find(const std::string& name) const {
    for (const auto& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

namespace zip_reading {

inline std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

inline std::map<std::uint16_t, std::string> extra_fields(std::string_view extra, const std::string& entry) {
  std::map<std::uint16_t, std::string> fields;
  for (std::size_t at = 0; at < extra.size();) {
    if (at + 4 > extra.size()) {
      ADD_FAILURE() << entry << ": an extra field cut short";
      break;
    }
    const auto tag = static_cast<std::uint16_t>(le(extra, at, 2));
    const std::size_t n = le(extra, at + 2, 2);
    if (at + 4 + n > extra.size() || fields.count(tag)) {
      ADD_FAILURE() << entry << ": extra field " << tag << " runs past the end or comes twice";
      break;
    }
    fields[tag] = std::string(extra.substr(at + 4, n));
    at += 4 + n;
  }
  return fields;
}

inline std::optional<std::string> raw_inflate(std::string_view stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    char piece[65536];
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

inline std::uint32_t crc_of(std::string_view data) {
  std::uint32_t crc = 0;
  for (std::size_t at = 0; at < data.size(); at += 1u << 30) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(data.size() - at, 1u << 30));
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), n));
  }
  return crc;
}

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// WinZip's AE-2 for one entry's stored bytes (salt, verifier, data, code): the data decrypted,
// or nullopt (with a failure) when the verifier or the code does not hold.
inline std::optional<std::string> decrypt(std::string_view stored, const std::string& password,
                                          const std::string& entry, std::string& salt) {
  namespace c = platform::crypto;
  namespace z = format::zip;
  if (stored.size() < z::kAesOverhead) {
    ADD_FAILURE() << entry << ": shorter than the salt, verifier and code";
    return std::nullopt;
  }
  salt = std::string(stored.substr(0, z::kAesSaltBytes));
  std::vector<std::uint8_t> derived(2 * c::kKeyBytes + z::kAesVerifierBytes);
  c::pbkdf2_sha1(password, bytes(salt), z::kAesIterations, derived);
  if (!std::equal(derived.end() - 2, derived.end(),
                  bytes(stored.substr(z::kAesSaltBytes, z::kAesVerifierBytes)).begin())) {
    ADD_FAILURE() << entry << ": the password verifier does not match";
    return std::nullopt;
  }
  const std::string_view cipher =
      stored.substr(z::kAesSaltBytes + z::kAesVerifierBytes, stored.size() - z::kAesOverhead);
  c::HmacSha1 mac(std::span<const std::uint8_t>(derived).subspan(c::kKeyBytes, c::kKeyBytes));
  mac.add(bytes(cipher));
  const auto code = mac.finish();
  if (!std::equal(code.begin(), code.begin() + z::kAesMacBytes, bytes(stored.substr(stored.size() - z::kAesMacBytes)).begin())) {
    ADD_FAILURE() << entry << ": the authentication code does not match";
    return std::nullopt;
  }
  c::Key key{};
  std::copy_n(derived.begin(), key.size(), key.begin());
  c::AesBlocks aes(key);
  std::string plain(cipher);
  std::array<std::uint8_t, 16> counter{};
  for (std::size_t at = 0; at < plain.size(); at += 16) {
    for (std::size_t i = 0; i < counter.size() && ++counter[i] == 0; ++i) {
    }
    std::array<std::uint8_t, 16> block = counter;
    aes.encrypt(block);
    for (std::size_t i = 0; i < 16 && at + i < plain.size(); ++i) plain[at + i] ^= static_cast<char>(block[i]);
  }
  return plain;
}

}  // namespace zip_reading

// Reads the .zip at `path` (Windows path text); `password` opens encrypted entries.
inline ZipRead read_zip(const std::string& path, const std::string& password = "") {
  using namespace zip_reading;
  namespace z = format::zip;
  const std::string archive = read_file(*platform::fs::to_native(path));
  ZipRead read;
  if (archive.size() < z::kEndBytes) {
    ADD_FAILURE() << path << ": no end record";
    return read;
  }
  const std::string_view end = std::string_view(archive).substr(archive.size() - z::kEndBytes);
  EXPECT_EQ(le(end, 0, 4), z::kEndSignature);
  EXPECT_EQ(le(end, 20, 2), 0u) << "a comment";
  std::uint64_t entries = le(end, 10, 2), directory_size = le(end, 12, 4), directory_offset = le(end, 16, 4);
  std::uint64_t directory_end = archive.size() - z::kEndBytes;
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    read.zip64_end = true;
    const std::string_view locator = std::string_view(archive).substr(directory_end - z::kZip64LocatorBytes, 20);
    EXPECT_EQ(le(locator, 0, 4), z::kZip64LocatorSignature);
    const std::uint64_t record_at = le(locator, 8, 8);
    EXPECT_EQ(record_at, directory_end - z::kZip64LocatorBytes - z::kZip64EndBytes);
    const std::string_view record = std::string_view(archive).substr(record_at, z::kZip64EndBytes);
    EXPECT_EQ(le(record, 0, 4), z::kZip64EndSignature);
    EXPECT_EQ(le(record, 4, 8), 44u);
    EXPECT_EQ(le(record, 24, 8), le(record, 32, 8));
    entries = le(record, 32, 8);
    directory_size = le(record, 40, 8);
    directory_offset = le(record, 48, 8);
    directory_end = record_at;
  }
  EXPECT_EQ(directory_offset + directory_size, directory_end) << "the directory does not end at its end record";

  std::uint64_t next_local = 0;  // the entries follow one another from the start
  for (std::uint64_t at = directory_offset, n = 0; n < entries; ++n) {
    const std::string_view h = std::string_view(archive).substr(at);
    ZipEntryRead e;
    EXPECT_EQ(le(h, 0, 4), z::kCentralHeaderSignature);
    e.made_by = static_cast<std::uint16_t>(le(h, 4, 2));
    e.version_needed = static_cast<std::uint16_t>(le(h, 6, 2));
    e.flags = static_cast<std::uint16_t>(le(h, 8, 2));
    e.method = static_cast<std::uint16_t>(le(h, 10, 2));
    e.time = static_cast<std::uint16_t>(le(h, 12, 2));
    e.date = static_cast<std::uint16_t>(le(h, 14, 2));
    e.crc = static_cast<std::uint32_t>(le(h, 16, 4));
    e.compressed_size = le(h, 20, 4);
    e.size = le(h, 24, 4);
    const std::size_t name_bytes = le(h, 28, 2), extra_bytes = le(h, 30, 2), comment_bytes = le(h, 32, 2);
    e.attributes = static_cast<std::uint32_t>(le(h, 38, 4));
    e.offset = le(h, 42, 4);
    e.name = std::string(h.substr(46, name_bytes));
    const auto extra = extra_fields(h.substr(46 + name_bytes, extra_bytes), e.name);
    at += 46 + name_bytes + extra_bytes + comment_bytes;
    if (auto f = extra.find(z::kZip64Tag); f != extra.end()) {
      e.zip64_central = true;
      std::size_t p = 0;
      if (e.size == 0xFFFFFFFF) e.size = le(f->second, (p += 8) - 8, 8);
      if (e.compressed_size == 0xFFFFFFFF) e.compressed_size = le(f->second, (p += 8) - 8, 8);
      if (e.offset == 0xFFFFFFFF) e.offset = le(f->second, (p += 8) - 8, 8);
      EXPECT_EQ(p, f->second.size()) << e.name << ": Zip64 fields that are not needed";
    }
    if (auto f = extra.find(z::kTimestampTag); f != extra.end()) {
      EXPECT_EQ(f->second.size(), 5u) << e.name;
      EXPECT_EQ(f->second[0], 1) << e.name;
      e.unix_time = static_cast<std::int32_t>(le(f->second, 1, 4));
    }
    e.data_method = e.method;
    if (auto f = extra.find(z::kAesTag); f != extra.end()) {
      EXPECT_EQ(f->second.size(), 7u) << e.name;
      e.aes_version = static_cast<std::uint16_t>(le(f->second, 0, 2));
      EXPECT_EQ(f->second.substr(2, 2), "AE") << e.name;
      e.aes_strength = static_cast<std::uint8_t>(f->second[4]);
      e.data_method = static_cast<std::uint16_t>(le(f->second, 5, 2));
    }

    // The local header agrees, and begins where the entry before it ended.
    EXPECT_EQ(e.offset, next_local) << e.name << ": a gap or an overlap before its local header";
    const std::string_view l = std::string_view(archive).substr(e.offset);
    EXPECT_EQ(le(l, 0, 4), z::kLocalHeaderSignature) << e.name;
    EXPECT_EQ(le(l, 4, 2), e.version_needed) << e.name;
    EXPECT_EQ(le(l, 6, 2), e.flags) << e.name;
    EXPECT_EQ(le(l, 8, 2), e.method) << e.name;
    EXPECT_EQ(le(l, 10, 2), e.time) << e.name;
    EXPECT_EQ(le(l, 12, 2), e.date) << e.name;
    EXPECT_EQ(le(l, 14, 4), e.crc) << e.name;
    const std::size_t local_name = le(l, 26, 2), local_extra = le(l, 28, 2);
    EXPECT_EQ(l.substr(30, local_name), e.name);
    const auto lextra = extra_fields(l.substr(30 + local_name, local_extra), e.name);
    std::uint64_t local_compressed = le(l, 18, 4), local_size = le(l, 22, 4);
    if (auto f = lextra.find(z::kZip64Tag); f != lextra.end()) {
      e.zip64_local = true;
      EXPECT_EQ(f->second.size(), 16u) << e.name << ": a local Zip64 field names both sizes";
      EXPECT_EQ(local_size, 0xFFFFFFFFu);
      EXPECT_EQ(local_compressed, 0xFFFFFFFFu);
      local_size = le(f->second, 0, 8);
      local_compressed = le(f->second, 8, 8);
    }
    EXPECT_EQ(local_size, e.size) << e.name;
    EXPECT_EQ(local_compressed, e.compressed_size) << e.name;
    EXPECT_EQ(lextra.count(z::kTimestampTag) ? lextra.at(z::kTimestampTag) : "",
              extra.count(z::kTimestampTag) ? extra.at(z::kTimestampTag) : "") << e.name;
    EXPECT_EQ(lextra.count(z::kAesTag) ? lextra.at(z::kAesTag) : "",
              extra.count(z::kAesTag) ? extra.at(z::kAesTag) : "") << e.name;
    const std::uint64_t data_at = e.offset + 30 + local_name + local_extra;
    next_local = data_at + e.compressed_size;
    if (next_local > directory_offset) {
      ADD_FAILURE() << e.name << ": its data run into the directory";
      break;
    }
    std::string_view stored = std::string_view(archive).substr(data_at, e.compressed_size);
    std::string decrypted;
    if (e.flags & z::kFlagEncrypted) {
      const auto plain = decrypt(stored, password, e.name, e.salt);
      if (!plain) continue;
      decrypted = *plain;
      stored = decrypted;
    }
    if (e.data_method == z::kDeflated) {
      const auto inflated = raw_inflate(stored);
      if (!inflated) {
        ADD_FAILURE() << e.name << ": not one whole raw deflate stream";
        continue;
      }
      e.data = *inflated;
    } else {
      EXPECT_EQ(e.data_method, z::kStored) << e.name;
      e.data = std::string(stored);
    }
    EXPECT_EQ(e.data.size(), e.size) << e.name;
    if (!(e.flags & z::kFlagEncrypted)) {
      EXPECT_EQ(crc_of(e.data), e.crc) << e.name;
    }
    read.entries.push_back(std::move(e));
  }
  EXPECT_EQ(next_local, directory_offset) << "bytes between the last entry and the directory";
  return read;
}

}  // namespace tarvik::test
