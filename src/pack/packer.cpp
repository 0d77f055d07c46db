// UpakAll: validation, the first volume (with the self-extracting stub), the header, the walk
// over the selection in list order (pack/walk.h) with the records of a .kzv, the tail and
// checksum of the last volume.
#include "pack/packer.h"

#include <algorithm>
#include <functional>
#include <span>
#include <tuple>

#include "format/encryption.h"
#include "format/entry_path.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/printable.h"
#include "format/records.h"
#include "format/time_text.h"
#include "format/zip.h"
#include "ops/archive_keys.h"
#include "ops/journal.h"
#include "pack/deflate.h"
#include "pack/parallel_deflate.h"
#include "pack/password_check.h"
#include "pack/sealed_records.h"
#include "pack/volume_writer.h"
#include "pack/walk.h"
#include "pack/zip_writer.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace tarvik::pack {

namespace {

constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|";

std::string archive_bytes(const std::string& path) {
  auto bytes = platform::codepage::to_archive(path);
  if (!bytes) throw PackFailure(msg::name_not_in_code_page(path));
  if (bytes->size() > format::kMaxPathBytes) throw PackFailure(msg::path_too_long(path));
  return *bytes;
}

// What a .kzv archive makes of the entries: records with their fields, a file's zlib stream as
// its data (encrypted in segments when the archive is), going to the volumes of `writer` or the
// sealed stream of hidden names.
class KzvWriter final : public EntryWriter {
 public:
  // The records go to `sink`: the volumes of `writer`, or the sealed stream of hidden names.
  // `key`, `stored_folder` and `closing`: an encrypted archive's key for the files' data (none
  // when the names are hidden: the stream is sealed as a whole), the source folder as the
  // header stores it, and the seal that every record head goes into.
  KzvWriter(const PackOptions& options, VolumeWriter& writer, RecordSink& sink, ops::Operation& op,
            std::optional<platform::crypto::Key> key, std::string stored_folder = {},
            ops::ClosingSeal* closing = nullptr)
      : own_name_(std::string(format::trim(options.archive_name)) +
                  std::string(format::kArchiveExtension)),
        writer_(writer),
        sink_(sink),
        op_(op),
        stored_folder_(std::move(stored_folder)),
        closing_(closing) {
    if (key) gcm_.emplace(*key);
  }

  bool is_own_file(const std::string& name, const std::string& path) const override {
    if (name == own_name_) return true;
    const auto& volumes = writer_.volume_names();
    return std::find(volumes.begin(), volumes.end(), path) != volumes.end();
  }

  void found(FoundEntry& entry) override {
    const std::string bytes = archive_bytes(entry.path);
    if (entry.kind == FoundEntry::Kind::Folder) {
      entry.record = format::folder_record(bytes, entry.attributes);
      return;
    }
    platform::fs::LocalTime time;
    try {
      time = platform::fs::last_write_time(entry.path);
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_read(entry.path, e.reason()));
    }
    entry.record = format::file_record_head(bytes, entry.attributes, format::time_text(time));
  }

  void write(const FoundEntry& entry, ParallelDeflater& deflater, SpillBuffer& buffer) override {
    sink_.write_fields(entry.record);
    if (entry.kind == FoundEntry::Kind::Folder) {
      if (closing_) closing_->add_record(entry.record);
      return;
    }
    if (op_.abort) return;  // the record stays without data; the run is rolled back
    op_.ui.set_item(entry.name);  // a large file takes a while before its first chunk is written
    buffer.clear();
    // The bar counts the bytes of the files read and compressed, block by block inside a large
    // file, against the sum of their sizes.
    const auto size = deflater.take(buffer, [this] { return op_.poll(); },
                                    [this](std::uint64_t bytes) { op_.ui.advance(bytes); });
    if (!size) return;  // Abort while the file was compressed: the run is rolled back
    const auto write_chunk = [&](const char* data, std::size_t n) {
      if (!sink_.write_chunk(data, n)) {
        stopped_ = true;  // the 999-volume limit
        return false;
      }
      return !op_.poll();
    };
    if (gcm_) {
      ++file_number_;
      if (format::segment_count(buffer.size()) > format::kMaxSegments)
        throw PackFailure(msg::too_large_to_encrypt(entry.path));
      const std::string sizes = format::size_fields(*size, format::sealed_size(buffer.size()));
      sink_.write_fields(sizes);
      const std::string head = entry.record + sizes;
      if (closing_) closing_->add_record(head);
      if (!write_encrypted(buffer, format::whole_file_aad(stored_folder_, head), write_chunk)) return;
    } else {
      sink_.write_fields(format::size_fields(*size, buffer.size()));
      if (!buffer.for_each_chunk(format::kChunkSize, write_chunk)) return;
    }
    op_.ui.set_item(entry.name);
    op_.poll();
  }

  bool stopped() const override { return stopped_; }

 private:
  // The compressed stream in the buffer as segments, each encrypted and followed by its tag
  // (format/encryption.h), written in chunks of 1024 bytes counted over everything. false
  // when `write_chunk` stopped the run.
  bool write_encrypted(SpillBuffer& buffer, const std::string& aad,
                       const std::function<bool(const char*, std::size_t)>& write_chunk) {
    const std::span<const std::uint8_t> aad_bytes(reinterpret_cast<const std::uint8_t*>(aad.data()),
                                                  aad.size());
    const std::uint64_t total = buffer.size();
    const std::uint64_t segments = format::segment_count(total);
    std::uint64_t taken = 0;
    std::uint32_t k = 0;
    ChunkGatherer chunks(write_chunk);
    const auto seal = [&] {
      const bool last = k + 1 == segments;
      const platform::crypto::Tag tag =
          gcm_->seal(format::segment_nonce(file_number_, k, last), aad_bytes, segment_);
      ++k;
      const bool written = chunks.add(segment_.data(), segment_.size()) && chunks.add(tag.data(), tag.size());
      segment_.clear();
      return written;
    };
    segment_.clear();
    const bool whole = buffer.for_each_chunk(format::kChunkSize, [&](const char* data, std::size_t n) {
      while (n > 0) {
        const std::size_t take = std::min(n, format::kSegmentBytes - segment_.size());
        segment_.insert(segment_.end(), data, data + take);
        data += take;
        n -= take;
        taken += take;
        if (segment_.size() == format::kSegmentBytes && taken < total && !seal()) return false;
      }
      return true;
    });
    if (!whole || !seal()) return false;  // the last segment, full, short or empty
    return chunks.flush();
  }

  std::string own_name_;
  VolumeWriter& writer_;
  RecordSink& sink_;
  ops::Operation& op_;
  // Encrypted archives: the key, the number of the file being written, a segment in hand.
  std::optional<platform::crypto::GcmKey> gcm_;
  std::uint64_t file_number_ = 0;
  std::vector<std::uint8_t> segment_;
  std::string stored_folder_;
  ops::ClosingSeal* closing_;
  bool stopped_ = false;
};

// The volume size of a multi-volume pack in bytes (checked by check_options).
std::optional<std::uint64_t> volume_limit(const PackOptions& options) {
  if (!options.multi_volume) return std::nullopt;
  return *format::parse_decimal(format::trim(options.volume_size_kb)) * format::kKilobyte;
}

// After a set of volumes is made: the volumes of an older, longer set of the same name that
// follow its last one go too (under the journal: a rollback brings them back).
void remove_older_volumes(const VolumeWriter::Settings& settings, int made, ops::Operation& op) {
  if (!settings.kind.multi_volume) return;
  for (int number = made + 1; number <= format::kMaxVolumes; ++number) {
    const std::string older =
        format::volume_file_name(settings.target_folder, settings.archive_name, settings.kind, number);
    if (!platform::fs::is_file(older)) break;
    if (op.journal)
      ops::remove_aside(*op.journal, older);
    else
      platform::fs::remove_file(older);
  }
}

// What the password asks of an encrypted archive: one given, typed the same twice, not too long.
std::optional<OptionFault> check_encryption_password(const PackOptions& options) {
  std::string password(format::trim(options.password));
  const platform::crypto::WipedOnExit wiped_password(password);
  if (password.empty()) return OptionFault{OptionField::Password, std::string(msg::kEncryptionNeedsPassword)};
  if (options.password_repeat && format::trim(*options.password_repeat) != password)
    return OptionFault{OptionField::PasswordRepeat, std::string(msg::kPasswordsDiffer)};
  if (platform::codepage::code_points(password) > format::kMaxEncryptionPasswordChars)
    return OptionFault{OptionField::Password, std::string(msg::kEncryptionPasswordTooLong)};
  return std::nullopt;
}

}  // namespace

std::string archive_file(std::string_view folder, const PackOptions& options) {
  const std::string_view name = format::trim(options.archive_name);
  if (options.format == ArchiveFormat::Zip)
    return format::join_path(folder, std::string(name) + std::string(format::zip::kExtension));
  return format::volume_file_name(folder, name, {options.multi_volume, options.self_extracting}, 1);
}

std::optional<OptionFault> check_options(const Selection& selection, const PackOptions& options) {
  const auto fault = [](OptionField field, std::string_view message) {
    return std::optional<OptionFault>(OptionFault{field, std::string(message)});
  };
  const bool zip = options.format == ArchiveFormat::Zip;
  const std::string name(format::trim(options.archive_name));
  if (name.empty()) return fault(OptionField::Name, msg::kNoArchiveName);
  // The file the archive begins with (N.kzv, N.exe, N.001.kzv, N.001.exe or N.zip): an older
  // archive of that name and kind is never replaced unasked.
  const std::string first = archive_file(selection.shown_folder, options);
  // What only a .kzv has, before anything else is looked at.
  if (zip) {
    if (options.multi_volume || options.self_extracting)
      return fault(options.multi_volume ? OptionField::MultiVolume : OptionField::SelfExtracting,
                   msg::zip_refused(first, msg::kZipNoVolumes));
    if (options.hide_names)
      return fault(OptionField::EncryptNames, msg::zip_refused(first, msg::kZipNoHiddenNames));
    if (options.recovery_percent > 0)
      return fault(OptionField::Recovery, msg::zip_refused(first, msg::kZipNoRecovery));
    // A .zip keeps no password of its own: one without encryption would guard nothing.
    if (!options.encrypt && !format::trim(options.password).empty())
      return fault(OptionField::Password, msg::zip_refused(first, msg::kZipPasswordWithoutEncryption));
  }
  if (!options.replace_older && platform::fs::exists(first))
    return fault(OptionField::Name, msg::archive_exists(first));
  if (selection.shown_folder.find('\\') == std::string::npos) return fault(OptionField::None, msg::kOpenDrive);
  const std::string size_text(format::trim(options.volume_size_kb));
  if (options.multi_volume && size_text.empty()) return fault(OptionField::VolumeSize, msg::kNoVolumeSize);
  // The 20 characters are the name field's rule for typing; a name a request or a click
  // proposes (a long first file's) packs as it is.
  if (name.find_first_of(kForbiddenNameChars) != std::string::npos)
    return fault(OptionField::Name, msg::bad_archive_name(name));
  if (options.multi_volume) {
    // No volume of no bytes: a size of 0 would only fail at the last volume number.
    const auto kb = format::parse_decimal(size_text);
    if (!kb || *kb == 0 || *kb > UINT64_MAX / format::kKilobyte)
      return fault(OptionField::VolumeSize, msg::bad_volume_size(size_text));
  }
  // A .kzv keeps the source folder and every name in the code page; a .zip's names are UTF-8.
  if (!zip && !platform::codepage::to_archive(selection.shown_folder))
    return fault(OptionField::None, msg::name_not_in_code_page(selection.shown_folder));
  if (!zip && !platform::codepage::to_archive(name))
    return fault(OptionField::Name, msg::name_not_in_code_page(name));
  if (selection.items.empty()) return fault(OptionField::None, msg::kNothingSelected);
  if (!options.encrypted() &&
      platform::codepage::code_points(format::trim(options.password)) > format::kMaxPasswordChars)
    return fault(OptionField::Password, msg::kPasswordTooLong);
  if (!WritePs(options.encrypted() ? std::string() : options.password))
    return fault(OptionField::Password, msg::kPasswordNotInCodePage);
  if (options.encrypted()) return check_encryption_password(options);
  return std::nullopt;
}

PackOptions::~PackOptions() {
  platform::crypto::wipe(password);
  if (password_repeat) platform::crypto::wipe(*password_repeat);
}

ops::Outcome UpakAll(const Selection& selection, const PackOptions& options, ops::Operation& op) {
  if (const auto fault = check_options(selection, options)) {
    op.ui.show_message(fault->message);
    return ops::Outcome::Failed;
  }
  if (options.format == ArchiveFormat::Zip) return UpakZip(selection, options, op);
  const std::optional<std::uint64_t> limit = volume_limit(options);
  // An encrypted archive stores no form of its password: its record is that of none.
  const auto password_record = WritePs(options.encrypted() ? std::string() : options.password);
  std::optional<format::Encryption> encryption;
  std::optional<platform::crypto::Key> key;
  const platform::crypto::WipedOnExit wiped_key(key);
  if (options.encrypted()) {
    std::string password(format::trim(options.password));
    const platform::crypto::WipedOnExit wiped_password(password);
    try {
      std::tie(encryption, key) =
          ops::new_encryption(password, options.key_iterations, options.hide_names);
    } catch (const platform::crypto::CryptoError& e) {
      op.ui.show_message(msg::crypto_failed(e.call(), e.code()));
      return ops::Outcome::Failed;
    }
  }
  // The bar's whole, summed after the checks (a wrong option is said at once, not after a long
  // count) and under the progress dialog, not before it shows.
  const auto total = SumSize(selection, op);
  if (!total) return ops::Outcome::Aborted;
  op.skip_unreadable = options.skip_unreadable;
  op.ui.set_item("");
  op.ui.set_progress_max(*total);

  VolumeWriter::Settings settings;
  settings.target_folder = selection.shown_folder;
  settings.archive_name = std::string(format::trim(options.archive_name));
  settings.kind = {options.multi_volume, options.self_extracting};
  settings.limit = limit;
  settings.password_record = *password_record;

  std::optional<VolumeWriter> writer;
  try {
    writer.emplace(settings, op);
    if (options.self_extracting)
      writer->copy_stub(format::join_path(options.program_folder, format::kStubFileName));
    const std::string folder = archive_bytes(selection.shown_folder);
    std::optional<ops::ClosingSeal> closing;
    std::optional<SealedRecords> sealed;
    if (encryption && encryption->names_hidden) {
      // The header names no folder; the source folder opens the sealed stream instead.
      const std::string header =
          format::encrypted_header_bytes("") + format::encryption_block_bytes(*encryption);
      writer->write_fields(header);
      sealed.emplace(*writer, *key, header);
      sealed->write_fields(format::length_and_text(folder));
    } else if (encryption) {
      const std::string header =
          format::encrypted_header_bytes(folder) + format::encryption_block_bytes(*encryption);
      writer->write_fields(header);
      closing.emplace(header);
    } else {
      writer->write_fields(format::header_bytes(folder));
    }
    RecordSink& sink = sealed ? static_cast<RecordSink&>(*sealed) : *writer;
    KzvWriter records(options, *writer, sink, op, sealed ? std::nullopt : key, folder,
                      closing ? &*closing : nullptr);
    SelectionWalk(selection, options, op, records, DeflateStream::Zlib, writer->first_volume_name()).run();
    if (records.stopped()) {
      op.abort = true;  // the finished volumes are removed like an aborted run's
      return ops::Outcome::Failed;
    }
    if (op.abort) {
      writer->abandon();
      return ops::Outcome::Aborted;
    }
    if (sealed) {
      sealed->write_fields(std::string(1, format::kEndTag));
      if (!sealed->finish()) {  // the 999-volume limit, said already
        op.abort = true;
        return ops::Outcome::Failed;
      }
    }
    if (closing) {
      // The last record seals the header and every record head before it.
      platform::crypto::GcmKey gcm(*key);
      const auto volumes = static_cast<std::uint16_t>(writer->volume_number());
      writer->write_fields(format::closing_record_bytes(closing->seal(gcm, volumes)));
    }
    writer->finish();
    remove_older_volumes(settings, writer->volume_number(), op);
    // The readers of this run (the summary of what was made) open it with the key it was made
    // with; the front end forgets it when its work is done.
    if (key) ops::remember_key(*encryption, *key);
    // On Linux the self-extracting first volume runs as a program.
    if (options.self_extracting) platform::fs::mark_executable(writer->first_volume_name());
    if (options.skipped) *options.skipped = op.skipped;
    return ops::Outcome::Done;
  } catch (const PackFailure& e) {
    op.ui.show_message(e.what());
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::cannot_write(e.path(), e.reason()));
  } catch (const std::exception& e) {  // a volume name the journal cannot hold, no memory, CNG
    op.ui.show_message(msg::error_text(e));
  }
  if (writer) writer->abandon();
  op.abort = true;  // nothing half-made stays: the rollback removes every volume
  return ops::Outcome::Failed;
}

namespace {
// Adds the sizes of all files below `folder` to `total`; false once Abort was asked.
bool ScanDirSize(const std::string& folder, ops::Operation& op, std::uint64_t& total) {
  op.ui.set_item(format::printable(format::file_name_part(folder)));
  if (op.poll()) return false;
  std::vector<platform::fs::DirEntry> entries;
  try {
    entries = platform::fs::list_directory(folder);
  } catch (const platform::OsError&) {
    return true;  // an unreadable folder adds nothing; packing will name it
  }
  for (const auto& entry : entries) {
    if (entry.is_linked_directory) continue;
    if (!entry.is_directory)
      total += entry.size;
    else if (!ScanDirSize(format::join_path(folder, entry.name), op, total))
      return false;
  }
  return true;
}
}  // namespace

std::optional<std::uint64_t> SumSize(const Selection& selection, ops::Operation& op) {
  std::uint64_t total = 0;
  for (const auto& item : selection.items) {
    if (op.poll()) return std::nullopt;
    const std::string path = format::join_path(selection.shown_folder, std::string(format::trim(item)));
    try {
      if (platform::fs::is_directory(path)) {
        if (!ScanDirSize(path, op, total)) return std::nullopt;
      } else if (platform::fs::is_file(path)) {
        total += platform::fs::file_size(path);
      }
    } catch (const platform::OsError&) {
    }
  }
  return total;
}

}  // namespace tarvik::pack
