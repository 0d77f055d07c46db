/*
 * Turns the encrypted format's fixed fields into bytes and back, and holds the segment arithmetic
 * that writers and readers share. The builders pad each field to its fixed width and base64 the
 * salt, key check and closing tag. read_encryption_block consumes the same fields in the same
 * order and rejects out-of-range values. Nonce and additional-data builders bind each sealed
 * segment to its file number, index, last flag and stored record. segment_count, sealed_size and
 * plain_size convert between a stream's plain size and its stored size with tags.
 */
#include "format/encryption.h"

#include <algorithm>

#include "format/base64.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/records.h"

namespace tarvik::format {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> decode_bytes(std::string_view coded, std::string_view what) {
  auto bytes = base64_decode(coded);
  // Any base64 that does not decode to exactly N bytes is refused with the field's name, so a
  // short salt is never zero-padded.
  if (!bytes || bytes->size() != N) throw FormatError(msg::field_not_readable(what));
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

template <std::size_t N>
std::string encode_bytes(const std::array<std::uint8_t, N>& bytes) {
  return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

}  // namespace

bool is_encrypted_version(std::string_view text) {
  if (text.size() < 4 || text.substr(0, 3) != "KZV") return false;
  // Compares only the four characters after "KZV " and ignores padding. A text of exactly 4
  // characters yields an empty version and is refused.
  const std::string_view version = trim(text.substr(4, 4));
  return version == kEncryptedVersionText.substr(4) || version == kFirstEncryptedVersionText.substr(4);
}

bool is_whole_authenticated_version(std::string_view text) {
  return is_encrypted_version(text) && trim(text.substr(4, 4)) == kEncryptedVersionText.substr(4);
}

std::string encrypted_header_bytes(std::string_view source_folder) {
  std::string bytes = header_bytes(source_folder);
  // Starts from the plain header and overwrites only the version field, so every other field keeps
  // the plain layout.
  bytes.replace(0, kVersionWidth, fixed_field(kEncryptedVersionText, kVersionWidth));
  return bytes;
}

std::string encryption_params_bytes(std::uint32_t iterations, const Salt& salt, bool names_hidden) {
  // Tag, 10-character cipher, 10-character decimal count and 24 base64 characters of salt: the 45
  // bytes the key check covers.
  std::string bytes(1, names_hidden ? kHiddenNamesTag : kEncryptionTag);
  bytes += fixed_field(kCipherName, kCipherWidth);
  bytes += fixed_field(decimal(iterations), kIterationsWidth);
  bytes += encode_bytes(salt);
  return bytes;
}

std::string encryption_block_bytes(const Encryption& encryption) {
  return encryption_params_bytes(encryption.iterations, encryption.salt, encryption.names_hidden) +
         encode_bytes(encryption.key_check);
}

Encryption read_encryption_block(FieldReader& reader) {
  const char tag = reader.raw(1)[0];
  if ((tag != kEncryptionTag && tag != kHiddenNamesTag) || reader.text(kCipherWidth) != kCipherName)
    throw FormatError(std::string(msg::kUnknownCipher));
  Encryption encryption;
  encryption.names_hidden = tag == kHiddenNamesTag;
  const auto iterations = reader.number(kIterationsWidth, msg::kFieldKeyIterations);
  // Refuses a zero or oversized count before any key derivation could spend time on it.
  if (iterations == 0 || iterations > kMaxKeyIterations)
    throw FormatError(msg::field_not_readable(msg::kFieldKeyIterations));
  encryption.iterations = static_cast<std::uint32_t>(iterations);
  encryption.salt = decode_bytes<kSaltBytes>(reader.raw(kCodedSaltWidth), msg::kFieldSalt);
  encryption.key_check =
      decode_bytes<kKeyCheckBytes>(reader.raw(kCodedKeyCheckWidth), msg::kFieldKeyCheck);
  return encryption;
}

std::array<std::uint8_t, 12> segment_nonce(std::uint64_t n, std::uint32_t k, bool last) {
  std::array<std::uint8_t, 12> nonce{};
  const std::uint32_t marked = last ? (k | 0x80000000u) : k;
  // Big-endian, with the top bit marking the last segment. For example, n = 1, k = 0 and last give
  // 80 00 00 00 followed by seven zero bytes and 01.
  for (int i = 0; i < 4; ++i) nonce[3 - i] = static_cast<std::uint8_t>(marked >> (8 * i));
  for (int i = 0; i < 8; ++i) nonce[11 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return nonce;
}

std::array<std::uint8_t, 12> key_check_nonce() { return {}; }

std::uint64_t segment_count(std::uint64_t plain) {
  // An empty stream still has one segment, so it is stored as a lone tag. For example, 65536 bytes
  // give 1 segment and 65537 give 2.
  return plain == 0 ? 1 : (plain + kSegmentBytes - 1) / kSegmentBytes;
}

std::uint64_t sealed_size(std::uint64_t plain) {
  return plain + kAuthTagBytes * segment_count(plain);
}

std::optional<std::uint64_t> plain_size(std::uint64_t sealed) {
  // Inverts sealed_size by counting whole 65552-byte units rounded up.
  constexpr std::uint64_t kWhole = kSegmentBytes + kAuthTagBytes;
  if (sealed < kAuthTagBytes) return std::nullopt;
  const std::uint64_t segments = (sealed + kWhole - 1) / kWhole;
  const std::uint64_t plain = sealed - segments * kAuthTagBytes;
  // Rejects sizes whose last segment would be empty or negative. For example, 65553 gives 2
  // segments and plain 65521, which is not above 65536, so it returns nullopt.
  if (segments > 1 && plain <= (segments - 1) * kSegmentBytes) return std::nullopt;
  // Segment indexes must leave the nonce's top bit free.
  if (segments > 0x7FFFFFFFu) return std::nullopt;
  return plain;
}

std::string file_aad(std::string_view stored_path, std::uint64_t size) {
  std::string aad(stored_path);
  // The NUL keeps path and size apart: "a1" with size 2 and "a" with size 12 give different data.
  aad += '\0';
  aad += decimal(size);
  return aad;
}

std::string whole_file_aad(std::string_view source_folder, std::string_view head_bytes) {
  std::string aad(source_folder);
  aad += '\0';
  aad += head_bytes;
  return aad;
}

std::array<std::uint8_t, 12> closing_nonce() { return {0xFF, 0xFF, 0xFF, 0xFF}; }

std::string closing_aad(std::span<const std::uint8_t, 32> digest, std::uint64_t records,
                        std::uint16_t volumes) {
  std::string aad(reinterpret_cast<const char*>(digest.data()), digest.size());
  // Record count as 8 big-endian bytes, then the volume count as 2, after the 32-byte digest: 42
  // bytes in all.
  for (int i = 7; i >= 0; --i) aad += static_cast<char>(records >> (8 * i));
  aad += static_cast<char>(volumes >> 8);
  aad += static_cast<char>(volumes);
  return aad;
}

std::string closing_record_bytes(const ClosingTag& tag) {
  // The tag letter plus 24 base64 characters: 25 bytes.
  return std::string(1, kClosingTag) + encode_bytes(tag);
}

ClosingTag read_closing_record(FieldReader& reader) {
  // Reads only the coded tag; the caller has already consumed the "Z".
  return decode_bytes<kAuthTagBytes>(reader.raw(kCodedClosingWidth), msg::kFieldClosingRecord);
}

}  // namespace tarvik::format
