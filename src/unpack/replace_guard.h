// The question before replacing: no file or folder of the user's is replaced by an entry of an
// archive without a yes. An entry whose target name is taken (a file of the user's, a folder
// where a file goes or a file where a folder goes, or a file this same run wrote under a name
// that differs only in case on Windows) is decided by the operation's policy, or asked about
// through Ui::ask_replace:
//   Yes / YesToAll   the entry replaces it (a replaced file is moved aside, journalled, so a
//                    rollback brings it back); a folder is never replaced by a file: such an
//                    entry is renamed instead
//   No / NoToAll     the entry is skipped (a folder entry with everything below it); its target
//                    is added to Operation::skipped (for a folder: each file below it)
//   Rename           the entry goes to "name (2).ext", the first such name that is free (a
//                    folder entry takes everything below it along)
//   Cancel           AbortRequested, with the abort flag set: rolled back as an Abort
// A Ui that cannot ask makes the run fail (WriteFailure naming the file): nothing is replaced
// silently. The answers "... для всех" change Operation::replace for the rest of the run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ops/operation.h"
#include "platform/fs.h"
#include "unpack/walk.h"

namespace tarvik::unpack {

class ReplaceGuard {
 public:
  // `kind` tells what has a name now, as far as the run knows (the pipeline's view, or the
  // system's).
  ReplaceGuard(ops::Operation& op, std::function<platform::fs::NameKind(const std::string&)> kind);

  // Where a file or folder entry meant for `target` goes once the folder entries before it
  // were renamed or skipped; nullopt when it lies below a skipped folder (a file is then
  // added to the skipped ones).
  std::optional<std::string> redirected(const std::string& target, bool is_file);

  struct Place {
    std::string target;
    platform::fs::NameKind there = platform::fs::NameKind::Free;  // what has that name now
  };
  // A file entry meant for `target` (its folder exists), where `there` has the name now: where
  // it goes, or nullopt when it is skipped. throws AbortRequested (Cancel) and WriteFailure (no
  // one to ask, no free name).
  std::optional<Place> file(const Record& record, const std::string& target,
                            platform::fs::NameKind there);
  // A folder entry for `folder`: the folder to make (itself, or a new name), or nullopt when it
  // is skipped with everything below it. A file in the way that is to be replaced has been moved
  // aside (journalled) when it returns. throws as file(), and OsError from moving.
  std::optional<std::string> folder(const Record& record, const std::string& folder);

 private:
  struct Written {
    std::uint64_t size = 0;
    std::string time;
  };
  std::string key(const std::string& path) const;
  platform::ReplaceAnswer decide(const platform::ReplaceQuestion& question);
  std::string free_name(const std::string& path, bool is_folder) const;
  void describe_existing(platform::ReplaceQuestion& question, platform::fs::NameKind there) const;

  ops::Operation& op_;
  std::function<platform::fs::NameKind(const std::string&)> kind_;
  bool fold_;
  // The file targets this run wrote (by key), with the size and time of their entries.
  std::unordered_map<std::string, Written> written_;
  // Folder entries renamed (from, to: Windows paths) and skipped, in archive order.
  std::vector<std::pair<std::string, std::string>> renamed_folders_;
  std::vector<std::string> skipped_folders_;
};

}  // namespace tarvik::unpack
