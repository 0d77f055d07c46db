#include "requests/operations.h"

#include <algorithm>

#include "browse/listing.h"
#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/zip.h"
#include "ops/archive_keys.h"
#include "ops/checks.h"
#include "ops/journal.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "requests/recovery.h"
#include "requests/request_line.h"
#include "unpack/foreign.h"
#include "unpack/walk.h"

namespace tarvik::requests {

namespace {
std::uint64_t size_or_zero(const std::string& path) {
  try {
    return platform::fs::file_size(path);
  } catch (const platform::OsError&) {
    return 0;
  }
}

// Makes the target folder as `target` says; false (the message shown) when it cannot be made.
bool make_target(const UnpackJob& job, ops::Operation& op) {
  if (job.target == Target::Existing || platform::fs::is_directory(job.target_folder)) return true;
  try {
    if (job.target == Target::NewFolder) {
      // Journalled before it exists, withdrawn when it could not be made.
      const std::uint64_t mark = op.journal ? op.journal->mark() : 0;
      if (op.journal) op.journal->add_folder(job.target_folder);
      try {
        platform::fs::create_directory(job.target_folder);
      } catch (...) {
        if (op.journal) op.journal->retract(mark);
        throw;
      }
    } else {
      unpack::CreateAllDir(format::join_path(job.target_folder, ""), op.journal);
    }
    return true;
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::cannot_write(e.path(), e.reason()));
  } catch (const std::exception& e) {
    op.ui.show_message(msg::cannot_write(job.target_folder, msg::error_reason(e)));
  }
  return false;
}
}  // namespace

ops::Outcome DirectDialog::run(const ops::RunRequest& request, std::uint64_t total,
                               const std::function<ops::Outcome(ops::Operation&)>& operation) {
  ui_.set_progress(0);
  ui_.set_progress_max(total);
  return ops::run_operation(request, ui_, operation);
}

std::string archive_file_name(const pack::Selection& selection, const pack::PackOptions& options) {
  if (format::trim(options.archive_name).empty()) return {};
  return std::string(format::file_name_part(pack::archive_file(selection.shown_folder, options)));
}

ops::Outcome pack(const pack::Selection& selection, const pack::PackOptions& options,
                  ops::OperationCode code, ProgressDialog& dialog) {
  return dialog.run({code, options.program_folder, archive_file_name(selection, options)}, 0,
                    [&](ops::Operation& op) {
                      const ops::Outcome packed = pack::UpakAll(selection, options, op);
                      // Recovery data (and taking away an older NAME.kzr) are a .kzv's alone.
                      if (packed != ops::Outcome::Done || options.format == pack::ArchiveFormat::Zip)
                        return packed;
                      return recovery_after_pack(pack::archive_file(selection.shown_folder, options),
                                                 options.recovery_percent, op);
                    });
}

std::optional<pack::OptionFault> pack_refusal(const pack::Selection& selection,
                                              const pack::PackOptions& options) {
  return pack::check_options(selection, options);
}

namespace {

enum class FirstVolume { Sound, ChecksumFailed, Refused };

// The checks before an extraction (ops::check_before_extract), telling a failed checksum from
// the other refusals; the password is asked only when `password`.
FirstVolume check_first_volume(const std::string& archive, platform::Ui& ui, bool password) {
  // Another program's archive has no volume checksum; its password, when it has one.
  if (unpack::is_foreign_archive(archive))
    return !password || unpack::password_ok(archive, ui) ? FirstVolume::Sound : FirstVolume::Refused;
  if (!ops::archive_file_ok(archive, ui)) return FirstVolume::Refused;
  const auto matches = ops::stored_checksum_matches(archive, ui);
  if (!matches) return FirstVolume::Refused;
  if (!*matches) {
    ui.show_message(msg::kChecksumError);
    return FirstVolume::ChecksumFailed;
  }
  if (password && !ops::password_ok(archive, ui)) return FirstVolume::Refused;
  return FirstVolume::Sound;
}

// The words a salvage run of `archive` ends with; "" when it did not reach its end (it was
// rolled back, or aborted).
std::string salvage_words(const std::string& archive, const unpack::SalvageReport& report) {
  if (!report.finished) return {};
  if (report.nothing_authentic) return msg::salvage_refused_hidden(archive, report.rest_unreadable);
  return msg::salvage_words(report.extracted, report.files, report.damaged, report.rest_unreadable);
}

}  // namespace

ops::Outcome when_archive_damaged(const Damage& damage, ProgressDialog& dialog, platform::Ui& ui,
                                  const std::function<ops::Outcome()>& salvage,
                                  const std::function<ops::Outcome()>& again) {
  if (damage.may_repair && has_recovery_data(damage.archive)) {
    if (damage.how == Salvage::Hint) ui.show_message(msg::repair_hint(damage.archive));
    if (damage.how == Salvage::Offer &&
        offer_repair(damage.archive, "", damage.program_folder, dialog, ui))
      return again();
  }
  if (!damage.checksum_failed) return ops::Outcome::EndProgram;
  if (damage.how == Salvage::Hint) ui.show_message(msg::salvage_hint(damage.archive));
  if (damage.how != Salvage::Offer || !ui.confirm(msg::kSalvageQuestion)) return ops::Outcome::EndProgram;
  return salvage();
}

ops::Outcome unpack(const UnpackJob& job, ProgressDialog& dialog, platform::Ui& ui) {
  const bool salvaging = job.salvage == Salvage::Always;
  const auto salvage = [&] {
    UnpackJob again = job;
    again.salvage = Salvage::Always;
    return unpack(again, dialog, ui);
  };
  const auto repaired = [&] {
    UnpackJob again = job;
    again.may_repair = false;
    return unpack(again, dialog, ui);
  };
  Damage damage{job.archive, job.salvage, true, job.may_repair, job.program_folder};
  if (salvaging) {
    if (!ops::archive_file_ok(job.archive, ui) || !unpack::password_ok(job.archive, ui))
      return ops::Outcome::EndProgram;
  } else {
    const FirstVolume check = check_first_volume(job.archive, ui, /*password=*/true);
    if (check == FirstVolume::ChecksumFailed) return when_archive_damaged(damage, dialog, ui, salvage, repaired);
    if (check == FirstVolume::Refused) return ops::Outcome::EndProgram;
  }
  unpack::SalvageReport report;
  bool checksum_failed = false;
  const ops::Outcome outcome = dialog.run(
      {job.code, job.program_folder, std::string(format::file_name_part(job.archive))},
      size_or_zero(job.archive), [&](ops::Operation& op) {
        // Any folder: made level by level by the run, which takes it back when it fails.
        const bool any = job.target == Target::AnyFolder;
        if (!any && !make_target(job, op)) {
          op.abort = true;  // a level made before the failure goes again
          return ops::Outcome::Failed;
        }
        op.replace = job.replace;
        const ops::Outcome outcome =
            unpack::Raspakovka({job.archive, job.target_folder, /*create_target=*/any,
                                job.threads, salvaging ? &report : nullptr},
                               op);
        if (job.skipped) *job.skipped = op.skipped;
        checksum_failed = op.checksum_failed;
        return outcome;
      });
  if (!salvaging && outcome == ops::Outcome::EndProgram) {
    damage.checksum_failed = checksum_failed;
    return when_archive_damaged(damage, dialog, ui, salvage, repaired);
  }
  if (salvaging && outcome != ops::Outcome::Aborted) {
    const std::string words = salvage_words(job.archive, report);
    if (!words.empty()) ui.show_message(words);
    if (job.salvage_words) *job.salvage_words = words.substr(0, words.find('\n'));
  }
  return outcome;
}

ops::Outcome extract_chosen(const ChosenJob& job, ProgressDialog& dialog, platform::Ui& ui) {
  if (job.chosen_entries.empty()) {
    ui.show_message(msg::kNoArchiveChosen);
    return ops::Outcome::Failed;
  }
  const bool salvaging = job.salvage == Salvage::Always;
  const auto salvage = [&] {
    ChosenJob again = job;
    again.salvage = Salvage::Always;
    return extract_chosen(again, dialog, ui);
  };
  const auto repaired = [&] {
    ChosenJob again = job;
    again.may_repair = false;
    return extract_chosen(again, dialog, ui);
  };
  Damage damage{job.archive, job.salvage, true, job.may_repair, job.program_folder};
  // A salvage run asks the password once; no checksum stops it.
  if (salvaging && !(ops::archive_file_ok(job.archive, ui) &&
                     (job.password_checked || unpack::password_ok(job.archive, ui))))
    return ops::Outcome::EndProgram;
  ops::Outcome outcome = ops::Outcome::Done;
  ops::ReplacePolicy replace = job.replace;
  std::uint64_t written = 0, skipped = 0;
  unpack::SalvageReport found;  // of every row
  for (const std::string& entry : job.chosen_entries) {
    if (!salvaging) {
      const FirstVolume check = check_first_volume(job.archive, ui, !job.password_checked);
      if (check == FirstVolume::ChecksumFailed) return when_archive_damaged(damage, dialog, ui, salvage, repaired);
      if (check == FirstVolume::Refused) return ops::Outcome::EndProgram;
    }
    unpack::SalvageReport report;
    bool checksum_failed = false;
    const ops::Outcome one =
        dialog.run({ops::OperationCode::ExtractChosen, job.program_folder,
                    std::string(format::file_name_part(job.archive))},
                   size_or_zero(job.archive), [&](ops::Operation& op) {
                     op.replace = replace;
                     const ops::Outcome one = unpack::Raspakovka2(
                         {job.archive, job.target_folder, job.browse_level, entry,
                          /*abortable=*/true, salvaging ? &report : nullptr},
                         op);
                     replace = op.replace;
                     written += op.files_written;
                     skipped += op.skipped.size();
                     checksum_failed = op.checksum_failed;
                     return one;
                   });
    if (!salvaging && one == ops::Outcome::EndProgram) {
      damage.checksum_failed = checksum_failed;
      return when_archive_damaged(damage, dialog, ui, salvage, repaired);
    }
    // Abort ends the whole extraction: the row in hand is rolled back, the rest not begun.
    if (one == ops::Outcome::EndProgram || one == ops::Outcome::Aborted) return one;
    if (one != ops::Outcome::Done) outcome = ops::Outcome::Failed;
    found.files += report.files;
    found.extracted += report.extracted;
    found.damaged.insert(found.damaged.end(), report.damaged.begin(), report.damaged.end());
    if (found.rest_unreadable.empty()) found.rest_unreadable = report.rest_unreadable;
    found.nothing_authentic = found.nothing_authentic || report.nothing_authentic;
    found.finished = report.finished;
    if (salvaging && !report.finished) return one;  // rolled back: its message has been shown
  }
  if (salvaging) {
    const std::string words = salvage_words(job.archive, found);
    ui.show_message(words);
    if (job.done_words) *job.done_words = words.substr(0, words.find('\n'));
    return outcome;
  }
  if (outcome == ops::Outcome::Done) {
    const std::string words = unpacked_words(written + skipped, skipped, job.target_folder);
    if (job.done_words) *job.done_words = words;
    if (job.say_done) ui.show_message(extraction_done(words));
  }
  return outcome;
}

namespace {

// The Ui of a quiet self-extracting run: nothing shown, nothing asked (a password box is
// cancelled), a file already there kept.
class QuietUi final : public platform::SilentUi {
 public:
  std::optional<platform::ReplaceAnswer> ask_replace(const platform::ReplaceQuestion&) override {
    return platform::ReplaceAnswer::NoToAll;
  }
};

}  // namespace

SelfExtractSwitches self_extract_switches(const std::vector<std::string>& args,
                                          const std::string& exe) {
  SelfExtractSwitches switches;
  for (const std::string& arg : args) {
    const std::string_view a = format::trim(arg);
    if (a == "/s" || a == "/S") switches.quiet = true;
    if (a.size() > 3 && a[0] == '/' && (a[1] == 'd' || a[1] == 'D') && a[2] == '=') {
      std::string folder(format::trim(a.substr(3)));
      if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
        folder = folder.substr(1, folder.size() - 2);
      while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
      switches.target_folder = format::full_path(format::folder_part(exe), folder);
    }
  }
  return switches;
}

ops::Outcome self_extracting_start(const std::string& exe, const std::string& program_folder,
                                   ProgressDialog& dialog, platform::Ui& shown_ui,
                                   const SelfExtractSwitches& switches) {
  QuietUi quiet;
  DirectDialog quiet_dialog(quiet);
  platform::Ui& ui = switches.quiet ? quiet : shown_ui;
  ProgressDialog& run_dialog = switches.quiet ? quiet_dialog : dialog;
  // The folder first, its own folder (or the one of /d=) proposed: Cancel ends the run before
  // anything is read or asked.
  std::string target = switches.target_folder.empty() ? std::string(format::folder_part(exe))
                                                      : switches.target_folder;
  if (!switches.quiet) {
    const auto chosen = ui.ask_target_folder(exe, target);
    if (!chosen) return ops::Outcome::Aborted;
    target = *chosen;
  }
  if (!unpack::self_extract_password_ok(exe, ui)) return ops::Outcome::EndProgram;
  if (!ops::volume_checksum_ok(exe, ui)) return ops::Outcome::EndProgram;
  std::vector<std::string> skipped;
  const ops::Outcome outcome = run_dialog.run(
      {ops::OperationCode::SelfExtract, program_folder, std::string(format::file_name_part(exe))},
      size_or_zero(exe), [&](ops::Operation& op) {
        const ops::Outcome run = unpack::Raspakovka_exe(exe, op, target);
        skipped = op.skipped;
        return run;
      });
  if (outcome == ops::Outcome::Done) {
    // Nothing else is shown of a self-extracting run: the user learns where the files went.
    const auto summary = summarize(exe);
    ui.show_message(unpacked_words(summary ? summary->files : 0, skipped.size(), target));
  }
  return outcome;
}

std::optional<ops::Outcome> run_if_self_extracting(const std::string& own_executable,
                                                   const std::string& program_folder,
                                                   ProgressDialog& dialog, platform::Ui& ui,
                                                   const std::vector<std::string>& args) {
  const SelfExtractSwitches switches = self_extract_switches(args, own_executable);
  if (unpack::ends_in_volume_tail(own_executable))
    return self_extracting_start(own_executable, program_folder, dialog, ui, switches);
  if (!unpack::carries_damaged_archive(own_executable)) return std::nullopt;
  if (switches.quiet) return ops::Outcome::Failed;
  // A self-extracting archive whose end was cut off or changed says what is wrong instead of
  // acting as the plain program.
  ui.show_message(msg::damaged_archive(own_executable, msg::kSelfExtractingTailMissing));
  return ops::Outcome::Failed;
}

void recover_first(const std::string& program_folder, platform::Ui& ui) {
  ops::recover_at_start(program_folder, ui);
}

ops::Outcome test(const std::string& archive, platform::Ui& ui) {
  if (!unpack::check_before_extract(archive, ui)) return ops::Outcome::Failed;
  ops::Operation op{ui};
  return unpack::test_archive(archive, op);
}

ops::Outcome test(const std::string& archive, const std::string& program_folder,
                  ProgressDialog& dialog, platform::Ui& ui) {
  if (!unpack::check_before_extract(archive, ui)) return ops::Outcome::Failed;
  return dialog.run({ops::OperationCode::TestFromWindow, program_folder,
                     std::string(format::file_name_part(archive))},
                    size_or_zero(archive),
                    [&](ops::Operation& op) { return unpack::test_archive(archive, op); });
}

bool opens_as_archive(const std::string& path) {
  return is_archive_item(path) || unpack::is_foreign_archive(path);
}

bool listing_allowed(const std::string& archive, platform::Ui& ui) {
  return unpack::password_ok(archive, ui);
}

std::optional<ops::Protection> protection_of(const std::string& first_volume) {
  return ops::archive_protection(first_volume);
}

std::string_view protection_words(ops::Protection protection) {
  switch (protection) {
    case ops::Protection::None:
      return msg::kProtectionNone;
    case ops::Protection::Password:
      return msg::kProtectionPassword;
    case ops::Protection::EncryptedData:
      return msg::kProtectionEncryptedData;
    case ops::Protection::EncryptedWhole:
      return msg::kProtectionEncryptedWhole;
    case ops::Protection::EncryptedNames:
      return msg::kProtectionEncryptedNames;
  }
  return msg::kProtectionNone;
}

void forget_keys() {
  tarvik::ops::forget_keys();
  unpack::forget_foreign_passwords();
}

bool data_encrypted(ops::Protection protection) {
  return protection == ops::Protection::EncryptedData ||
         protection == ops::Protection::EncryptedWhole ||
         protection == ops::Protection::EncryptedNames;
}

ops::Outcome extract_named(const NamedJob& job, ProgressDialog& dialog, platform::Ui& ui) {
  if (!unpack::check_before_extract(job.archive, ui)) return ops::Outcome::Failed;
  const browse::Listing listing = browse::list_level(job.archive, job.level, ui);
  if (listing.outcome != ops::Outcome::Done) return listing.outcome;
  std::vector<std::string> chosen;
  for (const std::string& name : job.names) {
    const auto row = std::find_if(listing.rows.begin(), listing.rows.end(),
                                  [&](const browse::Row& r) { return r.name == name; });
    if (row == listing.rows.end()) {
      ui.show_message(msg::no_such_entry(name, job.level.empty() ? "\\" : job.level, job.archive));
      return ops::Outcome::Failed;
    }
    chosen.push_back(browse::chosen_entry(*row));
  }
  std::uint64_t written = 0, skipped = 0;
  const ops::Outcome outcome = dialog.run(
      {ops::OperationCode::ExtractChosen, job.program_folder,
       std::string(format::file_name_part(job.archive))},
      size_or_zero(job.archive), [&](ops::Operation& op) {
        op.replace = job.replace;
        ops::Outcome all = ops::Outcome::Done;
        for (const auto& entry : chosen) {
          const ops::Outcome one = unpack::Raspakovka2(
              {job.archive, job.target_folder, job.level, entry, /*abortable=*/true}, op);
          if (one != ops::Outcome::Done) all = one;
          if (op.abort) break;  // Abort or a failure: the run is rolled back
        }
        if (job.skipped) *job.skipped = op.skipped;
        written = op.files_written + op.skipped.size();
        skipped = op.skipped.size();
        return all;
      });
  if (outcome == ops::Outcome::Done)
    ui.show_message(extraction_done(unpacked_words(written, skipped, job.target_folder)));
  return outcome;
}

namespace {
class CountingVisitor final : public unpack::RecordVisitor {
 public:
  void folder(const unpack::Record&) override {}
  void file(const unpack::Record&, unpack::EntryData&) override { ++files; }
  std::uint64_t files = 0;
};
}  // namespace

namespace {
// A .zip's summary from its central directory: the entries whose names do not end in "/".
std::optional<ArchiveSummary> summarize_zip(const std::string& path) {
  platform::File file(path, platform::File::Mode::Read);
  ArchiveSummary summary{0, file.size()};
  const auto read = unpack::read_zip_directory(file, [&](std::string_view rest) -> std::optional<std::size_t> {
    const auto header = format::zip::read_central_name(rest);
    if (!header) return std::nullopt;
    if (!header->name.ends_with('/')) ++summary.files;
    return header->bytes;
  });
  if (!read || read->headers != read->directory.entries) return std::nullopt;
  return summary;
}
}  // namespace

std::optional<ArchiveSummary> summarize(const std::string& first_volume) {
  if (format::fold_case(format::file_name_part(first_volume)).ends_with(format::zip::kExtension)) {
    try {
      return summarize_zip(first_volume);
    } catch (...) {
      return std::nullopt;
    }
  }
  try {
    platform::SilentUi silent;
    unpack::WalkOptions options;
    options.first_volume = first_volume;
    options.self_extracting =
        unpack::ends_in_volume_tail(first_volume) && !platform::fs::is_directory(first_volume) &&
        format::fold_case(format::file_name_part(first_volume)).ends_with(".exe");
    options.later_checksums = unpack::LaterChecksums::Skip;
    CountingVisitor visitor;
    if (unpack::walk_archive(options, visitor, silent) != ops::Outcome::Done) return std::nullopt;
    ArchiveSummary summary{visitor.files, size_or_zero(first_volume)};
    const std::string folder(format::folder_part(first_volume));
    std::string volume(format::file_name_part(first_volume));
    for (int number = 2; number <= 999; ++number) {
      volume = format::next_volume_file_name(volume, number);
      const std::string path = format::join_path(folder, volume);
      if (!platform::fs::exists(path)) break;
      summary.bytes += size_or_zero(path);
    }
    return summary;
  } catch (...) {
    return std::nullopt;
  }
}

std::string packed_words(std::string_view folder, const pack::PackOptions& options, std::size_t skipped) {
  const std::string first = pack::archive_file(folder, options);
  const auto summary = summarize(first);
  const std::string_view name = format::file_name_part(first);
  const std::uint64_t files = summary ? summary->files : 0, bytes = summary ? summary->bytes : 0;
  return skipped ? msg::archive_made_skipping(name, files, bytes, skipped) : msg::archive_made(name, files, bytes);
}

std::string extraction_done(std::string_view words) {
  return std::string(msg::kExtractionDone) + "\n" + std::string(words);
}

std::string unpacked_words(std::uint64_t files, std::uint64_t skipped, std::string_view folder) {
  const std::uint64_t written = files > skipped ? files - skipped : 0;
  return skipped == 0 ? msg::files_unpacked(written, folder)
                      : msg::files_unpacked_skipping(written, skipped, folder);
}

int exit_status(ops::Outcome outcome) {
  switch (outcome) {
    case ops::Outcome::Done:
      return kExitOk;
    case ops::Outcome::Aborted:
      return kExitAborted;
    default:
      return kExitFailed;
  }
}

}  // namespace tarvik::requests
