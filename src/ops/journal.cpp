#include "ops/journal.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ui.h"

namespace tarvik::ops {

namespace {
constexpr std::string_view kAsideSuffix = ".tzb";
constexpr int kMaxNames = 1000;

std::string archive_text(const std::string& utf8) {
  auto bytes = platform::codepage::to_archive(utf8);
  if (!bytes) throw platform::Error(msg::cannot_journal_name(utf8));
  return *bytes;
}

std::string record_bytes(char tag, const std::string& path) {
  auto bytes = format::journal_record(tag, archive_text(path));
  if (!bytes) throw platform::Error(msg::cannot_journal(path));
  return *bytes;
}

// "<stem><suffix>", then "<stem>~N<suffix>".
std::string numbered(const std::string& stem, std::string_view suffix, int n) {
  return stem + (n == 0 ? "" : "~" + std::to_string(n)) + std::string(suffix);
}

void clear_read_only(const std::string& path) {
  try {
    platform::fs::set_attributes(path, platform::fs::kArchive);
  } catch (const platform::OsError&) {
  }
}

bool delete_file(const std::string& path) {
  // A read-only file cannot be deleted on Windows until its attributes are cleared.
  if (!platform::fs::is_link(path)) clear_read_only(path);
  return platform::fs::remove_file(path);
}

bool put_back(const std::string& copy, const std::string& original) {
  try {
    platform::fs::rename_replace(copy, original);
    return true;
  } catch (const platform::OsError&) {
    return false;
  }
}

// Undoes the records newest first; `step` after each. The messages of what failed.
std::vector<std::string> undo(const std::vector<format::JournalEntry>& records,
                              const std::function<void()>& step) {
  std::vector<std::string> problems;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const format::JournalEntry& record = *it;
    if (record.tag == format::kJournalFileTag) {
      if (platform::fs::name_taken(record.path) && !platform::fs::is_directory(record.path) &&
          !delete_file(record.path))
        problems.push_back(msg::cannot_remove(record.path));
    } else if (record.tag == format::kJournalReplacedTag) {
      if (platform::fs::name_taken(record.aside) && !put_back(record.aside, record.path))
        problems.push_back(msg::cannot_put_back(record.path, record.aside));
    } else if (record.tag == format::kJournalFolderTag) {
      if (platform::fs::is_directory(record.path) && !platform::fs::is_link(record.path))
        platform::fs::remove_directory(record.path);
    }
    if (step) step();
  }
  return problems;
}

std::vector<format::JournalEntry> read_records(platform::File& file) {
  std::string bytes(file.size(), '\0');
  file.seek(0);
  bytes.resize(file.read(bytes.data(), bytes.size()));
  auto records = format::parse_journal(bytes);
  for (auto& record : records) {
    record.path = platform::codepage::from_archive(record.path);
    record.aside = platform::codepage::from_archive(record.aside);
  }
  return records;
}

// The folder with its missing levels, outermost first; where one cannot be made, the rest is
// left to the journal's own error.
void create_folder_levels(const std::string& folder) {
  std::vector<std::string> missing;
  for (std::string level = folder; !level.empty() && !platform::fs::exists(level);) {
    missing.push_back(level);
    std::string parent(format::folder_part(level));
    if (parent == level) break;
    level = std::move(parent);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    try {
      platform::fs::create_directory(*level);
    } catch (const platform::OsError&) {
      return;
    }
  }
}
}  // namespace

RollbackJournal::RollbackJournal(std::string path)
    : path_(std::move(path)), file_(platform::File::create_journal(path_)), size_(file_.size()) {}

RollbackJournal RollbackJournal::create_in(const std::vector<std::string>& folders) {
  std::string tried;
  std::string reason(msg::kNoJournalFolder);
  for (const auto& folder : folders) {
    create_folder_levels(folder);
    for (int n = 0; n < kMaxNames; ++n) {
      tried = format::join_path(folder, format::journal_file_name(n));
      try {
        RollbackJournal journal;
        journal.file_ = platform::File::create_journal(tried);
        journal.path_ = tried;
        journal.size_ = journal.file_.size();
        return journal;
      } catch (const platform::OsError& e) {
        reason = e.reason();
        if (!platform::os_error_is_exists(e.code()))
          break;  // this folder cannot be written: the next
      }
    }
  }
  throw platform::Error(msg::cannot_create_journal(tried, reason));
}

RollbackJournal::~RollbackJournal() {
  if (path_.empty()) return;  // moved from
  file_.remove();
  file_ = platform::File();
}

void RollbackJournal::keep() {
  file_ = platform::File();
  path_.clear();
}

void RollbackJournal::append(const std::string& entries) {
  file_.seek(size_);
  try {
    file_.write(entries);
  } catch (...) {
    try {
      size_ = file_.size();  // what part of it reached the file
    } catch (...) {
    }
    throw;
  }
  size_ += entries.size();
}

void RollbackJournal::add_file(const std::string& path) {
  append(record_bytes(format::kJournalFileTag, path));
}

void RollbackJournal::add_folder(const std::string& path) {
  append(record_bytes(format::kJournalFolderTag, path));
}

void RollbackJournal::add_replaced(const std::string& original, const std::string& copy) {
  auto bytes = format::journal_replaced(archive_text(original), archive_text(copy));
  if (!bytes) throw platform::Error(msg::cannot_journal(original));
  append(*bytes);
  // The user's own file moves next: its record must survive even a power cut.
  file_.sync();
}

std::uint64_t RollbackJournal::mark() const { return size_; }

void RollbackJournal::retract(std::uint64_t mark) {
  file_.truncate(mark);
  size_ = mark;
}

void RollbackJournal::step_aside_from(const std::string& target) {
  if (target != path_) return;
  const std::string folder(format::folder_part(path_));
  for (int n = 0; n < kMaxNames; ++n) {
    const std::string candidate = format::join_path(folder, format::journal_file_name(n));
    if (platform::fs::name_taken(candidate)) continue;
    try {
      file_.rename(candidate);
      path_ = candidate;
      return;
    } catch (const platform::OsError& e) {
      if (!platform::os_error_is_exists(e.code())) throw;
    }
  }
  throw platform::Error(msg::cannot_write(target, msg::kNoFreeJournalName));
}

std::vector<format::JournalEntry> RollbackJournal::records() { return read_records(file_); }

std::vector<std::string> journal_folders(const std::string& program_folder) {
  std::vector<std::string> folders{program_folder};
  if (auto own = platform::fs::per_user_folder(); own && *own != program_folder)
    folders.push_back(*own);
  // A user without a home (a service account, a container, a CI job) still gets a journal.
  if (auto temp = platform::fs::private_temp_folder()) folders.push_back(*temp);
  return folders;
}

namespace {

// The innermost folder that holds everything the records name.
std::string common_folder(const std::vector<format::JournalEntry>& records) {
  std::optional<std::string> common;
  for (const auto& record : records) {
    if (record.path.empty()) continue;
    // A folder made (its record ends in "\\") was made in its parent.
    std::string_view path = record.path;
    if (path.size() > 3 && path.back() == '\\') path.remove_suffix(1);
    std::string folder(format::folder_part(path));
    if (!common) {
      common = folder;
      continue;
    }
    // Shorten the common folder until `folder` lies in it (compared as Windows compares names).
    const auto inside = [&](const std::string& outer) {
      const std::string a = format::fold_case(folder), b = format::fold_case(outer);
      return a == b || (a.starts_with(b) && (b.ends_with("\\") || a[b.size()] == '\\'));
    };
    while (!inside(*common)) {
      const std::string parent(format::folder_part(*common));
      if (parent == *common || parent.empty()) {
        common = std::string();
        break;
      }
      *common = parent;
    }
  }
  return common.value_or(std::string());
}

}  // namespace

std::vector<std::string> recover_abandoned_journals(const std::vector<std::string>& folders,
                                                    platform::Ui& ui) {
  std::vector<std::string> undone;
  for (const auto& folder : folders) {
    std::vector<platform::fs::DirEntry> entries;
    try {
      entries = platform::fs::list_directory(folder);
    } catch (const platform::OsError&) {
      continue;  // no such folder yet: nothing to recover
    }
    for (const auto& entry : entries) {
      if (entry.is_directory || !format::is_journal_file_name(entry.name)) continue;
      const std::string path = format::join_path(folder, entry.name);
      auto file = platform::File::open_abandoned_journal(path);
      if (!file) continue;
      std::vector<std::string> problems;
      std::vector<format::JournalEntry> records;
      try {
        records = read_records(*file);
        problems = undo(records, {});
      } catch (const platform::OsError& e) {
        problems.push_back(msg::cannot_read(path, e.reason()));
      }
      if (problems.empty()) {
        // Where the run was working, and what of it was undone.
        std::uint64_t files = 0, made_folders = 0, replaced = 0;
        for (const auto& record : records) {
          files += record.tag == format::kJournalFileTag;
          made_folders += record.tag == format::kJournalFolderTag;
          replaced += record.tag == format::kJournalReplacedTag;
        }
        const std::string where = common_folder(records);
        ui.show_message(msg::recovered_journal(
            path, where.empty() ? std::string() : msg::undone_changes(where, files, made_folders, replaced)));
        undone.push_back(msg::undone_status(where.empty() ? folder : where));
        file->remove();
      } else {
        for (const auto& problem : problems) ui.show_message(problem);
      }
    }
  }
  return undone;
}

WorkFile::WorkFile(RollbackJournal* journal, const std::string& stem, std::string_view suffix,
                   const std::function<bool(const std::string&)>& taken, bool own_folder,
                   platform::File::Mode mode)
    : journal_(journal) {
  for (int n = 0; n < kMaxNames; ++n) {
    std::string candidate = numbered(stem, suffix, n);
    if ((taken && taken(candidate)) || (!own_folder && platform::fs::name_taken(candidate)))
      continue;
    const std::uint64_t mark = journal_ ? journal_->mark() : 0;
    if (journal_) journal_->add_file(candidate);
    try {
      file_ = platform::File(candidate, mode);
    } catch (const platform::OsError& e) {
      if (journal_) journal_->retract(mark);
      if (platform::os_error_is_exists(e.code())) continue;  // taken a moment ago
      throw;
    }
    path_ = std::move(candidate);
    if (journal_) journal_->add_work_file(path_);
    return;
  }
  throw platform::Error(msg::cannot_write(stem, msg::kNoFreeWorkFileName));
}

std::unique_ptr<WorkFile> WorkFile::exactly(RollbackJournal* journal, const std::string& path) {
  std::unique_ptr<WorkFile> work(new WorkFile(journal));
  const std::uint64_t mark = journal ? journal->mark() : 0;
  if (journal) journal->add_file(path);
  try {
    work->file_ = platform::File(path, platform::File::Mode::CreateNew);
  } catch (const platform::OsError& e) {
    if (journal) journal->retract(mark);
    if (platform::os_error_is_exists(e.code())) return nullptr;
    throw;
  }
  work->path_ = path;
  if (journal) journal->add_work_file(path);
  return work;
}

WorkFile::~WorkFile() {
  if (path_.empty()) return;
  file_ = platform::File();
  platform::fs::remove_file(path_);
  if (journal_) journal_->drop_work_file(path_);
}

void WorkFile::release() {
  if (journal_) journal_->drop_work_file(path_);
  path_.clear();
}

std::string move_aside(RollbackJournal& journal, const std::string& target) {
  for (int n = 0; n < kMaxNames; ++n) {
    std::string copy = numbered(target, kAsideSuffix, n);
    if (platform::fs::name_taken(copy)) continue;
    // Journal first: should the move succeed and the process die, the next run puts it back.
    const std::uint64_t mark = journal.mark();
    journal.add_replaced(target, copy);
    try {
      platform::fs::rename_replace(target, copy);
    } catch (...) {
      journal.retract(mark);
      throw;
    }
    journal.drop_work_file(target);  // a copy of ours moving on: the target is an entry now
    journal.add_work_file(copy);
    return copy;
  }
  throw platform::Error(msg::cannot_write(target, msg::kNoFreeCopyName));
}

void remove_aside(RollbackJournal& journal, const std::string& target) {
  journal.add_removed_copy(move_aside(journal, target));
}

std::string keep_aside(RollbackJournal& journal, const std::string& target, std::string_view suffix) {
  for (int n = 0; n < kMaxNames; ++n) {
    std::string copy = numbered(target, suffix, n);
    if (platform::fs::name_taken(copy)) continue;
    const std::uint64_t mark = journal.mark();
    journal.add_replaced(target, copy);
    journal.add_kept_copy(copy);
    try {
      platform::fs::rename_replace(target, copy);
    } catch (...) {
      journal.retract(mark);
      throw;
    }
    return copy;
  }
  throw platform::Error(msg::cannot_write(target, msg::kNoFreeCopyName));
}

std::vector<std::string> Otkat(RollbackJournal& journal, platform::Ui& ui) {
  ui.set_caption(msg::kRollbackCaption);
  const auto records = journal.records();
  std::uint64_t left = records.size();
  ui.set_progress_max(left);
  ui.set_progress(left);
  ui.pump();
  return undo(records, [&] {
    ui.set_progress(--left);
    ui.pump();
  });
}

std::vector<std::string> drop_replaced_copies(RollbackJournal& journal) {
  // Where each replaced file's copy is now: a copy that an entry of the archive displaced was
  // moved on, and its record names the old copy as the file replaced.
  std::vector<std::pair<std::string, std::string>> copies;  // original, copy
  for (const auto& record : journal.records()) {
    if (record.tag != format::kJournalReplacedTag) continue;
    auto moved = std::find_if(copies.begin(), copies.end(),
                              [&](const auto& c) { return c.second == record.path; });
    if (moved != copies.end())
      moved->second = record.aside;
    else
      copies.emplace_back(record.path, record.aside);
  }
  std::vector<std::string> problems;
  for (const auto& [original, copy] : copies) {
    if (!platform::fs::name_taken(copy) || journal.is_kept_copy(copy)) continue;
    if (!platform::fs::name_taken(original) && !journal.is_removed_copy(copy)) {
      // The replacement never arrived: the copy is the only one, so it goes back.
      if (!put_back(copy, original)) problems.push_back(msg::cannot_put_back(original, copy));
      continue;
    }
    if (!delete_file(copy)) problems.push_back(msg::cannot_remove(copy));
    journal.drop_work_file(copy);
  }
  return problems;
}

}  // namespace tarvik::ops
