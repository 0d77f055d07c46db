// The message table: which icon each kind of text is shown with.
#include "format/messages.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/crypto.h"
#include "platform/error.h"

using namespace tarvik;
using msg::MessageKind;

// Each case pairs a finished text with the icon kind that msg::kind_of must pick for it. Fixed
// constants, texts built with Cyrillic arguments and a two-line text are all mixed here, so
// kind_of is judged only on the whole string it receives. The last case puts an information text
// where a path goes and still expects Error, so the match has to rest on the words at the start of
// the text.
TEST(Messages, KindOfEachText) {
  // The text is held as std::string so that converted constants and the builders' returned strings
  // fit the same field.
  struct Case {
    std::string text;
    MessageKind kind;
  };
  const Case cases[] = {
      {std::string(msg::kExtractionDone), MessageKind::Information},
      {std::string(msg::kExplorerMenuInstalled), MessageKind::Information},
      {std::string(msg::kExplorerMenuCleared), MessageKind::Information},
      {std::string(msg::kRegistrationRemoved), MessageKind::Information},
      {std::string(msg::kFailedRunUndone), MessageKind::Information},
      {msg::recovered_journal("C:\\Program Files\\Tarvik\\tarvik.jrn"), MessageKind::Information},
      {msg::files_unpacked(40, "C:\\Загрузки"), MessageKind::Information},
      {msg::files_unpacked(1, "C:\\Загрузки"), MessageKind::Information},
      {std::string(msg::kNoArchiveChosen), MessageKind::Warning},
      {std::string(msg::kNothingSelected), MessageKind::Warning},
      {std::string(msg::kNoArchiveName), MessageKind::Warning},
      {std::string(msg::kNoVolumeSize), MessageKind::Warning},
      {std::string(msg::kOpenDrive), MessageKind::Warning},
      {std::string(msg::kArchiveExists), MessageKind::Warning},
      {msg::bad_volume_size("12а"), MessageKind::Warning},
      {msg::bad_archive_name("a:b"), MessageKind::Warning},
      {std::string(msg::kNoTargetFolder), MessageKind::Warning},
      {msg::no_errors_found("C:\\a.kzv"), MessageKind::Information},
      {std::string(msg::kProtectionEncryptedNames) + "\n" + msg::no_errors_found("C:\\a.kzv"),
       MessageKind::Information},
      {std::string(msg::kWrongPassword), MessageKind::Error},
      {std::string(msg::kSelfExtractingWrongPassword), MessageKind::Error},
      {std::string(msg::kChecksumError), MessageKind::Error},
      {std::string(msg::kWrongVersion), MessageKind::Error},
      {std::string(msg::kWrongFormat), MessageKind::Error},
      {msg::not_an_archive("C:\\a\\текст.kzv"), MessageKind::Error},
      {msg::next_volume_missing("C:\\a\\b.002.kzv"), MessageKind::Error},
      {msg::cannot_write("C:\\a", "нет места на диске"), MessageKind::Error},
      {msg::cannot_rename("C:\\a\\б.txt", "в.txt", "отказано в доступе"), MessageKind::Error},
      {msg::window_not_created("TMain", "недостаточно ресурсов"), MessageKind::Error},
      {msg::damaged_archive("C:\\a.kzv", msg::kPasswordRecordDamaged), MessageKind::Error},
      {msg::crypto_failed("BCryptEncrypt", 0xC000000D), MessageKind::Error},
      {msg::cannot_open_folder("C:\\Нет", msg::kNoSuchFolder), MessageKind::Error},
      {msg::cannot_open_folder("C:\\a\\б.txt", msg::kFileNotFolder), MessageKind::Error},
      // A path that reads like an information text changes nothing: the words come first.
      {msg::cannot_open(std::string(msg::kExtractionDone), "нет доступа"), MessageKind::Error},
  };
  for (const Case& c : cases) {
    // The loop has no index, so the trace shows which text failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(msg::kind_of(c.text), c.kind);
  }
}

// A failed rename names the file, the new name and the reason; a name that holds what looks
// like a placeholder is shown as it is.
TEST(Messages, RenameFailureNamesBothNames) {
  // The layout is the fixed words, the old path, "в", the new name, a colon, then the reason.
  EXPECT_EQ(msg::cannot_rename("C:\\d\\а.txt", "Б.txt", "файл уже существует"),
            "Не удалось переименовать C:\\d\\а.txt в Б.txt: файл уже существует");
  // Arguments that hold "%1", "%2" or "%3" come out unchanged, so one argument's text is never
  // replaced by another argument.
  EXPECT_EQ(msg::cannot_rename("C:\\d\\%2.txt", "%1 %3.txt", "%2"),
            "Не удалось переименовать C:\\d\\%2.txt в %1 %3.txt: %2");
}

// The code is printed as 0x and eight uppercase hex digits. A 64-bit argument whose value fits in
// 32 bits prints the same way. A code of 0 drops the parentheses.
TEST(Messages, CryptoFailureNamesTheCallAndItsCode) {
  EXPECT_EQ(msg::crypto_failed("BCryptEncrypt", 0xC000000D),
            "Ошибка шифрования: BCryptEncrypt (0xC000000D)");
  EXPECT_EQ(msg::crypto_failed("EVP_EncryptUpdate", 0x1C8000E5ull),
            "Ошибка шифрования: EVP_EncryptUpdate (0x1C8000E5)");
  // A library that gave no code: the call alone.
  EXPECT_EQ(msg::crypto_failed("RAND_bytes", 0), "Ошибка шифрования: RAND_bytes");
}

// The words at the end of a run: counts agree with their number, sizes read as a person
// writes them (a comma before the tenths).
TEST(Messages, WordsAtTheEndOfARun) {
  // A count followed by its expected wording, noun form and digit grouping included.
  struct Count {
    std::uint64_t n;
    const char* text;
  };
  // The noun follows the Russian count rule. A number ending in 1, but not in 11, takes "файл", so
  // 1, 21 and 1001 do but 111 does not. Endings 2 to 4, but not 12 to 14, take "файла". Every
  // other number takes "файлов". From four digits up, groups of three are split by a no-break
  // space (U+00A0), so 1234567 becomes "1 234 567".
  for (const Count& c : {Count{0, "0 файлов"}, Count{1, "1 файл"}, Count{2, "2 файла"}, Count{4, "4 файла"},
                         Count{5, "5 файлов"}, Count{11, "11 файлов"}, Count{12, "12 файлов"},
                         Count{14, "14 файлов"}, Count{21, "21 файл"}, Count{22, "22 файла"},
                         Count{111, "111 файлов"}, Count{1001, "1\u00A0001 файл"},
                         Count{20000, "20\u00A0000 файлов"}, Count{1234567, "1\u00A0234\u00A0567 файлов"}})
    EXPECT_EQ(msg::file_count(c.n), c.text);
  // What a recovered journal undid: the parts of none left out.
  EXPECT_EQ(msg::undone_changes("C:\\d", 3, 1, 2),
            "Отменены изменения в папке C:\\d: удалено файлов — 3, папок — 1, возвращено заменённых файлов — 2.");
  // A zero count is dropped along with its words, so folders alone read "удалено папок — 2" and
  // not "удалено файлов — 0, папок — 2".
  EXPECT_EQ(msg::undone_changes("C:\\d", 0, 2, 0), "Отменены изменения в папке C:\\d: удалено папок — 2.");
  // Only replaced files: the "удалено" part is left out entirely.
  EXPECT_EQ(msg::undone_changes("C:\\d", 0, 0, 1),
            "Отменены изменения в папке C:\\d: возвращено заменённых файлов — 1.");
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  // Below 1024 the exact byte count is shown, with no digit grouping (1023). Above that, sizes go
  // in steps of 1024 with one decimal after a comma. For example 12800/1024 = 12,5, and
  // 3565158/1048576 ≈ 3,4. A zero decimal is not shown, so 120 MiB reads "120". 104857599 is one
  // byte short of 100 MiB and still reads "100 МБ", so the tenths are rounded, not cut.
  for (const Size& c : {Size{0, "0 байт"}, Size{1023, "1023 байт"}, Size{1024, "1 КБ"}, Size{12800, "12,5 КБ"},
                        Size{3565158, "3,4 МБ"}, Size{125829120, "120 МБ"}, Size{1610612736, "1,5 ГБ"},
                        Size{104857599, "100 МБ"}})
    EXPECT_EQ(msg::size_words(c.bytes), c.text) << c.bytes;
  // archive_made joins the name, file_count and size_words in that order.
  EXPECT_EQ(msg::archive_made("X.kzv", 12, 3565158), "Создан архив X.kzv: 12 файлов, 3,4 МБ");
  EXPECT_EQ(msg::files_unpacked(40, "C:\\Загрузки"), "Распаковано 40 файлов в C:\\Загрузки");
  // The verb agrees with the count as well: "Распаковано" for 40, singular "Распакован" for 21.
  EXPECT_EQ(msg::files_unpacked(21, "C:\\a"), "Распакован 21 файл в C:\\a");
}

// What reaches an edge is told in the program's words: never a library's English what().
TEST(Messages, ErrorTextAtTheEdges) {
  // One exception of each kind that can reach a message box: the program's own OS, crypto and
  // memory errors, and three standard-library ones.
  const platform::OsError os(platform::os_error_not_found(), "C:\\a.txt");
  const platform::crypto::CryptoError crypto("BCryptDecrypt", 0xC000000D);
  const platform::OutOfMemory codec(std::string(msg::kOutOfMemory));
  const std::bad_alloc no_memory;
  const std::runtime_error english("vector::_M_range_check");
  const std::system_error thread(std::make_error_code(std::errc::resource_unavailable_try_again),
                                 "thread could not start");
  // An OsError already holds the program's wording, so error_text and error_reason pass it through
  // unchanged.
  EXPECT_EQ(msg::error_text(os), os.what());
  EXPECT_EQ(msg::error_reason(os), os.reason());
  // A CryptoError is worded exactly as crypto_failed words its call and code.
  EXPECT_EQ(msg::error_text(crypto), "Ошибка шифрования: BCryptDecrypt (0xC000000D)");
  EXPECT_EQ(crypto.call(), "BCryptDecrypt");
  EXPECT_EQ(msg::error_text(codec), msg::kOutOfMemory);
  EXPECT_EQ(msg::error_reason(codec), msg::kNotEnoughMemoryReason);
  // std::bad_alloc maps to the same text and reason as the program's own OutOfMemory.
  EXPECT_EQ(msg::error_text(no_memory), msg::kOutOfMemory);
  EXPECT_EQ(msg::error_reason(no_memory), msg::kNotEnoughMemoryReason);
  // Any other std::exception gets the generic text; its English what() is dropped.
  EXPECT_EQ(msg::error_text(english), msg::kUnexpectedError);
  const std::string thread_text = msg::error_text(thread);
  // For a std::system_error, more may follow the generic text, but never the library's English
  // message.
  EXPECT_TRUE(thread_text.starts_with(msg::kUnexpectedError)) << thread_text;
  EXPECT_EQ(thread_text.find("thread could not start"), std::string::npos) << thread_text;
}
