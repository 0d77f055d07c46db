#include "cli/commands.h"

#include <algorithm>
#include <map>
#include <optional>

#include "requests/browsing.h"
#include "cli/help.h"
#include "cli/terminal_ui.h"
#include "format/encryption.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/printable.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "requests/operations.h"
#include "requests/recovery.h"

namespace tarvik::cli {

namespace {

// Options and operands of one command line.
struct Args {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;  // -n NAME and the like
  std::vector<std::string> flags;             // -s, -r
  std::string error;

  bool flag(const std::string& f) const {
    return std::find(flags.begin(), flags.end(), f) != flags.end();
  }
  std::optional<std::string> value(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

Args parse(const std::vector<std::string>& args, std::size_t from,
           const std::vector<std::string>& with_value, const std::vector<std::string>& flags) {
  Args parsed;
  bool options = true;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      if (std::find(with_value.begin(), with_value.end(), a) != with_value.end()) {
        if (i + 1 >= args.size()) {
          parsed.error = msg::usage_needs_value(a);
          return parsed;
        }
        parsed.values[a] = args[++i];
      } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
        parsed.flags.push_back(a);
      } else {
        parsed.error = msg::usage_unknown_option(a);
        return parsed;
      }
    } else {
      parsed.operands.push_back(a);
    }
  }
  return parsed;
}

// The -j value: workers for compression or extraction; 0 (the default) means the machine's
// cores. False when it is no number from 1 to 999.
bool threads_option(const Args& args, unsigned& threads) {
  threads = 0;
  auto text = args.value("-j");
  if (!text) return true;
  auto n = format::parse_decimal(*text);
  if (!n || *n < 1 || *n > 999) return false;
  threads = static_cast<unsigned>(*n);
  return true;
}

// -l N: the compression level, 1 to 12 (the default level without it).
bool level_option(const Args& args, int& level) {
  level = pack::kDefaultLevel;
  auto text = args.value("-l");
  if (!text) return true;
  auto n = format::parse_decimal(*text);
  if (!n || *n < static_cast<std::uint64_t>(pack::kMinLevel) ||
      *n > static_cast<std::uint64_t>(pack::kMaxLevel))
    return false;
  level = static_cast<int>(*n);
  return true;
}

// -r PERCENT: recovery data beside the archive; none without it.
bool recovery_option(const Args& args, int& percent) {
  percent = 0;
  auto text = args.value("-r");
  if (!text) return true;
  auto n = requests::recovery_percent(*text);
  if (!n) return false;
  percent = *n;
  return true;
}

int usage(const std::string& problem) {
  platform::console::write_err("tarvik: " + format::printable(problem) + "\n" +
                               std::string(msg::kUsageHelp) + "\n");
  return kExitUsage;
}

using requests::exit_status;

std::string program_folder() {
  return std::string(format::folder_part(platform::fs::own_executable_path()));
}

// "docs/sub", "\docs\sub" and "docs\sub" all name the level "\docs\sub"; "" and "\" the top.
std::string normalize_level(std::string level) {
  std::replace(level.begin(), level.end(), '/', '\\');
  while (!level.empty() && level.back() == '\\') level.pop_back();
  if (!level.empty() && level.front() != '\\') level.insert(level.begin(), '\\');
  return level;
}

// -o (replace every file already there) or -n (keep them all); neither: ask on a terminal.
// False when both are given.
bool replace_option(const Args& args, ops::ReplacePolicy& policy) {
  const bool all = args.flag("-o"), none = args.flag("-n");
  policy = all    ? ops::ReplacePolicy::Replace
           : none ? ops::ReplacePolicy::Skip
                  : ops::ReplacePolicy::Ask;
  return !(all && none);
}

// The password of -p; with --password-stdin (or "-p -") the first line of standard input.
std::optional<std::string> given_password(const Args& args) {
  if (args.flag("--password-stdin") || args.value("-p") == "-")
    return platform::console::read_line("", true).value_or("");
  return args.value("-p");
}

// Before a run on `archive`, whose volume 001 says it is guarded by `protection`:
// --encrypted-only refuses an archive whose data are not encrypted (false: the run does not
// start), and a password given for an archive that has none is said to be unused. An archive
// whose header cannot be read goes on: its run names the fault.
bool protection_allows(const Args& args, const std::string& archive,
                       const std::optional<ops::Protection>& protection, bool password_given) {
  if (args.flag("--encrypted-only") && protection && !requests::data_encrypted(*protection)) {
    platform::console::write_err(msg::not_encrypted_refused(archive) + "\n");
    return false;
  }
  if (password_given && protection == ops::Protection::None)
    platform::console::write_err(std::string(msg::kPasswordNotNeeded) + "\n");
  return true;
}

// The closing lines of an extraction into `folder`: each entry left out, then the count.
void say_unpacked(const std::string& archive, const std::vector<std::string>& skipped,
                  const std::string& folder) {
  for (const auto& path : skipped) platform::console::write_out(msg::skipped_entry(path) + "\n");
  const auto summary = requests::summarize(archive);
  if (summary)
    platform::console::write_out(requests::unpacked_words(summary->files, skipped.size(), folder) +
                                 "\n");
}

int pack(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {"-n", "-p", "-v", "-j", "-l", "-r"},
                    {"-s", "-o", "-e", "--encrypt", "-E", "--encrypt-names", "--password-stdin",
                     "--skip-unreadable", "--zip"});
  if (!args.error.empty()) return usage(args.error);
  unsigned threads = 0;
  if (!threads_option(args, threads)) return usage(std::string(msg::kUsageThreads));
  int level = pack::kDefaultLevel;
  if (!level_option(args, level)) return usage(std::string(msg::kUsageLevel));
  int recovery = 0;
  if (!recovery_option(args, recovery)) return usage(std::string(msg::kUsageRecoveryPercent));
  if (args.operands.empty()) return usage(std::string(msg::kUsageNoItems));
  pack::Selection selection;
  for (const auto& item : args.operands) {
    std::string path = platform::console::absolute_path(item);
    std::string folder(format::folder_part(path));
    std::string name(format::file_name_part(path));
    if (name.empty() || folder.empty()) return usage(msg::usage_cannot_pack(item));
    if (selection.shown_folder.empty()) selection.shown_folder = folder;
    if (folder != selection.shown_folder)
      return usage(msg::usage_items_in_one_folder(item));
    selection.items.push_back(name);
  }
  pack::PackOptions options;
  options.format = args.flag("--zip") ? pack::ArchiveFormat::Zip : pack::ArchiveFormat::Kzv;
  options.archive_name = args.value("-n").value_or("arhiv");
  const auto password = given_password(args);
  options.password = password.value_or("");
  if (auto kb = args.value("-v")) {
    options.multi_volume = true;
    options.volume_size_kb = *kb;
  }
  options.self_extracting = args.flag("-s");
  options.replace_older = args.flag("-o");
  options.skip_unreadable = args.flag("--skip-unreadable");
  std::vector<std::string> skipped;
  options.skipped = &skipped;
  options.program_folder = program_folder();
  options.threads = threads;
  options.level = level;
  options.recovery_percent = recovery;
  options.hide_names = args.flag("-E") || args.flag("--encrypt-names");
  options.encrypt = options.hide_names || args.flag("-e") || args.flag("--encrypt");
  // What a .zip cannot be is said before a password is asked for or warned about.
  if (options.format == pack::ArchiveFormat::Zip) {
    const auto refusal = requests::pack_refusal(selection, options);
    if (refusal && refusal->field != pack::OptionField::Password &&
        refusal->field != pack::OptionField::PasswordRepeat) {
      TerminalUi ui;
      ui.show_message(refusal->message);
      return kExitFailed;
    }
  }
  if (options.encrypt && args.value("-p") && args.value("-p") != "-")
    platform::console::write_err(std::string(msg::kPasswordOnCommandLine) + "\n");
  if (options.encrypt && !password) {
    // Typed twice: a mistyped password would lose the data for good.
    auto typed =
        platform::console::read_line(std::string(msg::kEncryptionPasswordQuestion) + ": ", true);
    if (!typed || format::trim(*typed).empty()) return usage(std::string(msg::kEncryptionNeedsPassword));
    options.password = *typed;
    options.password_repeat =
        platform::console::read_line(std::string(msg::kRepeatPasswordQuestion) + ": ", true)
            .value_or("");
  }
  const std::size_t longest =
      options.encrypt ? format::kMaxEncryptionPasswordChars : format::kMaxPasswordChars;
  // A .zip's password without -e is refused for what it is (pack_refusal), not for its length.
  const bool zip_password_alone = options.format == pack::ArchiveFormat::Zip && !options.encrypt;
  if (!zip_password_alone && platform::codepage::code_points(format::trim(options.password)) > longest)
    return usage(std::string(options.encrypt ? msg::kUsageEncryptionPasswordTooLong
                                             : msg::kUsagePasswordTooLong));

  TerminalUi ui;
  requests::DirectDialog dialog(ui);
  const std::string first = pack::archive_file(selection.shown_folder, options);
  ops::Outcome outcome =
      requests::pack(selection, options, ops::OperationCode::PackRequest, dialog);
  ui.clear_line();
  if (outcome == ops::Outcome::Done) {
    platform::console::write_out(msg::archive_created(first) + "\n");
    if (recovery > 0)
      platform::console::write_out(msg::recovery_made(requests::recovery_file_of(first), recovery) + "\n");
    for (const auto& path : skipped) platform::console::write_out(msg::skipped_entry(path) + "\n");
  }
  return exit_status(outcome);
}

int unpack(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {"-C", "-p", "-j"},
                    {"-o", "-n", "--password-stdin", "--encrypted-only", "--salvage"});
  if (!args.error.empty()) return usage(args.error);
  if (args.operands.size() != 1) return usage(std::string(msg::kUsageOneArchive));
  unsigned threads = 0;
  if (!threads_option(args, threads)) return usage(std::string(msg::kUsageThreads));
  ops::ReplacePolicy replace = ops::ReplacePolicy::Ask;
  if (!replace_option(args, replace)) return usage(std::string(msg::kUsageReplaceOrKeep));
  std::string archive = platform::console::absolute_path(args.operands[0]);
  auto target_arg = args.value("-C");
  std::string target = target_arg ? platform::console::absolute_path(*target_arg)
                                  : std::string(format::folder_part(archive));

  const auto password = given_password(args);
  if (!protection_allows(args, archive, requests::protection_of(archive), password.has_value()))
    return kExitFailed;
  TerminalUi ui(password);
  requests::DirectDialog dialog(ui);
  requests::UnpackJob job;
  job.archive = archive;
  job.target_folder = target;
  job.target = target_arg ? requests::Target::AnyFolder : requests::Target::Existing;
  job.code =
      target_arg ? ops::OperationCode::UnpackToFolderRequest : ops::OperationCode::UnpackFromWindow;
  job.program_folder = program_folder();
  job.threads = threads;
  job.replace = replace;
  // The console asks nothing about a damaged archive: it names --salvage, which extracts the
  // intact files and exits 1 when any was damaged.
  job.salvage = args.flag("--salvage") ? requests::Salvage::Always : requests::Salvage::Hint;
  std::vector<std::string> skipped;
  job.skipped = &skipped;
  const ops::Outcome outcome = requests::unpack(job, dialog, ui);
  ui.clear_line();
  if (outcome == ops::Outcome::Done) say_unpacked(archive, skipped, target);
  return exit_status(outcome);
}

int test(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {"-p"}, {"--password-stdin", "--encrypted-only"});
  if (!args.error.empty()) return usage(args.error);
  if (args.operands.size() != 1) return usage(std::string(msg::kUsageOneArchive));
  std::string archive = platform::console::absolute_path(args.operands[0]);
  const auto password = given_password(args);
  const auto protection = requests::protection_of(archive);
  if (!protection_allows(args, archive, protection, password.has_value())) return kExitFailed;
  TerminalUi ui(password);
  ops::Outcome outcome = requests::test(archive, ui);
  ui.clear_line();
  if (outcome == ops::Outcome::Done) {
    if (protection)
      platform::console::write_out(std::string(requests::protection_words(*protection)) + "\n");
    platform::console::write_out(msg::no_errors_found(archive) + "\n");
  }
  // What the recovery data beside it say: whole, repairable (and how), or beyond repair.
  if (const auto recovery = requests::recovery_state(archive, ui)) {
    ui.clear_line();
    platform::console::write_out(recovery->words + "\n");
    if (recovery->repairable) platform::console::write_out(std::string(msg::kRepairHint) + "\n");
    if (!recovery->whole && outcome == ops::Outcome::Done) outcome = ops::Outcome::Failed;
  }
  return requests::exit_status(outcome);
}

int protect(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {"-r"}, {});
  if (!args.error.empty()) return usage(args.error);
  if (args.operands.size() != 1) return usage(std::string(msg::kUsageOneArchive));
  int percent = 0;
  if (!recovery_option(args, percent)) return usage(std::string(msg::kUsageRecoveryPercent));
  if (percent == 0) percent = 10;
  const std::string archive = platform::console::absolute_path(args.operands[0]);
  TerminalUi ui;
  requests::DirectDialog dialog(ui);
  std::string made;
  const ops::Outcome outcome = requests::protect(archive, percent, program_folder(), dialog, ui, &made);
  ui.clear_line();
  if (outcome == ops::Outcome::Done) platform::console::write_out(made + "\n");
  return exit_status(outcome);
}

int repair(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {}, {});
  if (!args.error.empty()) return usage(args.error);
  if (args.operands.size() != 1) return usage(std::string(msg::kUsageOneArchive));
  const std::string archive =
      requests::archive_for_repair(platform::console::absolute_path(args.operands[0]));
  TerminalUi ui;
  requests::DirectDialog dialog(ui);
  std::string words;
  const ops::Outcome outcome = requests::repair(archive, program_folder(), dialog, &words);
  ui.clear_line();
  if (outcome == ops::Outcome::Done && !words.empty()) platform::console::write_out(words + "\n");
  return exit_status(outcome);
}

int list(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {"-p"}, {"-r", "--password-stdin"});
  if (!args.error.empty()) return usage(args.error);
  if (args.operands.empty() || args.operands.size() > 2) return usage(std::string(msg::kUsageArchiveAndLevel));
  std::string archive = platform::console::absolute_path(args.operands[0]);
  const auto password = given_password(args);
  const auto protection = requests::protection_of(archive);
  if (!protection_allows(args, archive, protection, password.has_value())) return kExitFailed;
  TerminalUi ui(password);
  if (!requests::listing_allowed(archive, ui)) return kExitFailed;
  requests::TableRequest table;
  table.first_volume = archive;
  if (!args.flag("-r")) table.level = normalize_level(args.operands.size() > 1 ? args.operands[1] : "");
  const ops::Outcome outcome = requests::list_table(table, ui, platform::console::write_out);
  // Under the table: what guards the archive.
  if (outcome == ops::Outcome::Done && protection)
    platform::console::write_out(std::string(requests::protection_words(*protection)) + "\n");
  return requests::exit_status(outcome);
}

int extract(const std::vector<std::string>& argv) {
  Args args = parse(argv, 1, {"-C", "-p", "--level"}, {"-o", "-n", "--password-stdin", "--encrypted-only"});
  if (!args.error.empty()) return usage(args.error);
  if (args.operands.size() < 2) return usage(std::string(msg::kUsageArchiveAndEntries));
  requests::NamedJob job;
  if (!replace_option(args, job.replace)) return usage(std::string(msg::kUsageReplaceOrKeep));
  std::vector<std::string> skipped;
  job.skipped = &skipped;
  job.archive = platform::console::absolute_path(args.operands[0]);
  job.level = normalize_level(args.value("--level").value_or(""));
  auto target_arg = args.value("-C");
  job.target_folder = target_arg ? platform::console::absolute_path(*target_arg)
                                 : std::string(format::folder_part(job.archive));
  job.program_folder = program_folder();
  for (std::size_t i = 1; i < args.operands.size(); ++i) {
    std::string name = args.operands[i];
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    job.names.push_back(name);
  }
  const auto password = given_password(args);
  if (!protection_allows(args, job.archive, requests::protection_of(job.archive), password.has_value()))
    return kExitFailed;
  TerminalUi ui(password);
  requests::DirectDialog dialog(ui);
  const ops::Outcome outcome = requests::extract_named(job, dialog, ui);
  ui.clear_line();
  for (const auto& path : skipped) platform::console::write_out(msg::skipped_entry(path) + "\n");
  return requests::exit_status(outcome);
}

}  // namespace

void recover_first() {
  TerminalUi ui;
  requests::recover_first(program_folder(), ui);
}

namespace {
int dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return usage(std::string(msg::kUsageNoCommand));
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    platform::console::write_out(kHelp);
    return kExitOk;
  }
  if (command == "pack") return pack(args);
  if (command == "unpack") return unpack(args);
  if (command == "test") return test(args);
  if (command == "list") return list(args);
  if (command == "extract") return extract(args);
  if (command == "protect") return protect(args);
  if (command == "repair") return repair(args);
  return usage(msg::usage_unknown_command(command));
}
}  // namespace

int run(const std::vector<std::string>& args) {
  const int status = dispatch(args);
  requests::forget_keys();
  return status;
}

std::optional<int> run_self_extracting(const std::vector<std::string>& args) {
  const std::string own = platform::fs::own_executable_path();
  TerminalUi ui;
  requests::DirectDialog dialog(ui);
  const auto outcome =
      requests::run_if_self_extracting(own, std::string(format::folder_part(own)), dialog, ui, args);
  if (!outcome) return std::nullopt;
  return exit_status(*outcome);
}

}  // namespace tarvik::cli
