// Shared helpers of the test programs: a scripted Ui that records what it was shown, and a
// temporary folder per test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace tarvik::test {

// Records messages and questions; answers questions from a script (nullopt = Cancel);
// reports Abort from the `abort_after_pumps`-th pump on.
class RecordingUi : public platform::Ui {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> questions;  // titles asked
  std::vector<std::string> prompts;    // the lines under them
  std::vector<std::string> captions;
  std::vector<std::string> items;
  std::deque<std::optional<std::string>> answers;
  std::optional<std::uint64_t> abort_after_pumps;
  std::uint64_t pumps = 0;
  std::uint64_t progress = 0;
  std::uint64_t progress_max = 0;
  std::vector<std::uint64_t> positions;  // the bar's position after each change, in order
  // The questions before replacing, and their scripted answers (none left: nobody to ask).
  std::vector<platform::ReplaceQuestion> replace_questions;
  std::deque<platform::ReplaceAnswer> replace_answers;
  // The files packing could not read, as asked, and the scripted answers (none left: nobody
  // to ask); `on_unreadable` runs before each answer is given (a test lets the file go there).
  std::vector<std::string> unreadable_questions;
  std::deque<platform::UnreadableAnswer> unreadable_answers;
  std::function<void()> on_unreadable;
  // The folders a self-extracting run proposed, and the scripted answers (a folder, or nullopt
  // for "Отмена"; none left: the proposed folder is taken).
  std::vector<std::string> folder_questions;
  std::deque<std::optional<std::string>> folder_answers;

  void show_message(std::string_view text) override { messages.emplace_back(text); }
  std::optional<std::string> ask(std::string_view title, std::string_view prompt) override {
    questions.emplace_back(title);
    prompts.emplace_back(prompt);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  void set_caption(std::string_view t) override { captions.emplace_back(t); }
  void set_item(std::string_view t) override { items.emplace_back(t); }
  void set_progress_max(std::uint64_t m) override { progress_max = m; }
  void set_progress(std::uint64_t p) override { positions.push_back(progress = p); }
  void advance(std::uint64_t b) override { positions.push_back(progress += b); }
  bool pump() override {
    ++pumps;
    return abort_after_pumps && pumps >= *abort_after_pumps;
  }
  // The yes-or-no questions asked, and their scripted answers (none left: "Да").
  std::vector<std::string> confirmations;
  std::deque<bool> confirm_answers;
  bool confirm(std::string_view question) override {
    confirmations.emplace_back(question);
    if (confirm_answers.empty()) return true;
    const bool yes = confirm_answers.front();
    confirm_answers.pop_front();
    return yes;
  }
  std::optional<std::string> ask_target_folder(std::string_view,
                                               const std::string& proposed) override {
    folder_questions.push_back(proposed);
    if (folder_answers.empty()) return proposed;
    auto answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }
  std::optional<platform::UnreadableAnswer> ask_unreadable(std::string_view path,
                                                           std::string_view) override {
    unreadable_questions.emplace_back(path);
    if (on_unreadable) on_unreadable();
    if (unreadable_answers.empty()) return std::nullopt;
    const platform::UnreadableAnswer answer = unreadable_answers.front();
    unreadable_answers.pop_front();
    return answer;
  }
  std::optional<platform::ReplaceAnswer> ask_replace(
      const platform::ReplaceQuestion& question) override {
    replace_questions.push_back(question);
    if (replace_answers.empty()) return std::nullopt;
    const platform::ReplaceAnswer answer = replace_answers.front();
    replace_answers.pop_front();
    return answer;
  }
};

// A fresh folder under the system's temporary folder, removed with everything in it
// (read-only files included) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& native() const { return native_; }
  // The folder as Windows path text (UTF-8), no trailing "\".
  std::string win() const;
  // Windows path text of a name below the folder ("a\b.txt").
  std::string win(const std::string& relative) const;

 private:
  std::filesystem::path native_;
};

// Bytes that do not compress (zlib stores them: n bytes pack into n + 11), so packed sizes are
// predictable.
std::string noise(std::size_t n, unsigned seed = 1);

// One-shot zlib compression at the default level: what the packer's stream of a file of at
// most one compression block must equal.
std::string zlib_of(std::string_view data);
// The zlib stream libdeflate makes of `data` in one call at `level`: what packing makes of a
// file of one block (of more than a few bytes).
std::string libdeflate_zlib_of(std::string_view data, int level = 6);

// The contents of `stream` when it is exactly one complete zlib stream (header, deflate data
// ending in a final block, a matching Adler-32, no byte after it); nullopt otherwise.
std::optional<std::string> unzlib(std::string_view stream);

// Writes bytes to a native path, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Whether any run of 64 bytes of `secret` occurs in `bytes`.
bool shares_a_run_of_64(std::string_view bytes, std::string_view secret);
std::string read_file(const std::filesystem::path& path);

// An environment variable set (UTF-8) or removed (nullopt) for the object's life, then as it was.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A folder's contents by relative path. A failed comparison prints each name with the size
// and CRC-32 of its bytes (short texts as they are), never whole files.
struct Tree : std::map<std::string, std::string> {
  using std::map<std::string, std::string>::map;
};
void PrintTo(const Tree& tree, std::ostream* os);

// Every file and folder below a native folder: relative path ("/" between levels) -> contents,
// "<dir>" for a folder; with the marks asked for, "<link>" for a symbolic link and "+ro" after
// the contents of a read-only file. Empty when the folder is missing.
struct SnapshotMarks {
  bool links = false;
  bool read_only = false;
  bool contents = true;  // false: names only (a file that cannot be read is no failure)
};
Tree snapshot(const std::filesystem::path& root, SnapshotMarks marks);
// The relative paths of everything below a native folder, sorted.
std::vector<std::string> names_below(const std::filesystem::path& root);

// Equal bytes; otherwise says both sizes and the first offset where they differ.
::testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected);

}  // namespace tarvik::test
