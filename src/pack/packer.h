// The packing driver: turns the selection of the shown folder into a new archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/encryption.h"
#include "ops/operation.h"
#include "pack/level.h"

namespace tarvik::pack {

// The seam the main window's file list fills: the shown folder and its selected entries.
struct Selection {
  std::string shown_folder;        // Windows path text, no trailing "\" unless a drive root
  std::vector<std::string> items;  // names of the selected entries, in list order
};

// The kind of archive a pack makes.
enum class ArchiveFormat {
  Kzv,  // NAME.kzv: Tarvik's own, with volumes, a password, self-extraction, hidden names
  Zip,  // NAME.zip for those who have no Tarvik: deflate, Zip64, WinZip's AES-256 with -e
};

// The packing options as the main window holds them.
struct PackOptions {
  PackOptions() = default;
  PackOptions(const PackOptions&) = default;
  PackOptions& operator=(const PackOptions&) = default;
  // The passwords are wiped when the options go.
  ~PackOptions();

  std::string archive_name = "arhiv";  // Edit1
  // A .zip takes the name, the items, the level, the threads, replace_older, skip_unreadable
  // and, with `encrypt`, the password; volumes, self-extraction, hidden names, recovery data and
  // a password without encryption are refused (check_options).
  ArchiveFormat format = ArchiveFormat::Kzv;
  std::string password;                // MaskEdit1; blank for none
  // Encrypt every file's data with a key made from the password (which may then be longer
  // than 12 characters); the archive is of the encrypted kind (format/encryption.h).
  bool encrypt = false;
  // The password typed a second time, where the front end asks for it (encryption only): a
  // mistyped encryption password would lose the data for good.
  std::optional<std::string> password_repeat;
  // Encrypt the names too: everything after the header (paths, sizes, dates, attributes,
  // folder records, the source folder) is one sealed stream. Implies `encrypt`.
  bool hide_names = false;
  bool encrypted() const { return encrypt || hide_names; }
  // PBKDF2 rounds of the key: the front ends keep the default; fewer only where speed matters
  // more than the password (the fuzzers' seed archives).
  std::uint32_t key_iterations = format::kKeyIterations;
  bool multi_volume = false;           // CheckBox2
  std::string volume_size_kb;          // MaskEdit2 (text; blank when not given)
  bool self_extracting = false;        // CheckBox1
  // An archive of this name and kind already there is replaced (the console's -o), every
  // volume of it; otherwise packing refuses it.
  bool replace_older = false;
  // A file that cannot be read is left out without asking (the console's --skip-unreadable);
  // otherwise the Ui is asked (Ui::ask_unreadable), and where nobody can answer the run fails.
  bool skip_unreadable = false;
  // When given, receives the files left out (Windows path text, in the order met).
  std::vector<std::string>* skipped = nullptr;
  std::string program_folder;          // where "Tarvik.sfx" lies
  unsigned threads = 0;                // compressing workers; 0: the machine's cores
  int level = kDefaultLevel;           // compression level, kMinLevel to kMaxLevel (pack/level.h)
  // Per cent of the archive's bytes written beside it as recovery data (NAME.kzr); 0: none.
  int recovery_percent = 0;
};

// The file a pack of `options` in `folder` begins with: NAME.kzv, NAME.exe, NAME.001.kzv or
// NAME.001.exe, or NAME.zip.
std::string archive_file(std::string_view folder, const PackOptions& options);

// The control of the main window a refused option is set in (the focus goes there).
enum class OptionField {
  None,
  Name,
  VolumeSize,
  Password,
  PasswordRepeat,
  MultiVolume,
  SelfExtracting,
  EncryptNames,
  Recovery
};
struct OptionFault {
  OptionField field = OptionField::None;
  std::string message;
};
// The checks of the selection and the options that come before any reading or packing, in
// their order (the window's four first): the first that fails, or nothing when packing may
// start. Reads nothing but whether the archive is there already.
std::optional<OptionFault> check_options(const Selection& selection, const PackOptions& options);

// Packs the selection. After the checks it sums the selection (SumSize) and sets the progress
// maximum, under the run's dialog. Validation failures show their message and write nothing; a failure
// after the first volume exists shows its message, sets the abort flag so that the runner
// rolls everything back, and returns Failed.
ops::Outcome UpakAll(const Selection& selection, const PackOptions& options, ops::Operation& op);

// The progress maximum of a packing run: the total size in bytes of the selected files and of
// all files below the selected folders (an unreadable folder adds nothing; the packing names
// it). It runs under the progress dialog like the packing: each folder it enters is named in
// the file label and pending work is served there, so a folder of many thousands of files is
// counted under a dialog that repaints and takes Abort. nullopt once Abort was asked (the
// abort flag is set); nothing is written either way.
std::optional<std::uint64_t> SumSize(const Selection& selection, ops::Operation& op);

}  // namespace tarvik::pack
