#include "unpack/entry_file.h"

#include <optional>

#include "format/messages.h"
#include "format/names.h"
#include "format/time_text.h"
#include "ops/journal.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace tarvik::unpack {

namespace {

// The careful way into place (see put_in_place).
void replace(ops::WorkFile& temp, const std::string& target, ops::RollbackJournal* journal) {
  if (journal) journalled(target, [&] { journal->step_aside_from(target); });
  // Nothing of that name: no journal either (most entries of a fresh extraction).
  const bool taken = platform::fs::name_taken(target);
  if (taken && platform::File::is_live_journal(target))
    throw WriteFailure{target, std::string(msg::kJournalOfAnotherRun)};
  std::optional<std::string> aside;
  if (journal && taken)
    aside = journalled(target, [&] { return ops::move_aside(*journal, target); });
  const std::uint64_t mark = journal ? journal->mark() : 0;
  if (journal) journalled(target, [&] { journal->add_file(target); });
  try {
    platform::fs::rename_replace(temp.path(), target);
  } catch (const platform::OsError&) {
    if (journal) journal->retract(mark);
    if (aside) {
      try {
        platform::fs::rename_replace(*aside, target);
      } catch (const platform::OsError&) {
        // The original stays under its journalled aside name.
      }
    }
    throw;
  }
}

// The quick way into place: false, with the journal as it was, when the name is taken.
bool placed_new(ops::WorkFile& temp, const std::string& target, ops::RollbackJournal* journal) {
  const std::uint64_t mark = journal ? journal->mark() : 0;
  if (journal) journalled(target, [&] { journal->add_file(target); });
  bool moved = false;
  try {
    moved = platform::fs::rename_new(temp.path(), target);
  } catch (const platform::OsError&) {
    if (journal) journal->retract(mark);
    throw;
  }
  if (!moved && journal) journal->retract(mark);
  return moved;
}

}  // namespace

void stamp(platform::File& work_file, const std::string& time_text,
           const std::optional<platform::fs::LocalTime>& exact) noexcept {
  try {
    if (exact) {
      work_file.set_last_write_time(*exact);
    } else if (const auto time = format::parse_time_text(time_text)) work_file.set_last_write_time(*time);
  } catch (...) {
    // The file keeps the time it was written.
  }
}

void put_in_place(ops::WorkFile& temp, const std::string& target, std::uint32_t attributes,
                  ops::RollbackJournal* journal, bool fresh) {
  if (!fresh || !placed_new(temp, target, journal)) replace(temp, target, journal);
  finish_in_place(temp, target, attributes);
}

void finish_in_place(ops::WorkFile& temp, const std::string& target, std::uint32_t attributes) {
  temp.release();

  attributes &= ~platform::fs::kDirectory;
  // Hidden and system together mark a journal: a file of a journal's name never gets both.
  if (format::is_journal_file_name(format::file_name_part(target)) &&
      (attributes & (platform::fs::kHidden | platform::fs::kSystem)) ==
          (platform::fs::kHidden | platform::fs::kSystem))
    attributes &= ~platform::fs::kSystem;
  // The work file was made new by this run and only written since.
  platform::fs::set_new_file_attributes(target, attributes);
}

}  // namespace tarvik::unpack
