#include "requests/dispatch.h"

#include <exception>

#include "unpack/foreign.h"
#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "ops/checks.h"
#include "ops/runner.h"
#include "platform/error.h"
#include "unpack/extract.h"

namespace tarvik::requests {

namespace {

StartResult ended(Form form, ops::Outcome outcome) {
  StartResult r;
  r.form = form;
  r.outcome = outcome;
  return r;
}

StartResult going_on(Form form) {
  StartResult r;
  r.form = form;
  r.keep_running = true;
  return r;
}

// Pack and select requests: the first item's folder, the name field, the items selected.
// false when an item names no entry of that folder: the user has seen which, and nothing was
// selected.
bool show_items(const RequestLine& line, MainWindow& window, platform::Ui& ui) {
  const std::string folder(format::folder_part(line.first_item));
  window.open_folder(folder);
  const ItemWalk walk = select_items(folder, window.entry_names(), line.items);
  if (!walk.unmatched.empty()) {
    ui.show_message(msg::request_item_not_in_folder(walk.unmatched.front(), folder));
    return false;
  }
  window.set_archive_name(name_without_extension(line.first_item));
  for (std::size_t index : walk.selected) window.select(index);
  return true;
}

StartResult browse(const RequestLine& line, StartUp& s) {
  const std::string& archive = line.first_argument;
  s.window.show();
  s.window.open_folder(std::string(format::folder_part(archive)));
  const auto names = s.window.entry_names();
  const std::string_view wanted = format::file_name_part(archive);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) {
      s.window.select(i);
      break;
    }
  if (!unpack::check_before_extract(archive, s.ui))
    return ended(Form::Browse, ops::Outcome::EndProgram);
  s.window.browse(archive);
  return going_on(Form::Browse);
}

StartResult unpack_request(const RequestLine& line, StartUp& s) {
  const bool to_folder = line.form == Form::UnpackToFolder;
  const std::string& archive = line.first_item;
  const std::string folder(format::folder_part(archive));
  s.window.open_folder(folder);
  // Only for the eye of a user who opens the window later: the archive itself is opened by path.
  for (std::size_t index : select_items(folder, s.window.entry_names(), line.items).selected)
    s.window.select(index);
  UnpackJob job;
  job.archive = archive;
  job.target_folder = to_folder ? unpack_folder(archive) : std::string(format::folder_part(archive));
  job.target = to_folder ? Target::NewFolder : Target::Existing;
  job.code =
      to_folder ? ops::OperationCode::UnpackToFolderRequest : ops::OperationCode::UnpackHereRequest;
  job.program_folder = s.program_folder;
  std::vector<std::string> skipped;
  job.skipped = &skipped;
  const ops::Outcome outcome = unpack(job, s.dialog, s.ui);
  // A request ends without a word when all went as asked; files left as they were are told.
  if (outcome == ops::Outcome::Done && !skipped.empty()) {
    const auto summary = summarize(archive);
    s.ui.show_message(unpacked_words(summary ? summary->files : 0, skipped.size(), job.target_folder));
  }
  return ended(line.form, outcome);
}

StartResult carry_out(const RequestLine& line, StartUp& s) {
  switch (line.form) {
    case Form::Interactive:
      s.window.show();
      return going_on(line.form);
    case Form::Browse:
      return browse(line, s);
    case Form::Pack: {
      if (!show_items(line, s.window, s.ui)) return ended(line.form, ops::Outcome::Failed);
      pack::PackOptions options = s.window.pack_options();
      options.program_folder = s.program_folder;
      std::vector<std::string> skipped;
      options.skipped = &skipped;
      const pack::Selection selection = s.window.selection();
      const ops::Outcome outcome = pack(selection, options, ops::OperationCode::PackRequest, s.dialog);
      // Files that could not be read and were left out are told; a pack of everything is not.
      if (outcome == ops::Outcome::Done && !skipped.empty())
        s.ui.show_message(packed_words(selection.shown_folder, options, skipped.size()));
      return ended(line.form, outcome);
    }
    case Form::Select:
      if (!show_items(line, s.window, s.ui)) return ended(line.form, ops::Outcome::Failed);
      s.window.show();
      return going_on(line.form);
    case Form::UnpackToFolder:
    case Form::UnpackHere:
      return unpack_request(line, s);
    case Form::Unrecognised:
      break;
  }
  s.ui.show_message(msg::unrecognised_request(format::trim(line.text)));
  return ended(line.form, ops::Outcome::Failed);
}

// The start once earlier runs are recovered: a self-extracting run, or the request.
StartResult start_after_recovery(const std::vector<std::string>& args, StartUp& s) {
  // A self-extracting archive reads no request from its command line, only its switches (/s,
  // /d=); one whose end was cut off or changed says so instead of opening an empty main window.
  if (const auto outcome = run_if_self_extracting(s.own_executable, s.program_folder, s.dialog,
                                                  s.ui, args)) {
    StartResult r = ended(Form::Interactive, *outcome);
    r.self_extracting = true;
    return r;
  }
  const RequestLine line = parse_request(args);
  if (s.register_program) {
    try {
      if (const std::string said = s.register_program(); !said.empty()) s.ui.show_message(said);
    } catch (const std::exception&) {
      // The shell entries are a convenience: a request runs without them.
    }
  }
  try {
    return carry_out(line, s);
  } catch (const platform::OsError& e) {
    s.ui.show_message(msg::cannot_open(e.path(), e.reason()));
  } catch (const std::exception& e) {
    s.ui.show_message(msg::error_text(e));
  }
  return ended(line.form, ops::Outcome::Failed);
}

}  // namespace

StartResult start(const std::vector<std::string>& args, StartUp& s) {
  const std::vector<std::string> undone = ops::recover_at_start(s.program_folder, s.ui);
  StartResult result = start_after_recovery(args, s);
  if (!undone.empty()) result.recovered = undone.back();
  return result;
}

}  // namespace tarvik::requests
