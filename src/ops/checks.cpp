#include "ops/checks.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "format/crc.h"
#include "format/encryption.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/password.h"
#include "format/records.h"
#include "ops/archive_keys.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file.h"

namespace tarvik::ops {

namespace {
constexpr std::size_t kCrcBlock = 32768;

struct CrcResult {
  std::uint32_t crc = 0;
  bool ok = false;
};

// Feeds the file to the CRC, leaving out its last `keep_out` bytes, which are never read:
// reads of kCrcBlock bytes while more than that remains, then one read of the rest. On an
// error shows `message` and gives the CRC as far as it got.
CrcResult file_crc(const std::string& path, std::uint64_t keep_out, platform::Ui& ui,
                   std::string (*message)(std::string_view, std::string_view)) {
  format::Crc32 crc;
  try {
    platform::File file(path, platform::File::Mode::Read);
    std::uint64_t size = file.size();
    if (size < keep_out) throw format::FormatError(std::string(msg::kShorterThanChecksum));
    std::uint64_t left = size - keep_out;
    std::vector<char> block(kCrcBlock);
    while (left > 0) {
      std::size_t n = left > kCrcBlock ? kCrcBlock : static_cast<std::size_t>(left);
      std::size_t got = file.read(block.data(), n);
      crc.update(block.data(), got);
      if (got < n) throw format::FormatError(std::string(msg::kShrankWhileRead));
      left -= got;
    }
    return {crc.value(), true};
  } catch (const platform::OsError& e) {
    ui.show_message(message(path, e.reason()));
  } catch (const format::FormatError& e) {
    ui.show_message(message(path, e.what()));
  }
  return {crc.value(), false};
}
}  // namespace

std::uint32_t FileCRC32(const std::string& path, platform::Ui& ui) {
  return file_crc(path, 0, ui, &msg::crc_error_whole).crc;
}

std::uint32_t FileCRC32_8(const std::string& path, platform::Ui& ui) {
  return file_crc(path, format::kChecksumWidth, ui, &msg::crc_error_body).crc;
}

void WriteCRC(const std::string& path, platform::Ui& ui) {
  std::string text = format::crc_text(FileCRC32(path, ui));
  platform::File file(path, platform::File::Mode::ReadWrite);
  file.seek(file.size());
  file.write(text);
  file.close();
}

bool ReadCRC(platform::ByteSource& volume, const std::string& expected, platform::Ui& ui) {
  auto stored = platform::read_from_end(volume, format::kChecksumWidth, format::kChecksumWidth);
  if (stored && format::field_text(*stored) == expected && !expected.empty()) return true;
  ui.show_message(msg::kChecksumError);
  return false;
}

bool ReadVersion(const std::string& version_text, platform::Ui& ui) {
  if (format::version_ok(version_text) || format::is_encrypted_version(version_text)) return true;
  ui.show_message(msg::kWrongVersion);
  return false;
}

std::optional<bool> stored_checksum_matches(const std::string& path, platform::Ui& ui) {
  auto body = file_crc(path, format::kChecksumWidth, ui, &msg::crc_error_body);
  if (!body.ok) return std::nullopt;  // the reason has been shown
  try {
    platform::File volume(path, platform::File::Mode::Read);
    platform::SilentUi silent;
    return ReadCRC(volume, format::crc_text(body.crc), silent);
  } catch (const platform::OsError& e) {
    ui.show_message(msg::cannot_read(path, e.reason()));
    return std::nullopt;
  }
}

bool volume_checksum_ok(const std::string& path, platform::Ui& ui) {
  auto matches = stored_checksum_matches(path, ui);
  if (!matches) return false;
  if (!*matches) ui.show_message(msg::kChecksumError);
  return *matches;
}

PasswordTexts archive_password_texts() { return {msg::kPasswordQuestion, msg::kWrongPassword}; }

PasswordTexts self_extracting_password_texts() {
  return {msg::kSelfExtractingQuestion, msg::kSelfExtractingWrongPassword, 3};
}

namespace {

// The header of volume 001, with a reader left after it; nullopt when it cannot be read.
std::optional<format::Header> first_header(platform::ByteSource& volume,
                                           std::optional<format::FieldReader>& reader) {
  std::string head(3, '\0');
  volume.seek(0);
  head.resize(volume.read(head.data(), head.size()));
  std::uint64_t start = 0;
  std::uint64_t tail = format::kFirstTailBytes;
  if (head != format::kVersionText.substr(0, 3)) {  // a self-extracting volume: after its stub
    auto stub = format::stub_size(volume);
    if (!stub) return std::nullopt;
    start = *stub;
    tail = format::kSelfExtractingTailBytes;
  }
  if (volume.size() < tail || start > volume.size() - tail) return std::nullopt;
  volume.seek(start);
  reader.emplace(volume, volume.size() - tail);
  try {
    return format::read_header(*reader);
  } catch (const format::FormatError&) {
    return std::nullopt;  // the readers name what is wrong with it
  }
}

}  // namespace

std::optional<format::Encryption> archive_encryption(platform::ByteSource& volume) {
  std::optional<format::FieldReader> reader;
  const auto header = first_header(volume, reader);
  if (!header || !format::is_encrypted_version(header->version)) return std::nullopt;
  return format::read_encryption_block(*reader);
}

std::optional<Protection> archive_protection(platform::ByteSource& volume) {
  std::optional<format::FieldReader> reader;
  const auto header = first_header(volume, reader);
  if (!header) return std::nullopt;
  if (format::is_whole_authenticated_version(header->version)) {
    try {
      if (format::read_encryption_block(*reader).names_hidden) return Protection::EncryptedNames;
    } catch (const format::FormatError&) {
      return std::nullopt;
    }
    return Protection::EncryptedWhole;
  }
  if (format::is_encrypted_version(header->version)) return Protection::EncryptedData;
  auto record =
      platform::read_from_end(volume, format::kPasswordRecordFromEnd, format::kPasswordTagWidth);
  return record && *record == format::kPasswordTag ? Protection::Password : Protection::None;
}

std::optional<Protection> archive_protection(const std::string& first_volume) {
  try {
    platform::File volume(first_volume, platform::File::Mode::Read);
    return archive_protection(volume);
  } catch (const platform::OsError&) {
    return std::nullopt;
  }
}

bool ask_password(const PasswordTexts& texts, platform::Ui& ui, std::string_view volume_name,
                  const std::function<PasswordAnswer(const std::string&)>& right) {
  for (int tries = std::max(texts.tries, 1); tries > 0; --tries) {
    auto answer = ui.ask(texts.question, msg::password_prompt(volume_name));
    if (!answer) {
      ui.show_message(msg::kOperationCancelled);
      return false;
    }
    std::string typed(format::trim(*answer));
    platform::crypto::wipe(*answer);
    const PasswordAnswer verdict = right(typed);
    platform::crypto::wipe(typed);
    if (verdict == PasswordAnswer::Right) return true;
    if (verdict == PasswordAnswer::Ended) return false;
    ui.show_message(texts.wrong);
  }
  return false;
}


namespace {

// The password of an encrypted archive: the key it gives must pass the archive's key check.
bool check_key(const format::Encryption& encryption, const PasswordTexts& texts, platform::Ui& ui,
               std::string_view volume_name) {
  return ask_password(texts, ui, volume_name, [&](const std::string& typed) {
    std::optional<platform::crypto::Key> key;
    try {
      if (!typed.empty()) key = checked_key(encryption, typed);
    } catch (const platform::crypto::CryptoError& e) {
      ui.show_message(msg::crypto_failed(e.call(), e.code()));
      return PasswordAnswer::Ended;
    }
    if (!key) return PasswordAnswer::Wrong;
    remember_key(encryption, *key);
    platform::crypto::wipe(*key);
    return PasswordAnswer::Right;
  });
}

}  // namespace

bool check_password(platform::ByteSource& volume, const PasswordTexts& texts, platform::Ui& ui,
                    std::string_view volume_name) {
  std::optional<format::Encryption> encryption;
  try {
    encryption = archive_encryption(volume);
  } catch (const format::FormatError& e) {
    ui.show_message(msg::damaged_archive(volume_name, e.what()));
    return false;
  }
  if (encryption) return check_key(*encryption, texts, ui, volume_name);
  auto record =
      platform::read_from_end(volume, format::kPasswordRecordFromEnd, format::kPasswordRecordBytes);
  std::string tag = record ? format::field_text(record->substr(0, format::kPasswordTagWidth)) : "";
  if (tag == format::kNoPasswordTag) return true;
  if (tag != format::kPasswordTag) {
    ui.show_message(msg::kWrongFormat);
    return false;
  }
  auto stored =
      format::stored_password(std::string_view(*record).substr(format::kPasswordTagWidth));
  if (!stored) {
    ui.show_message(msg::damaged_archive(volume_name, msg::kPasswordRecordDamaged));
    return false;
  }
  return ask_password(texts, ui, volume_name, [&](const std::string& typed) {
    const auto typed_bytes = platform::codepage::to_archive(typed);
    return typed_bytes && !typed.empty() && *stored == *typed_bytes ? PasswordAnswer::Right : PasswordAnswer::Wrong;
  });
}

bool ReadPassw(platform::ByteSource& volume, platform::Ui& ui, std::string_view volume_name) {
  return check_password(volume, archive_password_texts(), ui, volume_name);
}

bool password_ok(const std::string& first_volume, platform::Ui& ui, const PasswordTexts& texts) {
  // A file that is no archive of ours is named as such, whichever command opened it.
  if (!archive_file_ok(first_volume, ui)) return false;
  try {
    platform::File volume(first_volume, platform::File::Mode::Read);
    return check_password(volume, texts, ui, first_volume);
  } catch (const platform::OsError& error) {
    ui.show_message(msg::cannot_read(first_volume, error.reason()));
    return false;
  }
}

bool password_ok(const std::string& first_volume, platform::Ui& ui) {
  return password_ok(first_volume, ui, archive_password_texts());
}

bool looks_like_archive(platform::ByteSource& file) {
  std::string start(3, '\0');
  file.seek(0);
  start.resize(file.read(start.data(), start.size()));
  if (start == format::kVersionText.substr(0, 3) || start.starts_with("MZ")) return true;
  auto record =
      platform::read_from_end(file, format::kPasswordRecordFromEnd, format::kPasswordTagWidth);
  return record && (*record == format::kPasswordTag || *record == format::kNoPasswordTag);
}

namespace {

// A volume of a set other than its first: a volume's tail without the first one's start.
bool looks_like_later_volume(platform::ByteSource& file) {
  const auto terminator =
      platform::read_from_end(file, format::kTerminatorFromEnd, format::kTerminatorWidth);
  return terminator &&
         (*terminator == format::kContinuedTerminator || *terminator == format::kLastTerminator);
}

}  // namespace

bool archive_file_ok(const std::string& path, platform::Ui& ui) {
  bool later_volume = false;
  try {
    platform::File file(path, platform::File::Mode::Read);
    if (looks_like_archive(file)) return true;
    later_volume = looks_like_later_volume(file);
  } catch (const platform::OsError&) {
    return true;  // the checksum reads it again and tells why it cannot
  }
  // As the browser says it for the same file.
  ui.show_message(later_volume ? std::string(msg::kNotFirstVolume) : msg::not_an_archive(path));
  return false;
}

bool check_before_extract(const std::string& first_volume, platform::Ui& ui) {
  return archive_file_ok(first_volume, ui) && volume_checksum_ok(first_volume, ui) &&
         password_ok(first_volume, ui);
}

}  // namespace tarvik::ops
