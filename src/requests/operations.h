// What a request does, for every front end (the windows, the console, the tests): the checks
// before an extraction, the progress maximum, the target folder, and the operation run by the
// progress dialog, which owns the journal, the caption and the rollback (ops/runner.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ops/checks.h"
#include "ops/runner.h"
#include "pack/packer.h"
#include "platform/ui.h"
#include "unpack/extract.h"

namespace tarvik::requests {

// The progress dialog as the requests see it: it shows itself with its bar at 0 of `total`,
// runs `operation` through run_operation (journal, caption, rollback) and gives the outcome.
// A run that learns its total only as it goes (packing) gives 0 and sets the maximum itself.
class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  virtual ops::Outcome run(const ops::RunRequest& request, std::uint64_t total,
                           const std::function<ops::Outcome(ops::Operation&)>& operation) = 0;
};

// The dialog without a window: the runner on the caller's Ui (the console's progress line,
// tests).
class DirectDialog final : public ProgressDialog {
 public:
  explicit DirectDialog(platform::Ui& ui) : ui_(ui) {}
  ops::Outcome run(const ops::RunRequest& request, std::uint64_t total,
                   const std::function<ops::Outcome(ops::Operation&)>& operation) override;

 private:
  platform::Ui& ui_;
};

// Packs the selection (codes "0" and "1"). The dialog comes up at once, its caption naming the
// archive being made ("Упаковка: " and archive_file_name); inside the run SumSize of the
// selection gives the bar's maximum, then UpakAll packs. An Abort while the sizes are summed
// ends the run as any Abort: nothing has been written.
ops::Outcome pack(const pack::Selection& selection, const pack::PackOptions& options,
                  ops::OperationCode code, ProgressDialog& dialog);

// The first refusal packing would give before it starts (pack::check_options): a window says
// it before its progress dialog opens and puts the focus on the field it names.
std::optional<pack::OptionFault> pack_refusal(const pack::Selection& selection,
                                              const pack::PackOptions& options);

// The file name of the archive a packing of `selection` with `options` makes (its first
// volume: N.kzv, N.exe, N.001.kzv or N.001.exe); "" when the name field is blank.
std::string archive_file_name(const pack::Selection& selection, const pack::PackOptions& options);

// How the target folder of an extraction comes to be.
enum class Target {
  Existing,  // the archive's own folder: nothing is created
  NewFolder,  // one level beside the archive, made and journalled when missing (unpack to folder)
  AnyFolder,  // every missing level, each journalled (the console's -C)
};

// What an extraction does with an archive that fails a volume checksum (unpack/extract.h,
// SalvageReport, for what a salvage run does).
enum class Salvage {
  Offer,   // asks "Извлечь уцелевшие файлы?" after the checksum message (the windows)
  Hint,    // asks nothing and names the console's --salvage
  Always,  // a salvage run from the start: no checksum stops it (the console's --salvage)
};

// The one place where an extraction meets a damaged archive: volume 001's checksum failed
// before the run, or a later volume's checksum or a missing volume ended it (the message has
// been shown, and nothing the run wrote is left).
// First, when recovery data lie beside the archive: `Offer` asks "Восстановить архив?"
// (requests/recovery.h, offer_repair) and, once it is repaired, gives what `again` (the same
// extraction, with no second offer) gives; `Hint` names the console's repair.
// Then, for a failed checksum: `Offer` asks msg::kSalvageQuestion through ui.confirm and on
// "Да" gives what `salvage` (the same extraction as a salvage run) gives; `Hint` says how the
// console salvages. Otherwise EndProgram, nothing written.
struct Damage {
  std::string archive;
  Salvage how = Salvage::Offer;
  bool checksum_failed = true;  // else a volume is missing (or another fault ended the run)
  bool may_repair = true;       // false on the run after a repair
  std::string program_folder;   // where the repair's journal lives
};
ops::Outcome when_archive_damaged(const Damage& damage, ProgressDialog& dialog, platform::Ui& ui,
                                  const std::function<ops::Outcome()>& salvage,
                                  const std::function<ops::Outcome()>& again);

struct UnpackJob {
  std::string archive;        // volume 001, full path
  std::string target_folder;  // entries are written below it
  Target target = Target::Existing;
  ops::OperationCode code = ops::OperationCode::UnpackFromWindow;
  std::string program_folder;  // where the journal lives
  unsigned threads = 0;        // inflate workers; 0: the machine's cores
  // An entry that meets a taken name (unpack/replace_guard.h).
  ops::ReplacePolicy replace = ops::ReplacePolicy::Ask;
  // When given, receives the targets of the file entries left out to keep what was there.
  std::vector<std::string>* skipped = nullptr;
  Salvage salvage = Salvage::Offer;
  // When given, receives the first line of the words a salvage run ended with ("" none).
  std::string* salvage_words = nullptr;
  bool may_repair = true;  // a damaged archive with recovery data may be repaired first
};

// The whole archive: first the checks (volume 001's checksum, then its password: on a failure
// the message has been shown, nothing is created and the outcome is EndProgram), then under
// the dialog with the archive's size as the maximum: the target folder, then Raspakovka. An
// abort removes the folder made for it too. A failed checksum, of volume 001 or of a later
// one, goes to when_archive_damaged. A salvage run (Salvage::Always, or the offer taken)
// checks the password alone and ends with its words through `ui` (msg::salvage_words; the
// files it extracted stay even when it fails).

ops::Outcome unpack(const UnpackJob& job, ProgressDialog& dialog, platform::Ui& ui);

// The browser's "Извлечь": the entries of the rows chosen at one level.
struct ChosenJob {
  std::string archive;        // volume 001, full path
  std::string target_folder;  // the archive's folder: entries are written below it
  std::string browse_level;   // "" at the top, else "\A" or "\A\B"
  std::vector<std::string> chosen_entries;  // ChosenEntry of each row, in list order
  std::string program_folder;               // where the journal lives
  bool password_checked = false;            // the browser asked it when it opened the archive
  ops::ReplacePolicy replace =
      ops::ReplacePolicy::Ask;  // "... для всех" holds for the later rows too
  bool say_done = true;       // "Извлечение выполнено!" at the end (not when opening a file)
  Salvage salvage = Salvage::Offer;  // a salvage run extracts the rows' intact entries
  bool may_repair = true;            // as UnpackJob's
  // Set when every row was extracted: the words of extraction_done() after the fixed text.
  std::string* done_words = nullptr;
};

// One run per chosen entry, each as the first: volume 001's checksum and password (a failure
// shows its message and ends everything with EndProgram; the password is asked once per row
// unless `password_checked`), then Raspakovka2 under the dialog with code "5" (the archive's size as
// the maximum; journalled, Abort ignored). A row that fails has shown its message and is
// rolled back (a row that only refused unsafe entries keeps the rest), and the next row is run; a missing volume or a wrong version text ends with EndProgram.
// "Извлечение выполнено!" is shown when every row was extracted (and `say_done`), with where
// and how many on the next line (extraction_done). No chosen
// entry at all: "Не выбран архив для распаковки!" and Failed.
ops::Outcome extract_chosen(const ChosenJob& job, ProgressDialog& dialog, platform::Ui& ui);

// What a self-extracting archive reads from its command line, every other argument ignored:
// "/d=FOLDER" unpacks into FOLDER (made when missing; relative to the executable's folder)
// instead of the executable's folder; "/s" runs quietly: no window, no message, no question
// (a password cannot be given then, and files already there are kept), the exit status only.
// Letter case does not matter.
struct SelfExtractSwitches {
  std::string target_folder;
  bool quiet = false;
};
SelfExtractSwitches self_extract_switches(const std::vector<std::string>& args,
                                          const std::string& exe);

// The self-extracting start of the executable `exe` (it ends in a volume tail): the target
// folder asked (ask_target_folder, the executable's folder or /d='s proposed; not when quiet;
// a cancel gives Aborted with nothing done), the password ("Введите пароль"), the checksum of
// the executable, then under the dialog (code "6", the executable's size as the maximum)
// Raspakovka_exe into that folder (made when missing), later volumes beside the executable;
// a file already there is asked about. A refused password or a failed checksum
// shows its message and gives EndProgram without extracting anything. The journal lives in
// `program_folder`. A run that is done ends with one message naming the folder it filled
// ("Распаковано 40 файлов в <folder>", with ", 3 пропущено" when files were kept).
ops::Outcome self_extracting_start(const std::string& exe, const std::string& program_folder,
                                   ProgressDialog& dialog, platform::Ui& ui,
                                   const SelfExtractSwitches& switches = {});

// When `own_executable` carries an archive, its run: self_extracting_start, or for one whose
// end was cut off or changed its message and Failed. nullopt for a plain program.
std::optional<ops::Outcome> run_if_self_extracting(const std::string& own_executable,
                                                   const std::string& program_folder,
                                                   ProgressDialog& dialog, platform::Ui& ui,
                                                   const std::vector<std::string>& args = {});

// What every start of a program does first: the journals of runs that are gone are rolled
// back, each told in one sentence. Never throws.
void recover_first(const std::string& program_folder, platform::Ui& ui);

// Every check of an archive: volume 001's checksum and password, then each volume and entry
// (nothing is written). Failed when anything is wrong; the messages have been shown.
ops::Outcome test(const std::string& archive, platform::Ui& ui);

// The windows' "Проверить архив": the same checks, the entries' under the progress dialog
// (caption "Проверка: ", the archive's size as the maximum, Abort ends it); nothing is written.
ops::Outcome test(const std::string& archive, const std::string& program_folder,
                  ProgressDialog& dialog, platform::Ui& ui);

// Whether `path` opens as an archive: a .kzv by its name, or another program's archive (zip, 7z,
// rar, tar...) by its first bytes (never by its name). Never throws.
bool opens_as_archive(const std::string& path);

// Volume 001's password before a listing; false when refused (the message has been shown).
bool listing_allowed(const std::string& archive, platform::Ui& ui);

// What guards the archive (ops/checks.h), in the words `list` and `test` say it; nullopt when
// its header cannot be read.
std::optional<ops::Protection> protection_of(const std::string& first_volume);
std::string_view protection_words(ops::Protection protection);
bool data_encrypted(ops::Protection protection);

// The end of a piece of work of a front end (a command, an operation of a window, a closed
// browser): every key accepted for it is wiped and forgotten.
void forget_keys();

// The console's "extract": the entries named at one level of an archive, as one run under the
// dialog (code "5", journalled, abortable): a failure or Abort takes back what the earlier
// entries wrote too, and the target's missing levels are made by the run. First the checks
// of volume 001 and the level's listing; a name that is no entry of the level is named and
// nothing is written. "Извлечение выполнено!" when all were extracted.
struct NamedJob {
  std::string archive;                // volume 001, full path
  std::string target_folder;          // entries are written below it
  std::string level;                  // "" at the top, else "\A" or "\A\B"
  std::vector<std::string> names;     // file or folder names at that level
  std::string program_folder;         // where the journal lives
  ops::ReplacePolicy replace = ops::ReplacePolicy::Ask;
  std::vector<std::string>* skipped = nullptr;  // as UnpackJob's
};
ops::Outcome extract_named(const NamedJob& job, ProgressDialog& dialog, platform::Ui& ui);

// What an archive holds, for the word at the end of a run: its file entries and the bytes of
// its volumes (a self-extracting first volume with its stub). Read from its records, data
// seeked over; nullopt when the archive cannot be walked. Never throws; shows nothing.
struct ArchiveSummary {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
std::optional<ArchiveSummary> summarize(const std::string& first_volume);

// The word at the end of an extraction of an archive of `files` file entries into `folder` that
// left `skipped` of them out: "Распаковано 37 файлов в <folder>, 3 пропущено".
std::string unpacked_words(std::uint64_t files, std::uint64_t skipped, std::string_view folder);
// The word at the end of a pack of `options` into `folder` that left `skipped` files out: "Создан
// архив a.kzv: 12 файлов, 3,4 МБ" (", 2 пропущено"), counted from the archive made.
std::string packed_words(std::string_view folder, const pack::PackOptions& options, std::size_t skipped);
// "Извлечение выполнено!" and, on the next line, unpacked_words of the files an extraction of
// chosen entries wrote and kept out.
std::string extraction_done(std::string_view words);

// The exit status of a program for the outcome of its run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // EndProgram too
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAborted = 3;
int exit_status(ops::Outcome outcome);

}  // namespace tarvik::requests
