// What every long operation shares: the Ui it talks through, the rollback journal it appends
// to, the abort flag, and the outcome it returns (operations never throw across this seam).
#pragma once

#include <string>
#include <vector>

#include "platform/ui.h"

namespace tarvik::ops {

class RollbackJournal;

enum class Outcome {
  Done,        // ran to its end
  Failed,      // stopped with a message; what it wrote is rolled back like an abort
  Aborted,     // the user asked for Abort; rolled back
  EndProgram,  // a failed check that ends the program (the main window closes)
};

// The one-character codes of the progress dialog.
enum class OperationCode : char {
  PackFromWindow = '0',
  PackRequest = '1',
  UnpackToFolderRequest = '2',
  UnpackHereRequest = '3',
  UnpackFromWindow = '4',
  ExtractChosen = '5',
  SelfExtract = '6',
  TestFromWindow = '7',  // writes nothing; its caption is "Проверка: "
  Repair = '8',          // rebuilds damaged volumes from the recovery data
  Protect = '9',         // makes the recovery data of an archive there already
};

// What an extraction does when an entry meets a name that is taken: ask (Ui::ask_replace),
// replace, or keep what is there and skip the entry.
enum class ReplacePolicy { Ask, Replace, Skip };

struct Operation {
  Operation(platform::Ui& ui_, RollbackJournal* journal_ = nullptr) : ui(ui_), journal(journal_) {}

  platform::Ui& ui;
  RollbackJournal* journal = nullptr;  // none for the browser's extraction
  bool abort = false;                  // AbortFlag
  // Set by the request; "Да для всех" and "Нет для всех" change it for the rest of the run.
  ReplacePolicy replace = ReplacePolicy::Ask;
  // The targets of the file entries an extraction left out, keeping what was there (Windows
  // path text, in archive order).
  std::vector<std::string> skipped;
  // The file entries an extraction of chosen entries wrote (for the words at its end).
  std::uint64_t files_written = 0;
  // An extraction ended at a later volume whose checksum fails (its message shown).
  bool checksum_failed = false;
  // Packing: files that cannot be read are left out without asking ("Пропустить все", the
  // console's --skip-unreadable); each is added to `skipped`.
  bool skip_unreadable = false;

  // Lets the Ui serve pending work; true once Abort was asked (it stays asked).
  bool poll() {
    if (ui.pump()) abort = true;
    return abort;
  }
};

}  // namespace tarvik::ops
