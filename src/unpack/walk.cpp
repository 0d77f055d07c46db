#include "unpack/walk.h"

#include <new>

#include "format/encryption.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "ops/archive_keys.h"
#include "ops/checks.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "unpack/foreign.h"
#include "unpack/inflate.h"
#include "unpack/sealed_stream.h"

namespace tarvik::unpack {

namespace {

constexpr std::string_view kFirstVolumeNumber = "001";
// The sealed stream ends where its last segment does, not at a known offset.
constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

}  // namespace

ops::Outcome walk_archive(const WalkOptions& options, RecordVisitor& visitor, platform::Ui& ui) {
  if (!options.self_extracting && is_foreign_archive(options.first_volume))
    return walk_foreign(options, visitor, ui);
  bool failed = false;
  VolumeChain::Options chain_options;
  chain_options.self_extracting = options.self_extracting;
  chain_options.later_checksums = options.later_checksums;
  chain_options.ui = &ui;
  chain_options.progress = options.show_progress ? &ui : nullptr;
  chain_options.caption = options.caption;
  chain_options.report = [&](const std::string& path) {
    ui.show_message(msg::damaged_archive(path, std::string(msg::kVolumeChecksumDiffers)));
    failed = true;
  };

  std::optional<VolumeChain> chain;
  std::string entry;  // the stored path of the entry in hand, for messages
  bool hidden = false;        // the records come from the sealed stream
  std::uint64_t records = 0;  // read whole so far
  // The archive cannot be read on: a visitor that salvages takes note and the walk ends as at
  // the end of the records; otherwise the words are shown and the walk ends with `outcome`.
  const auto unreadable = [&](const std::string& words, ops::Outcome outcome) {
    if (!visitor.take_unreadable_rest(entry, words, hidden && records == 0)) {
      ui.show_message(words);
      return outcome;
    }
    visitor.end_of_records();
    return failed || visitor.failed() ? ops::Outcome::Failed : ops::Outcome::Done;
  };
  try {
    chain.emplace(options.first_volume, chain_options);
    if (!ops::ReadVersion(chain->read_version(), ui)) return ops::Outcome::EndProgram;
    chain->check_first_tail();
    format::FieldReader header_reader = chain->fields();
    std::string header_bytes;  // as stored, for the closing record
    header_reader.copy_into(&header_bytes);
    const format::Header header = format::read_header(header_reader);
    if (options.not_first_message && header.volume_number != kFirstVolumeNumber) {
      ui.show_message(*options.not_first_message);
      return ops::Outcome::Failed;
    }
    // An encrypted archive: the key its password check accepted decrypts the files, numbered in
    // record order.
    std::optional<format::Encryption> encryption;
    std::optional<platform::crypto::GcmKey> key;
    if (format::is_encrypted_version(header.version)) {
      encryption = format::read_encryption_block(header_reader);
      if (const auto known = ops::remembered_key(*encryption)) key.emplace(*known);
    }
    header_reader.copy_into(nullptr);
    std::string source_folder = header.source_folder;
    std::string stored_folder = header.stored_folder;
    // Names hidden: the source folder and the records come out of the one sealed stream.
    std::optional<SealedStream> sealed;
    if (encryption && encryption->names_hidden) {
      if (!key) throw format::FormatError(std::string(msg::kNoKeyForData));
      sealed.emplace(*chain, *key, header_bytes);
      hidden = true;
      format::FieldReader folder_reader(*sealed, kNoEnd);
      const auto length = folder_reader.number(format::kLengthWidth, msg::kFieldSourceFolderLength);
      stored_folder = folder_reader.raw(length);
      source_folder = std::string(format::trim(stored_folder));
    }
    // The whole archive authenticated: every record head goes into the seal that the closing
    // record must match (or the sealed stream holds them all), read to the end even when the
    // visitor has had enough.
    const bool whole = format::is_whole_authenticated_version(header.version) && !sealed;
    const bool to_the_end = whole || sealed;
    std::optional<ops::ClosingSeal> closing;
    if (whole) closing.emplace(header_bytes);
    bool closed = false;
    bool visiting = true;
    std::uint64_t file_number = 0;

    while (true) {
      if (!sealed && chain->at_data_end()) {
        if (!chain->continued()) break;
        chain->next_volume();
        continue;
      }
      entry.clear();
      if (closed) throw format::FormatError(std::string(msg::kDataAfterClosingRecord));
      format::FieldReader reader = sealed ? format::FieldReader(*sealed, kNoEnd) : chain->fields();
      std::string head_bytes;
      reader.copy_into(&head_bytes);
      const char tag = reader.raw(format::kTagWidth)[0];
      if (tag == format::kEndTag) {
        // The end of the sealed records; elsewhere the tail's own mark comes too early.
        if (!sealed) throw format::FormatError(std::string(msg::kEndMarkBeforeTail));
        if (!sealed->at_end()) throw format::FormatError(std::string(msg::kDataAfterEndOfRecords));
        break;
      }
      if (whole && tag == format::kClosingTag) {
        const format::ClosingTag stored = format::read_closing_record(reader);
        if (!key) throw format::FormatError(std::string(msg::kNoKeyForData));
        if (!closing->holds(*key, static_cast<std::uint16_t>(chain->volume_number()), stored))
          throw format::FormatError(std::string(msg::kClosingRecordNotAuthentic));
        closed = true;
        continue;
      }
      const format::EntryHead head = format::read_entry_head(reader, tag);
      Record record;
      record.tag = tag;
      record.path = platform::codepage::from_archive(head.path);
      record.attributes = head.attributes;
      entry = record.path;
      if (record.is_file()) record.file = format::read_file_fields(reader);
      reader.copy_into(nullptr);
      ++records;
      if (closing) closing->add_record(head_bytes);

      std::optional<EntryData> data;
      if (record.is_file() && sealed) data.emplace(*sealed, record.file.packed_size);
      if (record.is_file() && !encryption) data.emplace(*chain, record.file.packed_size);
      if (record.is_file() && encryption && !sealed) {
        std::optional<EntryCipher> cipher;
        ++file_number;
        if (key)
          cipher = EntryCipher{&*key, file_number,
                               whole ? format::whole_file_aad(stored_folder, head_bytes)
                                     : format::file_aad(head.path, record.file.size)};
        data.emplace(*chain, record.file.packed_size, std::move(cipher));
      }
      if (visiting) {
        try {
          const auto relative = format::relative_path(source_folder, head.path);
          if (!relative) throw EntryDamaged{std::string(msg::kEntryOutsideSource)};
          record.relative = platform::codepage::from_archive(*relative);
          if (data) {
            visitor.file(record, *data);
          } else {
            visitor.folder(record);
          }
        } catch (const EntryDamaged& damage) {
          // Encrypted data that do not inflate were changed: say so when their tag says so.
          const bool changed = damage.entry.empty() && data && !data->authentic();
          const std::string& damaged = damage.entry.empty() ? entry : damage.entry;
          const std::string words =
              msg::damaged_entry(damaged, changed ? msg::kDataNotAuthentic : damage.reason);
          if (!visitor.take_damaged(damaged, words)) {
            ui.show_message(words);
            failed = true;
            if (!visitor.go_on_after_damage()) return ops::Outcome::Failed;
          }
        }
      }
      if (data) data->skip_rest();
      if (!visiting) continue;
      visitor.after_record(chain->archive_position());
      if (visitor.enough()) {
        if (!to_the_end) break;
        visiting = false;
      }
    }
    entry.clear();
    if (whole && !closed) throw format::FormatError(std::string(msg::kClosingRecordMissing));
    try {
      visitor.end_of_records();
    } catch (const EntryDamaged& damage) {
      ui.show_message(msg::damaged_entry(damage.entry, damage.reason));
      return ops::Outcome::Failed;
    }
  } catch (const platform::crypto::CryptoError& error) {
    ui.show_message(msg::crypto_failed(error.call(), error.code()));
    return ops::Outcome::Failed;
  } catch (const format::FormatError& error) {
    const std::string& volume = chain ? chain->volume_path() : options.first_volume;
    return unreadable(entry.empty() ? msg::damaged_archive(volume, error.what())
                                    : msg::damaged_entry(entry, error.what()),
                      ops::Outcome::Failed);
  } catch (const VolumeDamaged& damage) {
    return unreadable(msg::damaged_archive(damage.path, damage.reason), ops::Outcome::Failed);
  } catch (const VolumeMissing& missing) {
    return unreadable(msg::next_volume_missing(missing.path), ops::Outcome::EndProgram);
  } catch (const VolumeChecksumBad&) {
    ui.show_message(msg::kChecksumError);
    visitor.volume_checksum_failed();
    return ops::Outcome::EndProgram;
  } catch (const AbortRequested&) {
    return ops::Outcome::Aborted;
  } catch (const platform::OsError& error) {
    const bool volume =
        error.path() == options.first_volume || (chain && error.path() == chain->reading_path());
    if (volume) return unreadable(msg::cannot_read(error.path(), error.reason()), ops::Outcome::Failed);
    ui.show_message(msg::cannot_write(error.path(), error.reason()));
    return ops::Outcome::Failed;
  } catch (const WriteFailure& error) {
    ui.show_message(msg::cannot_write(error.path, error.reason));
    return ops::Outcome::Failed;
  } catch (const platform::OutOfMemory& error) {
    ui.show_message(msg::cannot_write(entry, msg::error_reason(error)));
    return ops::Outcome::Failed;
  } catch (const std::bad_alloc& error) {
    ui.show_message(msg::cannot_write(entry, msg::error_reason(error)));
    return ops::Outcome::Failed;
  } catch (const std::exception& error) {  // any other Error carries its own words
    ui.show_message(msg::error_text(error));
    return ops::Outcome::Failed;
  }
  return failed || visitor.failed() ? ops::Outcome::Failed : ops::Outcome::Done;
}

}  // namespace tarvik::unpack
