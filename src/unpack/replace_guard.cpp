#include "unpack/replace_guard.h"

#include <utility>

#include "format/messages.h"
#include "format/names.h"
#include "format/time_text.h"
#include "ops/journal.h"
#include "platform/error.h"

namespace tarvik::unpack {

namespace {

constexpr char kSeparator = '\\';
constexpr int kMostCopyNumbers = 9999;

bool below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == kSeparator;
}

bool is_file_like(platform::fs::NameKind kind, const std::string& path) {
  return kind == platform::fs::NameKind::File ||
         (kind == platform::fs::NameKind::Link && !platform::fs::is_directory(path));
}

}  // namespace

ReplaceGuard::ReplaceGuard(ops::Operation& op,
                           std::function<platform::fs::NameKind(const std::string&)> kind)
    : op_(op), kind_(std::move(kind)), fold_(platform::fs::names_ignore_case()) {}

std::string ReplaceGuard::key(const std::string& path) const {
  return fold_ ? format::fold_case(path) : path;
}

std::optional<std::string> ReplaceGuard::redirected(const std::string& target, bool is_file) {
  if (renamed_folders_.empty() && skipped_folders_.empty()) return target;
  const std::string k = key(target);
  for (const auto& skipped : skipped_folders_) {
    if (!below(k, skipped)) continue;
    if (is_file) op_.skipped.push_back(target);
    return std::nullopt;
  }
  // The latest rename that holds the path: a renamed folder inside a renamed one is named by
  // its new path.
  std::string path = target;
  for (const auto& [from, to] : renamed_folders_) {
    if (below(key(path), key(from))) path = to + path.substr(from.size());
  }
  return path;
}

void ReplaceGuard::describe_existing(platform::ReplaceQuestion& question,
                                     platform::fs::NameKind there) const {
  if (const auto earlier = written_.find(key(question.path)); earlier != written_.end()) {
    question.both_in_archive = true;
    question.existing_size = earlier->second.size;
    question.existing_time = earlier->second.time;
    return;
  }
  question.existing_is_folder =
      there == platform::fs::NameKind::Folder ||
      (there == platform::fs::NameKind::Link && platform::fs::is_directory(question.path));
  try {
    question.existing_time = format::time_text(platform::fs::last_write_time(question.path));
    if (!question.existing_is_folder)
      question.existing_size = platform::fs::file_size(question.path);
  } catch (const platform::OsError&) {
    // Shown without what could not be read.
  }
}

platform::ReplaceAnswer ReplaceGuard::decide(const platform::ReplaceQuestion& question) {
  const auto replace_or_rename = [&] {
    return question.can_replace ? platform::ReplaceAnswer::Yes : platform::ReplaceAnswer::Rename;
  };
  switch (op_.replace) {
    case ops::ReplacePolicy::Replace:
      return replace_or_rename();
    case ops::ReplacePolicy::Skip:
      return platform::ReplaceAnswer::No;
    case ops::ReplacePolicy::Ask:
      break;
  }
  const auto answer = op_.ui.ask_replace(question);
  if (!answer) throw WriteFailure{question.path, std::string(msg::kNoOneToAskReplace)};
  switch (*answer) {
    case platform::ReplaceAnswer::YesToAll:
      op_.replace = ops::ReplacePolicy::Replace;
      return replace_or_rename();
    case platform::ReplaceAnswer::Yes:
      return replace_or_rename();
    case platform::ReplaceAnswer::NoToAll:
      op_.replace = ops::ReplacePolicy::Skip;
      return platform::ReplaceAnswer::No;
    case platform::ReplaceAnswer::Cancel:
      op_.abort = true;
      throw AbortRequested{};
    default:
      return *answer;
  }
}

std::string ReplaceGuard::free_name(const std::string& path, bool is_folder) const {
  for (int n = 2; n <= kMostCopyNumbers; ++n) {
    std::string candidate = format::numbered_name(path, n, /*keep_extension=*/!is_folder);
    if (kind_(candidate) == platform::fs::NameKind::Free && !written_.contains(key(candidate)))
      return candidate;
  }
  throw WriteFailure{path, std::string(msg::kNoFreeCopyName)};
}

std::optional<ReplaceGuard::Place> ReplaceGuard::file(const Record& record,
                                                      const std::string& target,
                                                      platform::fs::NameKind there) {
  const std::string k = key(target);
  const bool ours = written_.contains(k);
  const Written entry{record.file.size, record.file.time};
  if (!ours && there == platform::fs::NameKind::Free) {
    written_.emplace(k, entry);
    return Place{target, there};
  }
  platform::ReplaceQuestion question;
  question.path = target;
  describe_existing(question, there);
  question.can_replace = !question.existing_is_folder;
  question.entry_size = record.file.size;
  question.entry_time = record.file.time;
  switch (decide(question)) {
    case platform::ReplaceAnswer::No:
      op_.skipped.push_back(target);
      return std::nullopt;
    case platform::ReplaceAnswer::Rename: {
      std::string renamed = free_name(target, /*is_folder=*/false);
      written_.emplace(key(renamed), entry);
      return Place{std::move(renamed), platform::fs::NameKind::Free};
    }
    default:
      written_.insert_or_assign(k, entry);
      return Place{target, there};
  }
}

std::optional<std::string> ReplaceGuard::folder(const Record&, const std::string& folder) {
  const platform::fs::NameKind there = kind_(folder);
  // A folder already there takes the entries in (each file is asked about on its own); a file
  // this run wrote under that name is the archive's own clash, reported where it is made.
  if (!is_file_like(there, folder) || written_.contains(key(folder))) return folder;
  platform::ReplaceQuestion question;
  question.path = folder;
  question.entry_is_folder = true;
  describe_existing(question, there);
  // Only a journal can bring the file back.
  question.can_replace = op_.journal != nullptr;
  switch (decide(question)) {
    case platform::ReplaceAnswer::No:
      skipped_folders_.push_back(key(folder));
      return std::nullopt;
    case platform::ReplaceAnswer::Rename: {
      std::string renamed = free_name(folder, /*is_folder=*/true);
      renamed_folders_.emplace_back(folder, renamed);
      return renamed;
    }
    default:
      ops::move_aside(*op_.journal, folder);
      return folder;
  }
}

}  // namespace tarvik::unpack
