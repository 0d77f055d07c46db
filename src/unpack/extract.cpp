#include "unpack/extract.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "format/crc.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/password.h"
#include "format/printable.h"
#include "format/time_text.h"
#include "ops/journal.h"
#include "ops/checks.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/executable.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "unpack/entry_file.h"
#include "unpack/inflate.h"
#include "unpack/entry_check.h"
#include "unpack/pipeline.h"
#include "unpack/replace_guard.h"
#include "unpack/walk.h"

namespace tarvik::unpack {

using unpack::AbortRequested;
using unpack::EntryData;
using unpack::InflateHooks;
using unpack::journalled;
using unpack::Record;
using unpack::RecordVisitor;
using unpack::VolumeChain;
using unpack::WalkOptions;
using unpack::WriteFailure;

namespace {

constexpr char kSeparator = '\\';

// `relative` (beginning with "\") below `folder`.
std::string below(const std::string& folder, std::string_view relative) {
  return format::join_path(folder, relative.substr(1));
}

// Makes `folder` (no trailing "\") exist below the target: a level that is a file already
// (the user's own) fails the run naming it, before anything is written below it. Returns the
// levels it made, outermost first.
std::vector<std::string> require_folder(const std::string& folder, ops::RollbackJournal* journal) {
  // Up from `folder` to the first level that is a folder, one question to the system a level
  // (the levels above a folder are folders).
  std::string level = folder;
  for (;;) {
    const platform::fs::NameKind kind = platform::fs::name_kind(level);
    if (kind == platform::fs::NameKind::Folder) break;
    if (kind == platform::fs::NameKind::Link && platform::fs::is_directory(level)) break;
    if (kind == platform::fs::NameKind::File ||
        (kind == platform::fs::NameKind::Link && platform::fs::exists(level)))
      throw WriteFailure{level, std::string(msg::kFileWhereFolder)};
    const std::string_view up = format::folder_part(level);
    if (up.size() >= level.size()) {
      level.clear();
      break;
    }
    level = std::string(up);
  }
  if (level.size() == folder.size()) return {};
  return CreateAllDir(folder + kSeparator, journal, level.size());
}

// Inflates one file entry into a work file beside `target`, then puts it in place
// (unpack/entry_file.h).
void extract_file(const Record& record, EntryData& data, const std::string& target,
                  ops::RollbackJournal* journal, const InflateHooks& hooks,
                  WholeEntryScratch& scratch, platform::Ui& ui) {
  const platform::fs::NameKind there = platform::fs::name_kind(target);
  if (there == platform::fs::NameKind::Folder)
    throw WriteFailure{target, std::string(msg::kFolderWhereFile)};
  require_folder(std::string(format::folder_part(target)), journal);
  ui.set_item(format::printable(format::file_name_part(record.relative)));

  std::optional<ops::WorkFile> temp;
  journalled(target, [&] { temp.emplace(journal, target, format::kTempSuffix); });
  unpack::InflateFile(data, record.file.size, &temp->file(), hooks, scratch);
  unpack::stamp(temp->file(), record.file.time, record.exact_time);
  temp->file().close();
  unpack::put_in_place(*temp, target, record.attributes, journal,
                       there == platform::fs::NameKind::Free);
}

// The entry check (unpack/entry_check.h) as the extracting visitors and the test make it: a
// refused entry is named, makes the run fail, and the others go on.
class CheckingVisitor : public RecordVisitor {
 public:
  CheckingVisitor(ops::Operation& op, std::string target) : op_(op), target_(std::move(target)) {}
  bool failed() const override { return failed_; }
  void end_of_records() override { reached_end_ = true; }
  void not_extracted(const Record&, const std::string& words) override {
    op_.ui.show_message(words);
    failed_ = true;
  }
  void volume_checksum_failed() override { op_.checksum_failed = true; }
  // A failed walk that reached the end of the records failed only over entries refused one by
  // one: the others stay. Any other failure ends the run early, and what it did is rolled back
  // like an abort (the abort flag is set for the runner).
  ops::Outcome settle(ops::Outcome outcome) {
    if ((outcome == ops::Outcome::Failed || outcome == ops::Outcome::EndProgram) && !reached_end_ &&
        op_.journal)
      op_.abort = true;
    return outcome;
  }

 protected:
  // `relative` is the entry's path below the folder it is written to. With a target, a link
  // among the folders on the way is refused too.
  bool safe(const Record& record, std::string_view relative) {
    if (const auto refusal = check_.refusal(relative, record.is_file())) {
      op_.ui.show_message(*refusal);
      failed_ = true;
      return false;
    }
    if (target_.empty()) return true;
    const std::string link = link_on_the_way(relative);
    if (link.empty()) return true;
    op_.ui.show_message(msg::linked_entry(record.relative, link));
    failed_ = true;
    return false;
  }
  ops::Operation& op_;
  std::string target_;

 private:
  // The first link (symbolic link, junction) among the folders that `relative` passes through
  // below the target; "" when there is none. Writes never go through a link already there.
  // The levels of the last path found free of links are not asked again: entries come folder
  // by folder, and the run itself makes no links.
  std::string link_on_the_way(std::string_view relative) {
    std::string path = target_;
    std::size_t at = 1;
    for (;;) {
      const std::size_t next = relative.find(kSeparator, at);
      if (next == std::string_view::npos) break;
      path = format::join_path(path, relative.substr(at, next - at));
      const bool checked = link_free_.size() > path.size() && link_free_.starts_with(path) &&
                           link_free_[path.size()] == kSeparator;
      if (!checked && platform::fs::is_link(path)) return path;
      at = next + 1;
    }
    link_free_ = path + kSeparator;
    return "";
  }
  unpack::EntryCheck check_;
  bool failed_ = false;
  bool reached_end_ = false;
  std::string link_free_;  // every level of it (ending in "\") was found to be no link
};

// Raspakovka and Raspakovka_exe: every entry, journalled, abortable; entries are inflated on
// workers and put in place in their order (unpack/pipeline.h).
class WholeVisitor final : public CheckingVisitor {
 public:
  WholeVisitor(ops::Operation& op, std::string target, unsigned threads)
      : CheckingVisitor(op, std::move(target)),
        pipeline_(threads, op.journal,
                  [this] {
                    if (op_.poll()) throw AbortRequested{};
                  }),
        guard_(op, [this](const std::string& name) { return pipeline_.name_kind(name); }) {}
  void folder(const Record& record) override {
    if (!safe(record, record.relative)) return;
    const auto meant = guard_.redirected(below(target_, record.relative), false);
    if (!meant) return;
    // A file of the user's in the way waits for the entries in hand before it is asked about.
    if (pipeline_.name_kind(*meant) != platform::fs::NameKind::Free)
      pipeline_.before_folder(*meant);
    const auto folder = guard_.folder(record, *meant);
    if (folder && !platform::fs::is_directory(*folder)) make(*folder);
  }
  void file(const Record& record, EntryData& data) override {
    if (!safe(record, record.relative)) return;
    const auto meant = guard_.redirected(below(target_, record.relative), true);
    if (!meant) return;
    const std::string folder(format::folder_part(*meant));
    if (folder != known_folder_ && !platform::fs::is_directory(folder)) make(folder);
    known_folder_ = folder;
    const auto place = guard_.file(record, *meant, pipeline_.name_kind(*meant));
    if (!place) return;
    op_.ui.set_item(format::printable(format::file_name_part(record.relative)));
    pipeline_.add(record, data, place->target, place->there == platform::fs::NameKind::Free);
  }
  void after_record(std::uint64_t position) override {
    op_.ui.set_progress(position);
    if (op_.poll()) throw AbortRequested{};
  }
  void end_of_records() override {
    pipeline_.drain();
    CheckingVisitor::end_of_records();
  }

 private:
  // The missing levels of `folder`, made while earlier entries may still be in hand.
  void make(const std::string& folder) {
    pipeline_.before_folder(folder);
    pipeline_.folders_made(require_folder(folder, op_.journal));
  }
  std::string known_folder_;  // exists: the folder of an earlier entry
  unpack::ExtractionPipeline pipeline_;
  unpack::ReplaceGuard guard_;
};

// A whole extraction's walk. The entries still in hand are gone (their work files deleted,
// nothing more written) when it returns.
ops::Outcome walk_whole(const WalkOptions& options, ops::Operation& op, const std::string& target,
                        unsigned threads) {
  WholeVisitor visitor(op, target, threads);
  return visitor.settle(unpack::walk_archive(options, visitor, op.ui));
}

// Raspakovka2: the chosen entry, its level cut off; journalled like the whole extraction.
class ChosenVisitor final : public CheckingVisitor {
 public:
  ChosenVisitor(ops::Operation& op, const ChosenRequest& request)
      : CheckingVisitor(op, request.target_folder),
        level_(request.browse_level),
        key_(request.browse_level + kSeparator + request.chosen_entry),
        abortable_(request.abortable),
        salvage_(request.salvage),
        guard_(op, [](const std::string& name) { return platform::fs::name_kind(name); }) {
    const auto pump = [this] { serve(); };
    hooks_.before_read = pump;
    hooks_.after_block = pump;
  }
  void folder(const Record& record) override {
    if (!chosen(record) || !safe(record, below_level(record))) return;
    const auto meant = guard_.redirected(destination(record), false);
    if (!meant) return;
    const auto folder = guard_.folder(record, *meant);
    if (folder) require_folder(*folder, op_.journal);
  }
  void file(const Record& record, EntryData& data) override {
    if (!chosen(record)) return;
    if (salvage_) {
      ++salvage_->files;
      in_hand_ = record.path;
    }
    if (!safe(record, below_level(record))) return;
    const auto meant = guard_.redirected(destination(record), true);
    if (!meant) return;
    const platform::fs::NameKind there = platform::fs::name_kind(*meant);
    // The folder first: a file in the way of it is the user's to keep, and named as such.
    std::vector<std::string> made;
    if (there == platform::fs::NameKind::Free)
      made = require_folder(std::string(format::folder_part(*meant)), op_.journal);
    const auto place = guard_.file(record, *meant, there);
    if (!place) return;
    try {
      extract_file(record, data, place->target, op_.journal, hooks_, scratch_, op_.ui);
    } catch (...) {
      // A damaged entry: its work file is gone, and the levels made for it alone go too.
      if (salvage_) remove_empty(made);
      throw;
    }
    ++op_.files_written;
    if (salvage_) ++salvage_->extracted;
  }
  void after_record(std::uint64_t position) override {
    in_hand_.clear();
    op_.ui.set_progress(position);
    serve();
  }
  void end_of_records() override {
    if (salvage_) salvage_->finished = true;
    CheckingVisitor::end_of_records();
  }
  bool failed() const override {
    return CheckingVisitor::failed() ||
           (salvage_ && (!salvage_->damaged.empty() || !salvage_->rest_unreadable.empty()));
  }
  bool take_damaged(const std::string& entry, const std::string&) override {
    if (!salvage_) return false;
    salvage_->damaged.push_back(entry);
    return true;
  }
  bool take_unreadable_rest(const std::string& entry, const std::string& words,
                            bool nothing_read) override {
    if (!salvage_) return false;
    // The entry whose data were cut off is damaged; a record that could not be read at all
    // is named by the words.
    if (!entry.empty() && entry == in_hand_) salvage_->damaged.push_back(entry);
    salvage_->rest_unreadable = words;
    salvage_->nothing_authentic = nothing_read;
    return true;
  }

 private:
  // The key names the chosen entry; a folder key (ending in "\") takes everything below it.
  // Whole names only: the file row "a.txt" does not take "a.txt.bak".
  bool chosen(const Record& record) const {
    const std::string& relative = record.relative;
    if (!key_.empty() && key_.back() == kSeparator)
      return (relative + kSeparator).starts_with(key_);
    return relative == key_ || relative.starts_with(key_ + kSeparator);
  }
  std::string_view below_level(const Record& record) const {
    return std::string_view(record.relative).substr(level_.size());
  }
  std::string destination(const Record& record) const {
    return below(target_, below_level(record));
  }
  // Pending work; an Abort stops the run only when the caller asked for that.
  void serve() {
    if (op_.ui.pump() && abortable_) {
      op_.abort = true;
      throw AbortRequested{};
    }
  }
  // The levels made for an entry that then failed, innermost first, when they are empty.
  static void remove_empty(const std::vector<std::string>& levels) {
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
      platform::fs::remove_directory(*level);
  }
  std::string level_;
  std::string key_;
  bool abortable_;
  SalvageReport* salvage_;
  std::string in_hand_;  // salvage: the stored path of the file entry being extracted
  unpack::ReplaceGuard guard_;
  InflateHooks hooks_;
  WholeEntryScratch scratch_;
};

class ListingVisitor final : public RecordVisitor {
 public:
  ListingVisitor(const std::function<void(const ListedEntry&)>& each,
                 const std::function<bool()>& enough)
      : each_(each), enough_(enough) {}
  void folder(const Record& record) override {
    ListedEntry entry;
    entry.is_folder = true;
    entry.path = record.relative.substr(1);
    entry.attributes = record.attributes;
    each_(entry);
  }
  void file(const Record& record, EntryData& data) override {
    ListedEntry entry;
    entry.path = record.relative.substr(1);
    entry.date = record.file.time;
    entry.size_text = record.file.size_text;
    if (!data.plain()) entry.packed_size = record.file.packed_size;
    entry.attributes = record.attributes;
    each_(entry);
  }
  // A link or special file of a foreign archive is listed as what it is not: a file of no
  // bytes, so the listing shows every name the archive holds.
  void not_extracted(const Record& record, const std::string&) override {
    ListedEntry entry;
    entry.path = record.relative.substr(1);
    entry.date = record.file.time;
    entry.size_text.push_back('0');
    entry.attributes = record.attributes;
    each_(entry);
  }
  bool enough() const override { return enough_ && enough_(); }

 private:
  const std::function<void(const ListedEntry&)>& each_;
  const std::function<bool()>& enough_;
};

class TestVisitor final : public CheckingVisitor {
 public:
  explicit TestVisitor(ops::Operation& op) : CheckingVisitor(op, "") {
    const auto check = [this] {
      if (op_.poll()) throw AbortRequested{};
    };
    hooks_.before_read = check;
    hooks_.after_block = check;
  }
  void folder(const Record& record) override { safe(record, record.relative); }
  void file(const Record& record, EntryData& data) override {
    if (!safe(record, record.relative)) return;
    op_.ui.set_item(format::printable(format::file_name_part(record.relative)));
    unpack::InflateFile(data, record.file.size, nullptr, hooks_, scratch_);
  }
  bool go_on_after_damage() const override { return true; }
  void after_record(std::uint64_t position) override {
    op_.ui.set_progress(position);
    if (op_.poll()) throw AbortRequested{};
  }

 private:
  InflateHooks hooks_;
  WholeEntryScratch scratch_;
};

}  // namespace

std::vector<std::string> CreateAllDir(const std::string& folder, ops::RollbackJournal* journal,
                                      std::size_t existing) {
  std::vector<std::string> created;
  // The root exists: a drive ("C:\"), a share ("\\server\share\") or "\".
  std::size_t pos = 0;
  if (folder.size() >= 2 && folder[1] == ':') {
    pos = 3;
  } else if (folder.starts_with("\\\\")) {
    pos = folder.find(kSeparator, 2);
    pos = pos == std::string::npos ? folder.size() : folder.find(kSeparator, pos + 1);
    pos = pos == std::string::npos ? folder.size() : pos + 1;
  } else if (folder.starts_with(kSeparator)) {
    pos = 1;
  }
  while (pos < folder.size()) {
    std::size_t end = folder.find(kSeparator, pos);
    if (end == std::string::npos) end = folder.size();
    if (end > pos && end > existing) {
      const std::string level = folder.substr(0, end);
      if (!platform::fs::name_taken(level)) {
        const std::uint64_t mark = journal ? journal->mark() : 0;
        if (journal) journalled(level, [&] { journal->add_folder(level + kSeparator); });
        try {
          platform::fs::create_directory(level);
          created.push_back(level);
        } catch (const platform::OsError& e) {
          if (journal) journal->retract(mark);
          // Another run made it a moment ago: it is there, and it is not ours.
          if (!platform::os_error_is_exists(e.code()) || !platform::fs::is_directory(level)) throw;
        }
      }
    }
    pos = end + 1;
  }
  return created;
}

namespace {

// Makes the missing levels of `target` (journalled), noting them in `created`, innermost
// first. False when one cannot be made: the message has been shown.
bool make_target_levels(const std::string& target, ops::Operation& op, std::vector<std::string>& created) {
  if (platform::fs::is_directory(target)) return true;
  std::string level = target;
  while (!level.empty() && !platform::fs::name_taken(level)) {
    created.push_back(level);
    const std::string parent(format::folder_part(level));
    if (parent == level) break;
    level = parent;
  }
  try {
    CreateAllDir(format::join_path(target, ""), op.journal);
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::cannot_write(e.path(), e.reason()));
    op.abort = op.journal != nullptr;
    return false;
  } catch (const WriteFailure& e) {
    op.ui.show_message(e.what());
    op.abort = op.journal != nullptr;
    return false;
  }
  return true;
}

}  // namespace

ops::Outcome Raspakovka(const ExtractRequest& request, ops::Operation& op) {
  std::vector<std::string> created;  // levels of the target folder made here, innermost first
  if (request.create_target && !make_target_levels(request.target_folder, op, created))
    return ops::Outcome::Failed;
  WalkOptions options;
  options.first_volume = request.first_volume;
  options.not_first_message = msg::kNotFirstVolume;
  options.later_checksums = unpack::LaterChecksums::Verify;
  options.show_progress = true;
  // A salvage run takes every entry one after the other, as the chosen-entry run takes the
  // entries below the top level.
  const ops::Outcome outcome =
      request.salvage
          ? Raspakovka2({request.first_volume, request.target_folder, "", "", /*abortable=*/true,
                         request.salvage},
                        op)
          : walk_whole(options, op, request.target_folder, request.threads);
  // Without a journal a run that failed takes back the target folder it made, when empty.
  if (!op.journal && (outcome == ops::Outcome::Failed || outcome == ops::Outcome::EndProgram)) {
    for (const auto& level : created) platform::fs::remove_directory(level);
  }
  return outcome;
}

ops::Outcome Raspakovka2(const ChosenRequest& request, ops::Operation& op) {
  ChosenVisitor visitor(op, request);
  WalkOptions options;
  options.first_volume = request.first_volume;
  options.not_first_message = msg::kNotFirstVolume;
  // Salvage: every entry is checked on its own, so no volume checksum stops the run.
  options.later_checksums =
      request.salvage ? unpack::LaterChecksums::Skip : unpack::LaterChecksums::WhenRead;
  options.show_progress = true;
  return visitor.settle(unpack::walk_archive(options, visitor, op.ui));
}

ops::Outcome Raspakovka1(const std::string& first_volume, platform::Ui& ui,
                         const std::function<void(const ListedEntry&)>& each,
                         const std::function<bool()>& enough) {
  ListingVisitor visitor(each, enough);
  WalkOptions options;
  options.first_volume = first_volume;
  options.later_checksums = unpack::LaterChecksums::Skip;
  return unpack::walk_archive(options, visitor, ui);
}

ops::Outcome Raspakovka_exe(const std::string& exe_path, ops::Operation& op,
                            const std::string& target_folder) {
  std::vector<std::string> created;
  if (!target_folder.empty() && !make_target_levels(target_folder, op, created))
    return ops::Outcome::Failed;
  WalkOptions options;
  options.first_volume = exe_path;
  options.self_extracting = true;
  options.not_first_message = msg::kNotFirstVolumeSelfExtracting;
  options.later_checksums = unpack::LaterChecksums::Verify;
  options.show_progress = true;
  return walk_whole(options, op,
                    target_folder.empty() ? std::string(format::folder_part(exe_path)) : target_folder, 0);
}

ops::Outcome self_extract(const std::string& exe_path, ops::Operation& op) {
  if (!ops::volume_checksum_ok(exe_path, op.ui)) return ops::Outcome::EndProgram;
  return Raspakovka_exe(exe_path, op);
}

bool ends_in_volume_tail(const std::string& path) {
  try {
    platform::File file(path, platform::File::Mode::Read);
    if (file.size() < format::kSelfExtractingTailBytes) return false;
    const auto terminator =
        platform::read_from_end(file, format::kTerminatorFromEnd, format::kTerminatorWidth);
    return terminator &&
           (*terminator == format::kLastTerminator || *terminator == format::kContinuedTerminator);
  } catch (...) {
    return false;
  }
}

bool carries_damaged_archive(const std::string& path) {
  try {
    if (ends_in_volume_tail(path)) return false;
    platform::File file(path, platform::File::Mode::Read);
    const auto image_end = platform::executable_image_end(file);
    return image_end && *image_end < file.size();
  } catch (...) {
    return false;
  }
}

bool self_extract_password_ok(const std::string& path, platform::Ui& ui) {
  return ops::password_ok(path, ui, ops::self_extracting_password_texts());
}

ops::Outcome test_archive(const std::string& first_volume, ops::Operation& op) {
  TestVisitor visitor(op);
  WalkOptions options;
  options.first_volume = first_volume;
  options.not_first_message = msg::kNotFirstVolume;
  options.later_checksums = unpack::LaterChecksums::Report;
  options.show_progress = true;
  options.caption = msg::kTestingCaption;
  const ops::Outcome outcome = unpack::walk_archive(options, visitor, op.ui);
  return outcome == ops::Outcome::EndProgram ? ops::Outcome::Failed : outcome;
}

}  // namespace tarvik::unpack
