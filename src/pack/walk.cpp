#include "pack/walk.h"

#include <map>

#include "format/entry_path.h"
#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "ops/journal.h"
#include "platform/error.h"
#include "platform/file.h"

namespace tarvik::pack {

namespace {
constexpr std::size_t kSpillMemory = 4 * 1024 * 1024;

// Only names that the program's own unpacking writes on every system go into an archive.
void check_name(const std::string& name, const std::string& path) {
  if (!format::is_safe_name(name)) throw PackFailure(msg::name_not_for_windows(path));
}
}  // namespace

SelectionWalk::SelectionWalk(const Selection& selection, const PackOptions& options,
                             ops::Operation& op, EntryWriter& writer, DeflateStream stream,
                             std::string spill_stem)
    : selection_(selection),
      op_(op),
      writer_(writer),
      deflater_(options.threads, options.level, stream),
      // Encrypted: what spills to disk is sealed too.
      buffer_(op.journal, std::move(spill_stem), kSpillMemory, options.encrypted()) {}

void SelectionWalk::run() {
  try {
    walk();
  } catch (const PackFailure& e) {
    if (write_failed_) throw;
    FoundEntry failure;
    failure.kind = FoundEntry::Kind::Failure;
    failure.path = e.what();
    pending_.push_back(std::move(failure));
  }
  while (!pending_.empty() && !finished()) write_front();
}

void SelectionWalk::walk() {
  std::map<std::string, platform::fs::DirEntry> listed;
  try {
    for (auto& entry : platform::fs::list_directory(selection_.shown_folder))
      listed[entry.name] = entry;
  } catch (const platform::OsError& e) {
    throw PackFailure(msg::cannot_read(selection_.shown_folder, e.reason()));
  }
  for (const auto& raw_item : selection_.items) {
    // Checked before trimming: "notes " must not turn into someone else's "notes".
    check_name(raw_item, format::join_path(selection_.shown_folder, raw_item));
    std::string item(format::trim(raw_item));
    std::string path = format::join_path(selection_.shown_folder, item);
    auto found = listed.find(item);
    if (found == listed.end()) {
      try {
        platform::fs::attributes(path);  // gives the system's reason
      } catch (const platform::OsError& e) {
        throw PackFailure(msg::cannot_read(path, e.reason()));
      }
      throw PackFailure(msg::cannot_read(path, std::string(msg::kNotInFolder)));
    }
    const platform::fs::DirEntry& entry = found->second;
    if (entry.is_directory) {
      // A link named as an item packs the folder it points to (links met inside a folder
      // are not followed).
      bool is_drive = item.size() > 1 && item[1] == ':';
      if (!is_drive) CreateArhivDir(selection_.shown_folder, item, item, entry.attributes);
      ScanDir(path, item);
    } else if (!is_own_file(item, path)) {
      CreateArhivFile(selection_.shown_folder, "", entry);
    }
    if (finished()) return;
  }
}

// The archive itself, its volumes, the run's work files and any live journal.
bool SelectionWalk::is_own_file(const std::string& name, const std::string& path) const {
  if (writer_.is_own_file(name, path)) return true;
  if (op_.journal && op_.journal->is_work_file(path)) return true;
  return format::is_journal_file_name(name) && platform::File::is_live_journal(path);
}

// Entries of everything below `folder` (`relative` below the shown folder): a nested folder's
// entry after its contents.
void SelectionWalk::ScanDir(const std::string& folder, const std::string& relative) {
  std::vector<platform::fs::DirEntry> entries;
  try {
    entries = platform::fs::list_directory(folder);
  } catch (const platform::OsError& e) {
    throw PackFailure(msg::cannot_read(folder, e.reason()));
  }
  for (const auto& entry : entries) {
    std::string path = format::join_path(folder, entry.name);
    if (!entry.is_directory && is_own_file(entry.name, path)) continue;
    check_name(entry.name, path);
    const std::string below = format::join_path(relative, entry.name);
    if (entry.is_directory) {
      if (entry.is_linked_directory) continue;
      ScanDir(path, below);
      if (finished()) return;
      CreateArhivDir(folder, below, entry.name, entry.attributes);
    } else {
      CreateArhivFile(folder, relative, entry);
      if (finished()) return;
    }
  }
}

void SelectionWalk::CreateArhivDir(const std::string& folder, const std::string& relative,
                                   const std::string& name, std::uint32_t attributes) {
  FoundEntry entry;
  entry.kind = FoundEntry::Kind::Folder;
  entry.path = format::join_path(folder, name);
  entry.relative = relative;
  entry.name = name;
  entry.attributes = attributes;
  writer_.found(entry);
  add(std::move(entry));
}

// True when `path` can be opened and read now (its first byte), with `size` its size then;
// otherwise the user says what to do (leave it out, try again, or end the run). throws
// PackFailure where nobody can be asked.
bool SelectionWalk::readable(const std::string& path, std::uint64_t& size) {
  for (;;) {
    std::string reason;
    try {
      platform::File probe(path, platform::File::Mode::Read);
      unsigned char first = 0;
      probe.read(&first, 1);
      // Its size as it is read (a program that held it may have changed it since the listing).
      size = probe.size();
      return true;
    } catch (const platform::OsError& e) {
      reason = e.reason();
    }
    std::optional<platform::UnreadableAnswer> answer = platform::UnreadableAnswer::Skip;
    if (!op_.skip_unreadable) answer = op_.ui.ask_unreadable(path, reason);
    if (!answer) throw PackFailure(msg::cannot_read(path, reason));
    switch (*answer) {
      case platform::UnreadableAnswer::Retry:
        continue;
      case platform::UnreadableAnswer::Cancel:
        op_.abort = true;
        return false;
      case platform::UnreadableAnswer::SkipAll:
        op_.skip_unreadable = true;
        [[fallthrough]];
      case platform::UnreadableAnswer::Skip:
        op_.skipped.push_back(path);
        op_.ui.advance(size);  // the bar's whole counted it
        return false;
    }
  }
}

// The entry's record now, its data from the workers.
void SelectionWalk::CreateArhivFile(const std::string& folder, const std::string& relative,
                                    platform::fs::DirEntry found) {
  FoundEntry entry;
  entry.kind = FoundEntry::Kind::File;
  entry.path = format::join_path(folder, found.name);
  if (!readable(entry.path, found.size)) return;
  entry.relative = format::join_path(relative, found.name);
  entry.name = found.name;
  entry.attributes = found.attributes;
  entry.size = found.size;
  writer_.found(entry);
  deflater_.submit(entry.path, entry.size);
  add(std::move(entry));
}

// Queues an entry; writes from the front while the walk is far enough ahead.
void SelectionWalk::add(FoundEntry entry) {
  pending_.push_back(std::move(entry));
  while (!finished() && (pending_.size() > kLookAhead ||
                         deflater_.queued() > deflater_.window() + deflater_.workers())) {
    try {
      write_front();
    } catch (...) {
      write_failed_ = true;  // not the walk's failure: it ends the run as it is
      throw;
    }
  }
}

void SelectionWalk::write_front() {
  FoundEntry entry = std::move(pending_.front());
  pending_.pop_front();
  if (entry.kind == FoundEntry::Kind::Failure) throw PackFailure(entry.path);
  writer_.write(entry, deflater_, buffer_);
}

}  // namespace tarvik::pack
