#include "requests/recovery.h"

#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "ops/checks.h"
#include "ops/journal.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "recovery/make.h"
#include "recovery/recovery_file.h"
#include "recovery/repair.h"
#include "recovery/volume_set.h"

namespace tarvik::requests {

namespace {

std::uint64_t archive_bytes(const std::string& first_volume) {
  try {
    std::uint64_t total = 0;
    for (const auto& path : recovery::volumes_of(first_volume)) total += platform::fs::file_size(path);
    return total;
  } catch (const platform::Error&) {
    return 0;
  }
}

}  // namespace

std::optional<int> recovery_percent(std::string_view text) {
  auto n = format::parse_decimal(text);
  if (!n || *n < 1 || *n > static_cast<std::uint64_t>(recovery::kMaxRecoveryPercent)) return std::nullopt;
  return static_cast<int>(*n);
}

std::string recovery_file_of(const std::string& first_volume) {
  return recovery::recovery_file_name(first_volume);
}

bool has_recovery_data(const std::string& first_volume) {
  return platform::fs::is_file(recovery_file_of(first_volume));
}

std::string archive_for_repair(const std::string& path) {
  if (!format::fold_case(format::file_name_part(path)).ends_with(".kzr") || !platform::fs::is_file(path))
    return path;
  try {
    platform::File file(path, platform::File::Mode::Read);
    const auto read = recovery::read_directory(file);
    if (!read) return path;
    const std::string& name = read->directory.first_volume_name;
    // A bare file name only: the directory decides no folder.
    if (name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..") return path;
    return format::join_path(format::folder_part(path), name);
  } catch (const platform::Error&) {
    return path;
  }
}

std::string archive_status_words(const std::string& first_volume) {
  const auto protection = protection_of(first_volume);
  std::string words = protection ? std::string(protection_words(*protection)) : "";
  if (has_recovery_data(first_volume))
    words += (words.empty() ? "" : "; ") + std::string(msg::kRecoveryPresent);
  return words;
}

ops::Outcome recovery_after_pack(const std::string& first_volume, int percent, ops::Operation& op) {
  if (percent > 0) return recovery::make_recovery_data(first_volume, percent, op);
  const std::string stale = recovery_file_of(first_volume);
  if (!op.journal || !platform::fs::is_file(stale)) return ops::Outcome::Done;
  try {
    ops::remove_aside(*op.journal, stale);
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::cannot_write(e.path(), e.reason()));
    op.abort = true;
    return ops::Outcome::Failed;
  }
  return ops::Outcome::Done;
}

ops::Outcome protect(const std::string& archive, int percent, const std::string& program_folder,
                     ProgressDialog& dialog, platform::Ui& ui, std::string* made) {
  if (!ops::archive_file_ok(archive, ui)) return ops::Outcome::Failed;
  try {
    for (const auto& volume : recovery::volumes_of(archive)) {
      if (!ops::volume_checksum_ok(volume, ui)) return ops::Outcome::Failed;
    }
  } catch (const platform::Error& e) {
    ui.show_message(e.what());
    return ops::Outcome::Failed;
  }
  const std::string target = recovery_file_of(archive);
  const ops::Outcome outcome =
      dialog.run({ops::OperationCode::Protect, program_folder, std::string(format::file_name_part(target))},
                 archive_bytes(archive), [&](ops::Operation& op) {
                   return recovery::make_recovery_data(archive, percent, op);
                 });
  if (outcome == ops::Outcome::Done && made) *made = msg::recovery_made(target, percent);
  return outcome;
}

ops::Outcome repair(const std::string& archive, const std::string& program_folder,
                    ProgressDialog& dialog, std::string* words) {
  return dialog.run({ops::OperationCode::Repair, program_folder, std::string(format::file_name_part(archive))},
                    archive_bytes(archive), [&](ops::Operation& op) {
                      return recovery::repair(archive, op, words);
                    });
}

std::optional<RecoveryState> recovery_state(const std::string& archive, platform::Ui& ui) {
  if (!has_recovery_data(archive)) return std::nullopt;
  ops::Operation op{ui};
  RecoveryState state;
  try {
    const auto ex = recovery::examine(archive, op);
    state.whole = ex.health == recovery::Health::Whole;
    state.repairable = ex.health == recovery::Health::Repairable;
    state.words = recovery::examination_words(ex);
  } catch (const recovery::AbortedWork&) {
    state.words = std::string(msg::kTestStopped);
  } catch (const platform::OsError& e) {
    state.words = msg::cannot_read(e.path(), e.reason());
  } catch (const platform::Error& e) {
    state.words = e.what();
  }
  return state;
}

bool offer_repair(const std::string& archive, std::string_view failure,
                  const std::string& program_folder, ProgressDialog& dialog, platform::Ui& ui) {
  if (!has_recovery_data(archive)) return false;
  if (!ui.confirm(msg::repair_offer(failure, recovery_file_of(archive)))) return false;
  std::string words;
  if (repair(archive, program_folder, dialog, &words) != ops::Outcome::Done || words.empty())
    return false;
  ui.show_message(words);
  return true;
}

}  // namespace tarvik::requests
