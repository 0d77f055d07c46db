// Recovery data for every front end: making it for an archive (with a pack, or later), the
// state of an archive that has it, the repair, and the offer of a repair when a check fails.
#pragma once

#include <optional>
#include <string>

#include "requests/operations.h"

namespace tarvik::requests {

// The amounts the windows offer, in per cent of the archive's bytes (0: none).
inline constexpr int kRecoveryChoices[] = {0, 5, 10, 20};
// The console's -r: a whole number from 1 to 50.
std::optional<int> recovery_percent(std::string_view text);

// The archive a path names for repair: a recovery file NAME.kzr names the volume 001 its
// directory recorded, in its own folder; any other path is the archive itself.
std::string archive_for_repair(const std::string& path);

// The browser's status words of an archive: what guards it, and "есть данные для
// восстановления" when NAME.kzr lies beside it.
std::string archive_status_words(const std::string& first_volume);

// NAME.kzr beside the archive whose volume 001 is `first_volume`, and whether it is there.
std::string recovery_file_of(const std::string& first_volume);
bool has_recovery_data(const std::string& first_volume);

// The end of a pack that made `first_volume`, in its run: recovery data of `percent` when it is
// not 0; otherwise a NAME.kzr left beside from an older archive of that name is taken away (it
// would not fit the new one). Journalled like the pack.
ops::Outcome recovery_after_pack(const std::string& first_volume, int percent, ops::Operation& op);

// Recovery data for an archive that is there already: it must be an archive with every volume's
// checksum sound (a damaged one would be protected as it is); then under the dialog (code "9",
// the archive's bytes as the maximum). `made`, when given, receives the words at the end.
ops::Outcome protect(const std::string& archive, int percent, const std::string& program_folder,
                     ProgressDialog& dialog, platform::Ui& ui, std::string* made = nullptr);

// The repair under the dialog (code "8"): volumes rebuilt and checked, the damaged ones kept as
// "<volume>.bad"; `words`, when given, receives what was repaired.
ops::Outcome repair(const std::string& archive, const std::string& program_folder,
                    ProgressDialog& dialog, std::string* words = nullptr);

// What the recovery data say of the archive: nullopt when it has none. Reads everything once;
// its own failures (a recovery file that cannot be read) come back as words too.
struct RecoveryState {
  bool whole = false;
  bool repairable = false;
  std::string words;
};
std::optional<RecoveryState> recovery_state(const std::string& archive, platform::Ui& ui);

// When `archive` has recovery data: asks whether to repair it (`failure`, the message of the
// check that failed, then the question) and repairs under the dialog. True when it was
// repaired (the caller checks it again and goes on); false when there is no recovery data, the
// answer was no, or the repair failed (its message shown).
bool offer_repair(const std::string& archive, std::string_view failure,
                  const std::string& program_folder, ProgressDialog& dialog, platform::Ui& ui);

}  // namespace tarvik::requests
