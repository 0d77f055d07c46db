#include "format/messages.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <system_error>

#include "format/printable.h"
#include "platform/crypto.h"
#include "platform/error.h"

namespace tarvik::msg {

namespace {
// The fixed texts as they are; names and reasons (every part that is not a literal of this
// table) through printable(), since they may come from an archive.
bool g_native_paths = false;

// A file-system path (Windows text) as the user's system writes it.
struct Path {
  std::string_view text;
};

struct Part {
  Part(const char* fixed) : text(fixed) {}
  Part(std::string_view shown) : text(format::printable(shown)) {}
  Part(Path path) : text(format::printable(shown_path(path.text))) {}
  std::string text;
};
std::string join(std::initializer_list<Part> parts) {
  std::string s;
  for (const auto& p : parts) s += p.text;
  return s;
}
}  // namespace

void show_native_paths(bool native) { g_native_paths = native; }

std::string shown_path(std::string_view path) {
  if (!g_native_paths || path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':' ||
      path[2] != '\\')
    return std::string(path);
  std::string native(path.substr(2));
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

std::string archive_created(std::string_view archive) {
  return join({"Создан архив ", Path{archive}});
}

namespace {
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + format::printable(name);
  return text;
}
}  // namespace

std::string repair_offer(std::string_view failure, std::string_view recovery_file) {
  return (failure.empty() ? std::string() : std::string(failure) + "\n") +
         join({"Рядом есть данные для восстановления: ", Path{recovery_file}, ".\n"}) +
         std::string(kRepairQuestion);
}

std::string recovery_not_made(std::string_view recovery_file, std::string_view reason) {
  return join({"Данные для восстановления ", Path{recovery_file}, " не записаны: ", reason});
}

std::string repair_hint(std::string_view archive) {
  return join({"Рядом есть данные для восстановления; восстановить архив ", Path{archive},
               " можно командой repair"});
}

std::string recovery_made(std::string_view recovery_file, int percent) {
  return join({"Записаны данные для восстановления ", Path{recovery_file}, " (", std::string_view(std::to_string(percent)), " %)"});
}

std::string no_recovery_file(std::string_view recovery_file) {
  return join({"Нет данных для восстановления: файл ", Path{recovery_file}, " не найден"});
}

std::string recovery_file_unreadable(std::string_view recovery_file) {
  return join({"Данные для восстановления ", Path{recovery_file},
               " повреждены: их описание не читается ни в одной из двух копий"});
}

std::string recovery_whole(int percent, bool recovery_damaged, int left_percent) {
  std::string text = "Архив цел. Данные для восстановления: " + std::to_string(percent) + " %";
  if (!recovery_damaged) return text + ", целы.";
  return text + ", повреждены, но восполнимы (запас: " + std::to_string(left_percent) +
         " %); tarvik repair их восстановит.";
}

std::string recovery_repairable(const std::vector<std::string>& volumes, int used_percent) {
  return "Архив повреждён, но его можно восстановить. Повреждены тома: " + listed(volumes) +
         ". Повреждение займёт " + std::to_string(used_percent) +
         " % запаса данных для восстановления.";
}

std::string recovery_beyond(const std::vector<std::string>& volumes) {
  std::string text = "Архив повреждён сильнее, чем могут восстановить данные для восстановления";
  if (!volumes.empty()) text += ". Повреждены тома: " + listed(volumes);
  return text + ". Ничего не изменено.";
}

std::string volume_not_rebuilt(std::string_view volume) {
  return join({"Восстановленный том ", Path{volume},
               " не совпадает с исходным (его SHA-256 другой): архив не восстановлен"});
}

std::string archive_repaired(const std::vector<std::string>& volumes,
                             const std::vector<std::string>& kept, bool recovery_rewritten) {
  std::string text = "Архив восстановлен.";
  if (!volumes.empty()) text += " Восстановлены тома: " + listed(volumes) + ".";
  if (!kept.empty()) {
    std::vector<std::string> names;
    for (const auto& path : kept) names.push_back(shown_path(path));
    text += " Повреждённые файлы сохранены как " + listed(names) + ".";
  }
  if (recovery_rewritten) text += " Данные для восстановления переписаны заново.";
  return text;
}

std::string archive_whole_nothing_to_repair(std::string_view archive) {
  return join({"Архив ", Path{archive}, " цел: восстанавливать нечего."});
}

std::string repair_failed(std::string_view archive, std::string_view reason) {
  return join({"Архив ", Path{archive}, " не восстановлен: ", reason, ". Ничего не изменено."});
}

std::string grouped(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += "\u00A0";
    text += digits[i];
  }
  return text;
}

std::string file_count(std::uint64_t files) {
  const std::uint64_t tens = files % 100, ones = files % 10;
  const char* word = "файлов";
  if (tens < 11 || tens > 14) {
    if (ones == 1) word = "файл";
    if (ones >= 2 && ones <= 4) word = "файла";
  }
  return grouped(files) + " " + word;
}

std::string size_words(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " байт";
  const char* units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  while (unit + 1 < std::size(units) && bytes >= scale * 1024) {
    scale *= 1024;
    ++unit;
  }
  // Tenths, rounded; one decimal below 100 units, none above.
  const std::uint64_t tenths = (bytes * 10 + scale / 2) / scale;
  std::string number = std::to_string(tenths / 10);
  if (tenths < 1000 && tenths % 10 != 0) number += "," + std::to_string(tenths % 10);
  if (tenths >= 1000) number = grouped((bytes + scale / 2) / scale);
  return number + " " + units[unit];
}

std::string archive_made(std::string_view archive_name, std::uint64_t files, std::uint64_t bytes) {
  return join({"Создан архив ", archive_name, ": ", std::string_view(file_count(files)), ", ",
               std::string_view(size_words(bytes))});
}

std::string files_unpacked(std::uint64_t files, std::string_view folder) {
  const bool one = files % 10 == 1 && files % 100 != 11;
  return join({one ? "Распакован " : "Распаковано ", std::string_view(file_count(files)), " в ",
               Path{folder}});
}

std::string files_unpacked_skipping(std::uint64_t files, std::uint64_t skipped,
                                    std::string_view folder) {
  const bool one = skipped % 10 == 1 && skipped % 100 != 11;
  return files_unpacked(files, folder) + ", " + grouped(skipped) +
         (one ? " пропущен" : " пропущено");
}

std::string archive_made_skipping(std::string_view archive_name, std::uint64_t files,
                                  std::uint64_t bytes, std::uint64_t skipped) {
  const bool one = skipped % 10 == 1 && skipped % 100 != 11;
  return archive_made(archive_name, files, bytes) + ", " + grouped(skipped) +
         (one ? " пропущен" : " пропущено");
}

namespace {
constexpr std::string_view kSalvageWordsStart = "Извлечено файлов: ";
}  // namespace

std::string salvage_hint(std::string_view archive) {
  return join({"Извлечь уцелевшие файлы из ", Path{archive}, " можно командой unpack --salvage"});
}

std::string salvage_words(std::uint64_t extracted, std::uint64_t files,
                          const std::vector<std::string>& damaged, std::string_view rest_unreadable) {
  std::string words = std::string(kSalvageWordsStart) + grouped(extracted) + " из " + grouped(files) +
                      ". Повреждены и пропущены: " + grouped(damaged.size()) + ".";
  for (std::size_t i = 0; i < damaged.size() && i < kSalvageNamesShown; ++i)
    words += join({"\n", std::string_view(damaged[i])});
  if (damaged.size() > kSalvageNamesShown)
    words += "\nи ещё " + grouped(damaged.size() - kSalvageNamesShown);
  if (!rest_unreadable.empty())
    words += "\nОстальное прочитать не удалось: " + std::string(rest_unreadable);
  return words;
}

std::string salvage_refused_hidden(std::string_view archive, std::string_view reason) {
  return join({"Архив ", Path{archive},
               ": имена файлов скрыты, а их зашифрованная запись не проходит проверку подлинности (",
               reason, "). Извлечь уцелевшие файлы нельзя."});
}

std::string unreadable_reason(std::string_view reason) { return join({"Причина: ", reason}); }

std::string skipped_entry(std::string_view path) { return join({"Пропущен: ", Path{path}}); }

namespace {
// "12,5 КБ (12 800 байт)": the exact count where the words round.
std::string size_and_bytes(std::uint64_t bytes) {
  std::string words = size_words(bytes);
  if (bytes < 1024) return words;
  return words + " (" + grouped(bytes) + " байт)";
}

std::string version_line(std::string_view who, const std::optional<std::uint64_t>& size,
                         std::string_view time) {
  std::string line(who);
  std::string_view gap = ": ";
  if (size) {
    line += std::string(gap) + size_and_bytes(*size);
    gap = ", ";
  }
  if (!time.empty()) line += std::string(gap) + std::string(time);
  return line;
}
}  // namespace

std::string too_large_to_encrypt(std::string_view path) {
  return join({"Файл ", Path{path}, " слишком велик для шифрования: его сжатые данные больше 128 ТБ"});
}

std::string replace_headline(const platform::ReplaceQuestion& q) {
  std::string_view words;
  if (q.both_in_archive)
    words = "В архиве два файла с именами, которые различаются только регистром букв; первый уже "
            "распакован. Заменить его вторым?";
  else if (q.entry_is_folder)
    words = "На месте папки из архива уже есть файл. Заменить его папкой?";
  else if (q.existing_is_folder)
    words = "Здесь уже есть папка с таким именем. Файл из архива можно пропустить или распаковать "
            "под другим именем.";
  else
    words = "Файл уже есть. Заменить его файлом из архива?";
  return join({words, "\n", Path{q.path}});
}

std::string replace_existing_line(const platform::ReplaceQuestion& q) {
  if (q.both_in_archive) return version_line("Уже распакованный", q.existing_size, q.existing_time);
  if (q.existing_is_folder) return version_line("Имеющаяся папка", std::nullopt, q.existing_time);
  return version_line("Имеющийся файл", q.existing_size, q.existing_time);
}

std::string replace_entry_line(const platform::ReplaceQuestion& q) {
  if (q.entry_is_folder) return "Из архива: папка";
  return version_line("Файл из архива", q.entry_size, q.entry_time);
}

std::string replace_console_prompt(const platform::ReplaceQuestion& q) {
  return join({q.can_replace ? "Заменить " : "Пропустить ", Path{q.path},
               q.can_replace ? "? [Д]а, [Н]ет, [В]се, [И] никакие, [П]ереименовать, [О]тмена "
                             : "? [Н]ет, [И] никакие, [П]ереименовать, [О]тмена "});
}

std::string not_encrypted_refused(std::string_view archive) {
  return join({"Данные архива ", Path{archive}, " не зашифрованы: с --encrypted-only он не принимается"});
}

std::string no_errors_found(std::string_view archive) {
  return join({"Ошибок не найдено: ", Path{archive}});
}

std::string crc_error_whole(std::string_view file, std::string_view reason) {
  return join({"Подсчет CRC файла [", Path{file}, "] даёт oшибку: [", reason, "]"});
}

std::string crc_error_body(std::string_view file, std::string_view reason) {
  return join({"Подсчет CRC файла [", Path{file}, "] дает oшибку: [", reason, "]"});
}

std::string next_volume_missing(std::string_view full_path) {
  return join({"Следующий том архива ", Path{full_path}, " не найден!"});
}

std::string cannot_read(std::string_view file, std::string_view reason) {
  return join({"Не удалось прочитать файл ", Path{file}, ": ", reason});
}

std::string cannot_write(std::string_view file, std::string_view reason) {
  return join({"Не удалось записать файл ", Path{file}, ": ", reason});
}

std::string cannot_rename(std::string_view file, std::string_view new_name, std::string_view reason) {
  return join({"Не удалось переименовать ", Path{file}, " в ", new_name, ": ", reason});
}

std::string window_not_created(std::string_view what, std::string_view reason) {
  return join({"Не удалось создать окно ", what, ": ", reason});
}

std::string stub_missing(std::string_view file, std::string_view reason) {
  return join({"Нет заготовки самораскрывающегося архива ", Path{file}, ": ", reason});
}

std::string name_not_in_code_page(std::string_view name) {
  return join({"Имя ", Path{name},
               " нельзя записать в архив: в нём есть знаки, которых нет в кодовой странице "
               "Windows"});
}

std::string path_too_long(std::string_view path) {
  return join({"Путь ", Path{path}, " слишком длинный для архива (больше 999 знаков)"});
}

std::string damaged_archive(std::string_view volume, std::string_view reason) {
  return join({"Архив поврежден! Том ", Path{volume}, ": ", reason});
}

std::string password_prompt(std::string_view archive) {
  return join({"Архив: ", Path{archive}});
}

std::string not_an_archive(std::string_view file) {
  return join({"Файл ", Path{file}, " не является архивом KZV"});
}

std::string listing_failed(std::string_view archive, std::string_view reason) {
  return join({"Не удалось показать содержимое архива ", Path{archive}, ":\n", reason});
}

std::string damaged_entry(std::string_view entry, std::string_view reason) {
  return join({"Архив поврежден! Запись ", entry, ": ", reason});
}

std::string damaged_foreign_archive(std::string_view archive, std::string_view reason) {
  return join({"Архив поврежден! Файл ", Path{archive}, ": ", reason});
}

std::string link_not_extracted(std::string_view entry) {
  return join({"Запись ", entry, " не извлечена: это ссылка, а ссылок Tarvik не создаёт"});
}

std::string special_not_extracted(std::string_view entry) {
  return join({"Запись ", entry, " не извлечена: это не файл и не папка (устройство или канал)"});
}

std::string foreign_unreadable(std::string_view archive, std::string_view reason) {
  return join({"Архив ", Path{archive}, " не открыт: ", reason});
}

std::string unsafe_entry(std::string_view entry) {
  return join({"Запись ", entry,
               " не извлечена: её путь ведёт за пределы папки распаковки или называет "
               "устройство"});
}

std::string cannot_open(std::string_view path, std::string_view reason) {
  return join({"Не удалось открыть ", Path{path}, ": ", reason});
}

std::string cannot_drag(std::string_view path, std::string_view reason) {
  return join({"Не удалось перетащить ", Path{path}, ": ", reason});
}

std::string cannot_open_folder(std::string_view path, std::string_view reason) {
  return join({"Не удалось открыть папку ", Path{path}, ": ", reason});
}

std::string unrecognised_request(std::string_view request) {
  return join({"Непонятный запрос в командной строке: ", request,
               "\nОжидаются пути, каждый со звёздочкой \"*\" после него, и знак \"<\" или "
               "\">\", либо путь к архиву."});
}

std::string about_version(std::string_view version) { return join({"Версия ", version}); }

std::string usage_needs_value(std::string_view option) {
  return join({"после ", option, " нужно значение"});
}

std::string usage_unknown_option(std::string_view option) {
  return join({"неизвестный ключ ", option});
}

std::string usage_cannot_pack(std::string_view item) { return join({"нельзя упаковать ", item}); }

std::string usage_items_in_one_folder(std::string_view item) {
  return join({"все элементы должны лежать в одной папке: ", item});
}

std::string usage_unknown_command(std::string_view command) {
  return join({"неизвестная команда ", command});
}

std::string no_such_entry(std::string_view name, std::string_view level, std::string_view archive) {
  return join({"Нет записи ", name, " на уровне ", level, " архива ", Path{archive}});
}

std::string request_item_not_in_folder(std::string_view item, std::string_view folder) {
  return join({"Элемент запроса не найден в папке ", folder, ": ", item,
               "\nВсе элементы должны лежать в одной папке. Запрос не выполнен, ничего не "
               "записано."});
}

std::string error_text(const std::exception& e) {
  if (const auto* crypto = dynamic_cast<const platform::crypto::CryptoError*>(&e))
    return crypto_failed(crypto->call(), crypto->code());
  if (dynamic_cast<const platform::Error*>(&e)) return e.what();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string(kOutOfMemory);
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    // std::thread and its kin: the code's words from the system, never the library's English.
    const std::error_category& category = system->code().category();
#ifdef _WIN32
    const bool os_code = category == std::system_category();  // errno values mean other words
#else
    const bool os_code = category == std::system_category() || category == std::generic_category();
#endif
    if (os_code) {
      const std::string words = platform::describe_os_error(system->code().value());
      return join({kUnexpectedError, ": ", std::string_view(words)});
    }
  }
  return std::string(kUnexpectedError);
}

std::string error_reason(const std::exception& e) {
  if (const auto* os = dynamic_cast<const platform::OsError*>(&e)) return os->reason();
  if (dynamic_cast<const platform::OutOfMemory*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
    return std::string(kNotEnoughMemoryReason);
  return error_text(e);
}

std::string crypto_failed(std::string_view call, std::uint64_t code) {
  if (code == 0) return join({"Ошибка шифрования: ", call});
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(code));
  return join({"Ошибка шифрования: ", call, " (", std::string_view(hex), ")"});
}

std::string entry_clash(std::string_view entry, std::string_view other, bool other_is_file) {
  return join({"Запись ", entry, " не извлечена: в архиве уже есть ",
               other_is_file ? "файл " : "папка ", other});
}

std::string name_too_long(std::string_view entry) {
  return join({"Запись ", entry, " не извлечена: имя слишком длинное для файловой системы"});
}

std::string cannot_create_journal(std::string_view file, std::string_view reason) {
  return join({"Не удалось создать журнал отката ", Path{file}, ": ", reason});
}

std::string bad_volume_size(std::string_view text) {
  return join({"Размер тома задан неверно: ", text, " (нужно целое число килобайтов)"});
}

std::string bad_archive_name(std::string_view name) {
  return join({"Недопустимое имя архива: ", name, " (без \\ / : * ? \" < > |)"});
}

std::string registry_not_changed(std::string_view key, std::string_view reason,
                                 bool for_administrator) {
  auto text = join({"Не удалось изменить реестр Windows: ", key, ": ", reason});
  if (for_administrator) {
    text += "\nИзменять эти записи может только администратор: запустите Tarvik от имени "
            "администратора.";
  }
  return text;
}

std::string recovered_journal(std::string_view journal, std::string_view undone) {
  std::string text = join({"Найден журнал прерванной операции ", Path{journal},
                           ": всё, что она успела создать, удалено, а заменённые ею файлы возвращены."});
  if (!undone.empty()) text += "\n" + std::string(undone);
  return text;
}

std::string undone_changes(std::string_view folder, std::uint64_t files, std::uint64_t folders,
                           std::uint64_t replaced) {
  std::string parts;
  const auto part = [&](std::string_view words, std::uint64_t count) {
    if (count == 0) return;
    if (!parts.empty()) parts += ", ";
    parts += std::string(words) + " — " + grouped(count);
  };
  part("удалено файлов", files);
  part(files ? "папок" : "удалено папок", folders);
  part("возвращено заменённых файлов", replaced);
  return join({"Отменены изменения в папке ", Path{folder}, parts.empty() ? "." : ": ",
               std::string_view(parts), parts.empty() ? "" : "."});
}

std::string undone_status(std::string_view folder) {
  return join({"Прерванная операция в папке ", Path{folder}, " отменена"});
}

std::string cannot_put_back(std::string_view original, std::string_view copy) {
  return join({"Не удалось вернуть файл ", Path{original}, ": он остался под именем ", Path{copy}});
}

std::string cannot_remove(std::string_view file) {
  return join({"Не удалось удалить созданный файл ", Path{file}});
}

std::string cannot_journal(std::string_view path) {
  return join({"Путь ", Path{path},
               " нельзя записать в журнал отката: в нём есть знак > или пробел в начале или "
               "в конце"});
}

std::string cannot_journal_name(std::string_view path) {
  return join({"Путь ", Path{path},
               " нельзя записать в журнал отката: в нём есть знаки, которых нет в кодовой "
               "странице Windows"});
}

std::string failed_run_undone(std::string_view failure) {
  return join({failure, "\n\n", kFailedRunUndone});
}

std::string field_not_readable(std::string_view field) {
  return join({field, " имеет неверное значение"});
}

std::string name_not_for_windows(std::string_view path) {
  return join({"Имя ", Path{path},
               " нельзя записать в архив: такого имени не допускает Windows (знаки < > : \" / "
               "| ? *, управляющие знаки, пробел или точка в конце, имена устройств)"});
}

std::string linked_entry(std::string_view entry, std::string_view link) {
  return join({"Запись ", entry, " не извлечена: на её пути ссылка ", Path{link},
               ", а через ссылки распаковка не пишет"});
}

std::string explorer_menu_installed_for_user() {
  return join({kExplorerMenuInstalled, " (только для текущего пользователя: для всех нужны права администратора)"});
}

std::string zip_refused(std::string_view path, std::string_view reason) {
  return join({reason, ". Архив ", Path{path}, " не создан."});
}

std::string archive_exists(std::string_view path) {
  return join({kArchiveExists, "\n", Path{path}});
}

MessageKind kind_of(std::string_view text) {
  for (std::string_view done : {kExtractionDone, kExplorerMenuInstalled, kExplorerMenuCleared,
                                kRegistrationRemoved, kFailedRunUndone, kOperationCancelled,
                                kRegisteredForUser})
    if (text == done) return MessageKind::Information;
  for (std::string_view correctable : {kNoArchiveName, kArchiveExists, kOpenDrive, kNoVolumeSize,
                                       kNothingSelected, kNoArchiveChosen, kPasswordNotInCodePage,
                                       kEncryptionNeedsPassword, kPasswordsDiffer, kPasswordTooLong,
                                       kEncryptionPasswordTooLong, kNoTargetFolder})
    if (text == correctable) return MessageKind::Warning;
  // The composed texts, by the words they begin with (a path never comes first).
  const std::string journal = recovered_journal("");
  const std::string volume_size = bad_volume_size(""), archive_name = bad_archive_name("");
  const auto begins = [text](const std::string& whole, std::string_view stop) {
    return text.starts_with(whole.substr(0, whole.find(stop)));
  };
  if (begins(journal, ":") || text.starts_with(kExplorerMenuInstalled)) return MessageKind::Information;
  if (text.starts_with("Распакован ") || text.starts_with("Распаковано ")) return MessageKind::Information;
  if (text.starts_with("Архив восстановлен.") || text.starts_with("Архив цел") ||
      text.ends_with("восстанавливать нечего."))
    return MessageKind::Information;
  if (text.starts_with(kSalvageWordsStart)) return MessageKind::Warning;
  // A check's verdict, after the line that says what guards the archive.
  std::string_view verdict = text;
  for (std::string_view guard : {kProtectionNone, kProtectionPassword, kProtectionEncryptedData,
                                 kProtectionEncryptedWhole, kProtectionEncryptedNames})
    if (text.starts_with(std::string(guard) + "\n")) verdict = text.substr(guard.size() + 1);
  if (verdict.starts_with(no_errors_found(""))) return MessageKind::Information;
  if (begins(volume_size, ":") || begins(archive_name, ":") || text.starts_with(kArchiveExists))
    return MessageKind::Warning;
  return MessageKind::Error;
}

}  // namespace tarvik::msg
