// The program's registry entries: written at start-up when missing, rewritten and removed by the
// menu commands. Each step opens its own key and closes it when the step ends, also when it
// fails.
#include "registration/registration.h"

#include <optional>
#include <utility>
#include <vector>

#include "format/messages.h"
#include "platform/error.h"
#include "registration/names.h"

namespace tarvik::registration {

using platform::registry::Open;
using platform::registry::Registry;
using platform::registry::RegistryError;
using platform::registry::Root;

namespace {

std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// Where the rows go: the machine's (HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE, which need
// administrator rights) or this user's alone (HKEY_CURRENT_USER\Software\Classes and
// HKEY_CURRENT_USER), which the system merges into the classes this user sees.
struct Scope {
  Root classes;
  std::string_view classes_prefix;  // before the path of a class key
  Root settings;                    // software\KZV and the approval
  bool machine;
};
constexpr Scope kMachine{Root::ClassesRoot, "", Root::LocalMachine, true};
constexpr Scope kUser{Root::CurrentUser, "Software\\Classes\\", Root::CurrentUser, false};

std::string class_key(const Scope& scope, std::string_view path) {
  return std::string(scope.classes_prefix) + std::string(path);
}

// Opens `path` under `root`, creating it, and writes its value `name`.
void write_value(Registry& registry, Root root, std::string_view path, std::string_view name,
                 std::string_view data) {
  registry.open(root, path, Open::Create)->write(name, data);
}

// "<folder>\Tarvik.exe" for the running program.
std::string recorded_program(std::string_view own_executable) {
  return join({program_folder(own_executable), "\\", kProgramFile});
}

std::string open_command(std::string_view program) {
  return join({std::string_view(&kCommandQuote, 1), program, std::string_view(&kCommandQuote, 1),
               kCommandTail});
}

// Rows 1-5: the file type, for the program at `program` ("<P>\Tarvik.exe").
void write_file_type(Registry& registry, const Scope& scope, const std::string& program) {
  const auto command = open_command(program);
  write_value(registry, scope.classes, class_key(scope, kExtensionKey), "", kTypeKey);
  write_value(registry, scope.classes, class_key(scope, kTypeKey), "", msg::kTypeDescription);
  write_value(registry, scope.classes, class_key(scope, kIconKey), "", program + std::string(kIconTail));
  write_value(registry, scope.classes, class_key(scope, kOpenCommandKey), "", command);
  write_value(registry, scope.classes, class_key(scope, kEditCommandKey), "", command);
}

// Rows 7-14 in `scope`, for the handler in the folder recorded there (the running program's
// when none is).
void register_handler(Registry& registry, std::string_view own_executable, const Scope& scope) {
  std::string folder;
  {
    auto settings = registry.open(scope.settings, kSettingsKey, Open::Create);
    folder = program_folder(settings->read(kApplicationValue));
    if (folder.empty()) {
      folder = program_folder(own_executable);
      settings->write(kApplicationValue, recorded_program(own_executable));
    }
  }
  const auto server = join({folder, "\\", kHandlerFile});
  std::vector<std::pair<Root, std::string>> clsid_keys = {{scope.classes, class_key(scope, kClassesClsidKey)}};
  if (scope.machine) clsid_keys.emplace_back(Root::LocalMachine, std::string(kMachineClsidKey));
  for (const auto& [root, clsid_key] : clsid_keys) {
    auto key = registry.open(root, join({clsid_key, "\\", kHandlerClsid, "\\", kInprocServerKey}),
                             Open::Create);
    key->write("", server);
    key->write(kThreadingModelValue, kThreadingModel);
  }
  write_value(registry, scope.settings, kApprovedKey, kHandlerClsid, kHandlerDescription);
  for (auto kind : kHandlerKinds) {
    write_value(registry, scope.classes,
                class_key(scope, join({kind, "\\", kContextMenuHandlersKey, "\\", kHandlerName})), "",
                kHandlerClsid);
  }
}

// Writes a group of rows for the machine, or, where the machine's rows may not be written
// (no administrator rights), for this user; a group cut short is taken back. The scope
// written, or none.
std::optional<Scope> write_group(const std::function<void(const Scope&)>& write,
                                 const std::function<void(const Scope&)>& take_back_group) noexcept {
  for (const Scope& scope : {kMachine, kUser}) {
    try {
      write(scope);
      return scope;
    } catch (const RegistryError& e) {
      take_back_group(scope);
      if (!scope.machine || !platform::os_error_is_access_denied(e.code())) return std::nullopt;
    } catch (...) {
      take_back_group(scope);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Deletes a key that a failed group of steps had created; errors are passed over (the
// registry refused already).
void take_back(Registry& registry, Root root, std::string_view path) noexcept {
  try {
    registry.delete_tree(root, path);
  } catch (...) {
  }
}

template <class Work>
bool run_command(platform::Ui& ui, std::string_view done, Work&& work) {
  try {
    work();
  } catch (const RegistryError& error) {
    ui.show_message(msg::registry_not_changed(error.path(), error.reason(),
                                              platform::os_error_is_access_denied(error.code())));
    return false;
  }
  ui.show_message(done);
  return true;
}

// The open and edit commands as an earlier version wrote them, with the program's path
// unquoted, are quoted; the path they name is kept. Any other command is the user's choice.
void quote_old_commands(Registry& registry, const Scope& scope) {
  const std::string old_tail = join({"\\", kProgramFile, kCommandTail});
  for (auto path : {kOpenCommandKey, kEditCommandKey}) {
    auto key = registry.open(scope.classes, class_key(scope, path), Open::Existing);
    if (!key) continue;
    const std::string command = key->read("");
    if (command.empty() || command.front() == kCommandQuote || !command.ends_with(old_tail))
      continue;
    key->write("", open_command(std::string_view(command).substr(
                       0, command.size() - kCommandTail.size())));
  }
}

// The program moved: the icon and the commands that name the recorded program `from` name
// `to` instead (a command of the user's own choice is kept).
void repoint_file_type(Registry& registry, const Scope& scope, const std::string& from,
                       const std::string& to) {
  const std::pair<std::string_view, std::string> rows[] = {
      {kIconKey, to + std::string(kIconTail)},
      {kOpenCommandKey, open_command(to)},
      {kEditCommandKey, open_command(to)}};
  for (const auto& [path, data] : rows) {
    auto key = registry.open(scope.classes, class_key(scope, path), Open::Existing);
    if (!key) continue;
    const std::string now = key->read("");
    if (now.starts_with(from) || now.starts_with(std::string(1, kCommandQuote) + from)) key->write("", data);
  }
}

}  // namespace

std::string program_folder(std::string_view executable) {
  const auto cut = executable.rfind('\\');
  if (cut == std::string_view::npos) return {};
  return std::string(executable.substr(0, cut));
}

StartupResult RegistryStartup(Registry& registry, std::string_view own_executable,
                              const std::function<bool(const std::string&)>& program_there) noexcept {
  StartupResult result;
  try {
    const auto program = recorded_program(own_executable);
    const bool machine_type = registry.exists(Root::ClassesRoot, kExtensionProbe);
    const bool user_type = registry.exists(Root::CurrentUser, class_key(kUser, kExtensionProbe));
    if (!machine_type && !user_type) {
      const auto written = write_group(
          [&](const Scope& scope) { write_file_type(registry, scope, program); },
          [&](const Scope& scope) { take_back(registry, scope.classes, class_key(scope, kExtensionKey)); });
      result.written = written.has_value();
      result.for_this_user |= written && !written->machine;
    } else {
      try {
        quote_old_commands(registry, machine_type ? kMachine : kUser);
      } catch (...) {
        result.written = false;
      }
    }
    const bool user_settings = registry.exists(Root::CurrentUser, kSettingsKey);
    if (!user_settings && !registry.exists(Root::LocalMachine, kSettingsKey)) {
      const auto written = write_group(
          [&](const Scope& scope) {
            write_value(registry, scope.settings, kSettingsKey, kApplicationValue, program);
            register_handler(registry, own_executable, scope);
          },
          [&](const Scope& scope) { take_back(registry, scope.settings, kSettingsKey); });
      result.written = result.written && written.has_value();
      result.for_this_user |= written && !written->machine;
    } else {
      // The program recorded is gone (its folder moved): the rows follow the running one.
      const Scope& scope = user_settings ? kUser : kMachine;
      const auto settings = registry.open(scope.settings, kSettingsKey, Open::Existing);
      const std::string recorded = settings ? settings->read(kApplicationValue) : std::string();
      if (!recorded.empty() && recorded != program && program_there && !program_there(recorded)) {
        try {
          settings->write(kApplicationValue, program);
          register_handler(registry, own_executable, scope);
          repoint_file_type(registry, machine_type ? kMachine : kUser, recorded, program);
          result.repointed = true;
        } catch (...) {
          result.written = false;
        }
      }
    }
  } catch (...) {
    result.written = false;
  }
  return result;
}

void RegistryReg(Registry& registry, std::string_view own_executable) {
  register_handler(registry, own_executable, kMachine);
}

void UnRegistryReg(Registry& registry) {
  // This user's rows first: they need no rights, and they are what this user's menu shows.
  registry.delete_tree(kUser.classes, class_key(kUser, join({kClassesClsidKey, "\\", kHandlerClsid})));
  if (auto approved = registry.open(kUser.settings, kApprovedKey, Open::Existing))
    approved->delete_value(kHandlerClsid);
  for (auto kind : kHandlerKinds)
    registry.delete_tree(kUser.classes,
                         class_key(kUser, join({kind, "\\", kContextMenuHandlersKey, "\\", kHandlerName})));
  registry.open(Root::ClassesRoot, kClassesClsidKey, Open::Create)->delete_tree(kHandlerClsid);
  registry.open(Root::LocalMachine, kMachineClsidKey, Open::Create)->delete_tree(kHandlerClsid);
  registry.open(Root::LocalMachine, kApprovedKey, Open::Create)->delete_value(kHandlerClsid);
  for (auto kind : kHandlerKinds) {
    registry.open(Root::ClassesRoot, join({kind, "\\", kContextMenuHandlersKey}), Open::Create)
        ->delete_tree(kHandlerName);
  }
}

void remove_registration(Registry& registry) {
  UnRegistryReg(registry);
  // The type's keys go even when ".kzv" is missing: a start-up that could not finish may have
  // left some of them.
  for (auto path : {kExtensionKey, kIconKey, kOpenCommandKey, kEditCommandKey, kOpenKey, kEditKey,
                    kShellKey, kTypeKey}) {
    registry.delete_tree(kUser.classes, class_key(kUser, path));
    registry.delete_tree(Root::ClassesRoot, path);
  }
  registry.delete_tree(Root::CurrentUser, kSettingsKey);
  registry.delete_tree(Root::LocalMachine, kSettingsKey);
}

bool install_explorer_menu(Registry& registry, platform::Ui& ui, std::string_view own_executable) {
  // Without the right to write the machine's rows, this user's menu: said so.
  try {
    register_handler(registry, own_executable, kMachine);
    ui.show_message(msg::kExplorerMenuInstalled);
    return true;
  } catch (const RegistryError& error) {
    if (!platform::os_error_is_access_denied(error.code())) {
      ui.show_message(msg::registry_not_changed(error.path(), error.reason(), false));
      return false;
    }
  }
  return run_command(ui, msg::explorer_menu_installed_for_user(),
                     [&] { register_handler(registry, own_executable, kUser); });
}

bool clear_explorer_menu(Registry& registry, platform::Ui& ui) {
  return run_command(ui, msg::kExplorerMenuCleared, [&] { UnRegistryReg(registry); });
}

bool clear_registration(Registry& registry, platform::Ui& ui) {
  if (!ui.confirm(msg::kRemoveRegistrationQuestion)) return false;
  return run_command(ui, msg::kRegistrationRemoved, [&] { remove_registration(registry); });
}

}  // namespace tarvik::registration
