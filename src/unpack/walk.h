// The one walk over an archive that every reader shares: volume 001's header, then each record
// in turn, following later volumes. The readers (whole extraction, chosen entries, the
// listing, the self-extracting run, the test) are visitors of this walk; it reads every field,
// hands each record to the visitor, and moves over whatever data the visitor left unread.
//
// Two levels of failure: an entry that is bad while the records around it still hold (damaged
// data, a path outside the source folder) is reported and, when the visitor wishes, the walk
// goes on; anything else ends the walk with its message and outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/layout.h"
#include "format/messages.h"
#include "format/records.h"
#include "ops/operation.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "unpack/volume_chain.h"

namespace tarvik::unpack {

// A record in hand.
struct Record {
  char tag = 0;                  // "F" file; anything else but "E" is a folder
  std::string path;              // as stored, UTF-8
  std::string relative;          // the path below the source folder, UTF-8, begins with "\"
  std::uint32_t attributes = 0;  // masked word
  format::FileFields file;       // file records only
  // A foreign archive's date of the file, to the second (the time text drops the seconds).
  std::optional<platform::fs::LocalTime> exact_time;
  bool is_file() const { return tag == format::kFileTag; }
};

// The user asked for Abort; the walk unwinds and ends with Outcome::Aborted.
struct AbortRequested : platform::Error {
  AbortRequested() : platform::Error(std::string(msg::kOperationAborted)) {}
};

// A write into the target failed for a reason that is no OS error (such as a journal entry
// that cannot be formed). `path` names the file.
struct WriteFailure : platform::Error {
  WriteFailure(std::string file, std::string why)
      : platform::Error(msg::cannot_write(file, why)),
        path(std::move(file)),
        reason(std::move(why)) {}
  std::string path;
  std::string reason;
};

class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  virtual void folder(const Record& record) = 0;
  // May read the data or leave them; the walk moves over what is left.
  virtual void file(const Record& record, EntryData& data) = 0;
  // An entry of a foreign archive that is never written (a link, a special file), with the
  // words naming it. Those that write or test refuse it as an unsafe entry.
  virtual void not_extracted(const Record& /*record*/, const std::string& /*words*/) {}
  // After an entry was reported damaged: true to go on with the next record.
  virtual bool go_on_after_damage() const { return false; }
  // After each record (progress, pending work): how far into the archive's bytes the reading is.
  virtual void after_record(std::uint64_t /*archive_position*/) {}
  // Asked after each record: true ends the walk there, as at the end of the records.
  virtual bool enough() const { return false; }
  // After the last record: work still under way is finished (and may report damage).
  virtual void end_of_records() {}
  // True when the visitor met something that makes the run fail although it went on.
  virtual bool failed() const { return false; }

  // Salvage. An entry whose data are damaged (`words`: its message, naming it): true when the
  // visitor takes note of it itself; nothing is shown then and the walk goes on with the next
  // record. False: shown, and the walk goes on only when go_on_after_damage().
  virtual bool take_damaged(const std::string& /*entry*/, const std::string& /*words*/) {
    return false;
  }
  // The archive cannot be read on from here: a record that cannot be parsed, data that run
  // past the last volume, a volume missing or damaged, the closing record not authentic.
  // `entry` is the stored path of the record in hand ("" between records), `words` the
  // message naming the place and the reason. `nothing_read`: no record could be read at all
  // from the sealed stream of an archive whose names are hidden. True when the visitor takes
  // note of it: nothing is shown, end_of_records() follows and the walk ends as at the end of
  // the records. False: the walk fails as always.
  virtual bool take_unreadable_rest(const std::string& /*entry*/, const std::string& /*words*/,
                                    bool /*nothing_read*/) {
    return false;
  }
  // A later volume's checksum failed and ended the walk (its message has been shown).
  virtual void volume_checksum_failed() {}
};

struct WalkOptions {
  std::string first_volume;
  bool self_extracting = false;
  // The message for a volume number other than "001"; none: not compared (the listing).
  std::optional<std::string_view> not_first_message;
  LaterChecksums later_checksums = LaterChecksums::Verify;
  bool show_progress = false;
  std::string_view caption = msg::kUnpackingCaption;  // of the progress, before a volume's name
};

// Walks the archive. Messages go through `ui`. Outcomes: Done; Failed (a message was shown, or
// the visitor failed); Aborted (AbortRequested); EndProgram (wrong version text, a missing
// later volume, a damaged later volume).
ops::Outcome walk_archive(const WalkOptions& options, RecordVisitor& visitor, platform::Ui& ui);

}  // namespace tarvik::unpack
