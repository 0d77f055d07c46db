// The seam through which operations talk to the user: messages, the one-line question, the
// progress dialog's two labels and bar, and pump() that serves pending work and reports Abort.
// All text is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The question before an entry of an archive takes a name that is taken already: a file or
// folder of the user's, or a file this same run wrote under a name that differs only in case.
struct ReplaceQuestion {
  std::string path;                 // the name in question (Windows path text)
  bool entry_is_folder = false;     // the archive's entry is a folder
  bool existing_is_folder = false;  // what has the name is a folder
  bool both_in_archive = false;     // what has the name came from this archive in this run
  // A folder is never replaced by a file: without this, the answers are skip or rename.
  bool can_replace = true;
  // Size and modification time ("DD.MM.YYYY HH:MM") of both versions; no size for a folder,
  // an empty time where it could not be read.
  std::optional<std::uint64_t> existing_size;
  std::string existing_time;
  std::optional<std::uint64_t> entry_size;
  std::string entry_time;
};

enum class ReplaceAnswer {
  Yes,        // replace this one
  YesToAll,   // replace this one and every later one
  No,         // keep what is there, skip the entry
  NoToAll,    // skip this entry and every later one that meets a taken name
  Rename,     // unpack the entry as "name (2).ext"
  Cancel,     // end the run: it is rolled back as on Abort
};

// The question when a file to pack cannot be read (another program holds it locked, no
// access): what the run does with it.
enum class UnreadableAnswer {
  Skip,     // leave this file out of the archive
  SkipAll,  // leave it out, and every later one that cannot be read, without asking
  Retry,    // try to read it again (the other program may have let it go)
  Cancel,   // end the run: it is rolled back as on Abort
};

class Ui {
 public:
  virtual ~Ui() = default;
  // A message box with one of the system's texts.
  virtual void show_message(std::string_view text) = 0;
  // A one-line input box; nullopt when cancelled.
  virtual std::optional<std::string> ask(std::string_view title, std::string_view prompt) = 0;
  // The progress dialog: Label2 (operation), Label1 (current item), the bar.
  virtual void set_caption(std::string_view text) = 0;
  virtual void set_item(std::string_view text) = 0;
  virtual void set_progress_max(std::uint64_t max) = 0;
  virtual void set_progress(std::uint64_t position) = 0;
  virtual void advance(std::uint64_t bytes) = 0;
  // Serves pending work (repaints, button presses); true once Abort was asked.
  virtual bool pump() = 0;
  // Asks whether an entry replaces what has its name; nullopt when nobody can be asked (no
  // terminal, no window): the run then fails naming the file, and replaces nothing.
  virtual std::optional<ReplaceAnswer> ask_replace(const ReplaceQuestion&) { return std::nullopt; }
  // Asks what to do with `path`, which cannot be read for `reason`; nullopt when nobody can be
  // asked: the run then fails naming the file.
  virtual std::optional<UnreadableAnswer> ask_unreadable(std::string_view /*path*/,
                                                         std::string_view /*reason*/) {
    return std::nullopt;
  }
  // Asks `question` before a step that cannot be taken back: true for "Да". Where nobody can
  // be asked, false: nothing is done.
  virtual bool confirm(std::string_view /*question*/) { return false; }
  // Asks where the self-extracting archive `archive` unpacks, `proposed` filled in: the folder
  // chosen, nullopt when the user cancels. Where nobody can be asked, `proposed`.
  virtual std::optional<std::string> ask_target_folder(std::string_view /*archive*/,
                                                       const std::string& proposed) {
    return proposed;
  }
};

// The step of a bar of `range` steps that `position` of `max` bytes reaches: 64-bit byte counts
// scaled for a progress bar that holds 32-bit positions; 0 when max is 0, never past the end.
inline int bar_step(std::uint64_t position, std::uint64_t max, int range) {
  if (max == 0 || range <= 0) return 0;
  if (position >= max) return range;
  const auto step = static_cast<long double>(position) * range / static_cast<long double>(max);
  return step >= range ? range - 1 : static_cast<int>(step);
}

// A Ui that shows nothing and never aborts.
class SilentUi : public Ui {
 public:
  void show_message(std::string_view) override {}
  std::optional<std::string> ask(std::string_view, std::string_view) override { return std::nullopt; }
  void set_caption(std::string_view) override {}
  void set_item(std::string_view) override {}
  void set_progress_max(std::uint64_t) override {}
  void set_progress(std::uint64_t) override {}
  void advance(std::uint64_t) override {}
  bool pump() override { return false; }
};

// A Ui that hands everything on to another one: the base of a Ui that changes one part of it.
class ForwardingUi : public Ui {
 public:
  explicit ForwardingUi(Ui& inner) : inner_(inner) {}
  void show_message(std::string_view text) override { inner_.show_message(text); }
  std::optional<std::string> ask(std::string_view title, std::string_view prompt) override {
    return inner_.ask(title, prompt);
  }
  void set_caption(std::string_view text) override { inner_.set_caption(text); }
  void set_item(std::string_view text) override { inner_.set_item(text); }
  void set_progress_max(std::uint64_t max) override { inner_.set_progress_max(max); }
  void set_progress(std::uint64_t position) override { inner_.set_progress(position); }
  void advance(std::uint64_t bytes) override { inner_.advance(bytes); }
  bool pump() override { return inner_.pump(); }
  std::optional<ReplaceAnswer> ask_replace(const ReplaceQuestion& question) override {
    return inner_.ask_replace(question);
  }
  std::optional<UnreadableAnswer> ask_unreadable(std::string_view path,
                                                 std::string_view reason) override {
    return inner_.ask_unreadable(path, reason);
  }
  std::optional<std::string> ask_target_folder(std::string_view archive,
                                               const std::string& proposed) override {
    return inner_.ask_target_folder(archive, proposed);
  }
  bool confirm(std::string_view question) override { return inner_.confirm(question); }

 protected:
  Ui& inner() { return inner_; }

 private:
  Ui& inner_;
};

}  // namespace tarvik::platform
