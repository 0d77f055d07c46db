// The console front end end to end: real folders packed and unpacked by the tarvik program,
// self-extracting archives run on their own, and the exit statuses and messages users see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <unordered_set>

#include "../unpack/archive_fixture.h"
#include "browse/table.h"
#include "format/base64.h"
#include "format/encryption.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/password.h"
#include "format/records.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/utf8.h"
#include "process.h"
#include "test_support.h"
#include "unreadable_file.h"

using namespace tarvik;
using tarvik::test::run_program;
using tarvik::test::TempDir;

namespace {

// The console program shows paths as this system writes them ("/tmp/a" on Linux): so do the
// texts the tests expect of it.
const bool kNativePaths = [] {
  msg::show_native_paths(platform::console::native_paths());
  return true;
}();

// Bytes that compress partly, like real files: mostly three letters, every seventh random.
std::string mixed_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() % 7 == 0 ? gen() : 'a' + gen() % 3);
  return s;
}

// Every file and folder below `root` (Windows path) with its contents ("<dir>" for folders),
// named by its path below `root` in Windows form ("\\A\\b.txt").
test::Tree tree(const std::string& root) {
  test::Tree out;
  for (auto& [name, contents] : test::snapshot(*platform::fs::to_native(root), {})) {
    std::string rel = "\\" + name;
    std::replace(rel.begin(), rel.end(), '/', '\\');
    out[rel] = std::move(contents);
  }
  return out;
}

// A path as the user types it on this system: native on Linux, Windows text on Windows.
std::string arg(const std::string& win_path) {
#ifdef _WIN32
  return win_path;
#else
  return platform::fs::to_native(win_path)->string();
#endif
}

test::RunResult tarvik_run(const std::vector<std::string>& args, const std::string& folder,
                           const std::string& input = "") {
  return run_program(TARVIK_CLI, args, folder, input);
}

struct Sample {
  TempDir dir;
  std::string src = dir.win("Рабочая папка");
  std::string out = dir.win("Выход");

  Sample() {
    put("отчёт.txt", "Отчёт за год\n");
    put("папка\\данные.bin", mixed_bytes(300 * 1024, 1));
    put("папка\\вложенная\\пусто.txt", "");
    put("1023.bin", mixed_bytes(1023, 2));
    put("1025.bin", mixed_bytes(1025, 3));
    platform::fs::create_directory(src + "\\пустая");
    platform::fs::set_last_write_time(src + "\\отчёт.txt", {2025, 3, 4, 5, 6, 7});
    platform::fs::set_attributes(src + "\\1023.bin",
                                 platform::fs::kReadOnly | platform::fs::kArchive);
  }
  void put(const std::string& relative, const std::string& bytes) {
    test::write_file(*platform::fs::to_native(src + "\\" + relative), bytes);
  }
  std::vector<std::string> items() const {
    return {"отчёт.txt", "папка", "1023.bin", "1025.bin", "пустая"};
  }
  // The source tree without the archive volumes.
  test::Tree source_tree() const {
    auto t = tree(src);
    std::erase_if(t, [](auto& kv) { return kv.first.ends_with(".kzv") || kv.first.ends_with(".exe"); });
    return t;
  }
};

}  // namespace

TEST(Cli, HelpIsRussianAndSaysWhatThePasswordGuards) {
  TempDir dir;
  auto r = tarvik_run({"--help"}, dir.win());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("tarvik pack"), std::string::npos);
  EXPECT_NE(r.out.find("Пароль без -e защищает только открытие архива"), std::string::npos);
  EXPECT_NE(r.out.find("Открытыми остаются имена файлов и папок, их размеры, даты"), std::string::npos);
  EXPECT_NE(r.out.find("С -E зашифровано и это"), std::string::npos);
  EXPECT_EQ(r.out.find("изменение любого байта"), std::string::npos) << "a promise the format does not keep";
  EXPECT_NE(tarvik_run({"frobnicate"}, dir.win()).status, 0);
}

TEST(Cli, RoundTripsSingleAndMultiVolumeWithAndWithoutPassword) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string first;
  } cases[] = {
      {"single", {}, "архив.kzv"},
      {"password", {"-p", "Секрет 1"}, "архив.kzv"},
      {"volumes of 7 KB", {"-v", "7"}, "архив.001.kzv"},
      {"volumes of 1 KB with password", {"-v", "1", "-p", "x"}, "архив.001.kzv"},
      {"fastest level", {"-l", "1"}, "архив.kzv"},
      {"smallest level, volumes", {"-l", "12", "-v", "3"}, "архив.001.kzv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    std::vector<std::string> args = {"pack", "-n", "архив"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto items = s.items();
    args.insert(args.end(), items.begin(), items.end());
    auto packed = tarvik_run(args, s.src);
    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_TRUE(platform::fs::is_file(s.src + "\\" + c.first));

    std::vector<std::string> unpack = {"unpack", arg(s.src + "\\" + c.first), "-C", arg(s.out)};
    if (c.options.size() == 2 && c.options[0] == "-p") unpack.insert(unpack.end(), {"-p", c.options[1]});
    if (c.options.size() == 4 && c.options[2] == "-p") unpack.insert(unpack.end(), {"-p", c.options[3]});
    auto unpacked = tarvik_run(unpack, s.dir.win());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(tree(s.out), s.source_tree());
    EXPECT_EQ(platform::fs::last_write_time(s.out + "\\отчёт.txt"),
              (platform::fs::LocalTime{2025, 3, 4, 5, 6, 0}));
    EXPECT_EQ(platform::fs::attributes(s.out + "\\1023.bin") & platform::fs::kReadOnly,
              platform::fs::kReadOnly);
    EXPECT_EQ(tarvik_run({"test", arg(s.src + "\\" + c.first), "-p", "x", "-p",
                          c.options.size() >= 2 && c.options[c.options.size() - 2] == "-p"
                              ? c.options.back()
                              : ""},
                         s.dir.win())
                  .status,
              0);
  }
}

TEST(Cli, FailuresExitNonZeroWithTheSystemsMessage) {
  Sample s;
  ASSERT_EQ(tarvik_run({"pack", "-n", "a", "-p", "верно", "отчёт.txt"}, s.src).status, 0);
  // An archive of that name exists.
  auto again = tarvik_run({"pack", "-n", "a", "отчёт.txt"}, s.src);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Такой архив уже есть!"), std::string::npos);
  // A wrong password extracts nothing.
  auto wrong = tarvik_run({"unpack", "a.kzv", "-C", arg(s.out), "-p", "неверно"}, s.src);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("Неверный пароль для распаковки!"), std::string::npos);
  EXPECT_FALSE(platform::fs::exists(s.out));
  // The password answered on standard input.
  auto asked = tarvik_run({"unpack", "a.kzv", "-C", arg(s.out)}, s.src, "верно\n");
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_TRUE(platform::fs::is_file(s.out + "\\отчёт.txt"));
  // Items from two folders.
  auto split = tarvik_run({"pack", "отчёт.txt", arg(s.src + "\\папка\\вложенная\\пусто.txt")}, s.src);
  EXPECT_EQ(split.status, 2);
  // Levels outside 1 to 12 are wrong arguments; nothing is made.
  for (const char* level : {"0", "13", "x", ""}) {
    SCOPED_TRACE(level);
    auto wrong_level = tarvik_run({"pack", "-n", "l", "-l", level, "отчёт.txt"}, s.src);
    EXPECT_EQ(wrong_level.status, 2);
    EXPECT_NE(wrong_level.err.find("уровень сжатия от 1 до 12"), std::string::npos) << wrong_level.err;
    EXPECT_FALSE(platform::fs::exists(s.src + "\\l.kzv"));
  }
  // Volumes of 0 KB are refused before anything is read.
  auto zero = tarvik_run({"pack", "-n", "z", "-v", "0", "отчёт.txt"}, s.src);
  EXPECT_EQ(zero.status, 1);
  EXPECT_NE(zero.err.find(msg::bad_volume_size("0")), std::string::npos) << zero.err;
  EXPECT_FALSE(platform::fs::exists(s.src + "\\z.001.kzv"));
  // A target folder with no form in the code page: a message naming it, nothing made, and the
  // run ends in order.
  const std::string foreign = s.dir.win("日本");
  auto no_form = tarvik_run({"unpack", "a.kzv", "-C", arg(foreign + "\\new"), "-p", "верно"}, s.src);
  EXPECT_EQ(no_form.status, 1);
  EXPECT_NE(no_form.err.find(msg::shown_path(foreign)), std::string::npos) << no_form.err;
  EXPECT_FALSE(platform::fs::exists(foreign));
}

// An archive already there is not replaced without -o, and the refusal names it; with -o an
// older set of five volumes gives way to one of two, and no volume of the older set is left.
TEST(Cli, AnOlderArchiveIsReplacedOnlyWithMinusO) {
  Sample s;
  ASSERT_EQ(tarvik_run({"pack", "-n", "набор", "-v", "1", "1025.bin", "папка"}, s.src).status, 0);
  ASSERT_TRUE(platform::fs::exists(s.src + "\\набор.005.kzv"));
  const auto older = tree(s.src);
  auto refused = tarvik_run({"pack", "-n", "набор", "-v", "1", "1023.bin", "1025.bin"}, s.src);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(msg::archive_exists(s.src + "\\набор.001.kzv")), std::string::npos)
      << refused.err;
  EXPECT_EQ(tree(s.src), older);

  auto replaced = tarvik_run({"pack", "-n", "набор", "-v", "1", "-o", "1023.bin", "1025.bin"}, s.src);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  // Fewer volumes than the older set had, and none of the older set after them (they would
  // follow on from the new ones).
  int made = 1;
  while (platform::fs::exists(s.src + "\\набор.00" + std::to_string(made + 1) + ".kzv")) ++made;
  EXPECT_GE(made, 2);
  EXPECT_LT(made, 5);
  EXPECT_EQ(tarvik_run({"test", "набор.001.kzv"}, s.src).status, 0);
}

// A file the console cannot read fails the pack, naming it; --skip-unreadable leaves it out
// and names it after the archive.
TEST(Cli, UnreadableFilesFailThePackUnlessSkipped) {
  Sample s;
  const std::string locked = s.src + "\\занят.bin";
  test::UnreadableFile held(locked, "x");  // (a pipe elsewhere: never read by the test)
  auto failed = tarvik_run({"pack", "-n", "с", "отчёт.txt", "занят.bin"}, s.src);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(msg::cannot_read(locked, "")), std::string::npos) << failed.err;
  EXPECT_FALSE(platform::fs::exists(s.src + "\\с.kzv"));
  auto skipped = tarvik_run({"pack", "-n", "с", "--skip-unreadable", "отчёт.txt", "занят.bin"}, s.src);
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find(msg::skipped_entry(locked)), std::string::npos) << skipped.out;
  auto listed = tarvik_run({"list", "с.kzv"}, s.src);
  EXPECT_NE(listed.out.find("отчёт.txt"), std::string::npos);
  EXPECT_EQ(listed.out.find("занят.bin"), std::string::npos);
}

TEST(Cli, ListAndExtractALevel) {
  Sample s;
  ASSERT_EQ(tarvik_run({"pack", "-v", "2", "-n", "l", "папка", "отчёт.txt"}, s.src).status, 0);
  auto top = tarvik_run({"list", "l.001.kzv"}, s.src);
  ASSERT_EQ(top.status, 0) << top.err;
  EXPECT_EQ(top.out.substr(0, top.out.find('\n')).find("Название"), 0u);
  EXPECT_NE(top.out.find("папка"), std::string::npos);
  EXPECT_EQ(top.out.find("данные.bin"), std::string::npos);  // not a direct child
  auto inner = tarvik_run({"list", "l.001.kzv", "папка"}, s.src);
  EXPECT_NE(inner.out.find("данные.bin"), std::string::npos);
  EXPECT_NE(inner.out.find("307200"), std::string::npos);

  auto extracted = tarvik_run({"extract", "l.001.kzv", "--level", "папка", "вложенная", "данные.bin",
                               "-C", arg(s.out)},
                              s.src);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  auto got = tree(s.out);
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got["\\данные.bin"], mixed_bytes(300 * 1024, 1));
  EXPECT_EQ(got["\\вложенная\\пусто.txt"], "");
}

// More rows than `tarvik list` holds: what it prints is the table of a single walk, on a sound
// archive and on one damaged past the held rows (then with the message once and status 1).
TEST(Cli, ListOfMoreRowsThanHeldPrintsTheTableOfOneWalk) {
  TempDir dir;
  // Rows of about 1 KiB (names of 480 Cyrillic letters): 5,000 of them pass what is held.
  std::string letters;
  for (int i = 0; i < 480; ++i) letters += "ж";
  test::FixtureArchive a;
  for (int i = 0; i < 5000; ++i) {
    const std::string path = "\\" + std::to_string(i) + test::cp(letters);
    a.entries.push_back(i % 10 == 0 ? test::file(path, std::to_string(i)) : test::folder(path));
  }
  test::write_archive(dir.win(), "sound", a);
  a.entries.push_back(test::file("\\x", ""));
  a.entries.back().raw = "F999";
  test::write_archive(dir.win(), "damaged", a);

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"list", "-r", "sound.kzv"}, 0},
      {{"list", "sound.kzv", "\\"}, 0},
      {{"list", "-r", "damaged.kzv"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    browse::TableRequest request;
    request.first_volume = format::join_path(dir.win(), c.args[1] == "-r" ? c.args[2] : c.args[1]);
    if (c.args[1] != "-r") request.level = "";
    request.held_bytes = std::numeric_limits<std::size_t>::max();
    test::RecordingUi ui;
    std::string expected;
    const ops::Outcome outcome =
        browse::write_table(request, ui, [&](std::string_view piece) { expected += piece; });
    ASSERT_GT(expected.size(), browse::kHeldTableBytes);
    ASSERT_EQ(outcome == ops::Outcome::Done ? 0 : 1, c.status);
    // A whole table is followed by the line of what guards the archive.
    if (outcome == ops::Outcome::Done) expected += std::string(msg::kProtectionNone) + "\n";

    const auto ran = tarvik_run(c.args, dir.win());
    EXPECT_EQ(ran.status, c.status);
    EXPECT_TRUE(ran.out == expected) << "the table differs from the one of a single walk";
    ASSERT_EQ(ui.messages.size(), static_cast<std::size_t>(c.status));
    for (const auto& message : ui.messages) {
      const auto at = ran.err.find(message);
      EXPECT_NE(at, std::string::npos) << ran.err;
      EXPECT_EQ(ran.err.find(message, at + 1), std::string::npos) << ran.err;
    }
    if (c.status == 0) {
      EXPECT_EQ(ran.err, "");
    }
  }
}

// A self-extracting archive runs on its own, also under another file name and with its
// later volumes; the password is answered at the question.
TEST(Cli, SelfExtractingArchivesRunOnTheirOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the stub is Tarvik.exe: its self-extracting runs are tested in tests/app";
#endif
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string started_as;  // the first volume's name in the folder it runs from
    std::string input;
  } cases[] = {
      {"single", {}, "sfx.exe", ""},
      {"multi-volume renamed, with password", {"-v", "20", "-p", "пароль"}, "setup.exe", "пароль\n"},
      {"dotted name", {"-v", "40"}, "my.setup.exe", ""},
      {"encrypted, multi-volume", {"-e", "-p", "пароль", "-v", "20"}, "enc.exe", "пароль\n"},
      {"names hidden, multi-volume", {"-E", "-p", "пароль", "-v", "20"}, "hid.exe", "пароль\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    std::vector<std::string> args = {"pack", "-s", "-n", "sfx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto items = s.items();
    args.insert(args.end(), items.begin(), items.end());
    auto packed = tarvik_run(args, s.src);
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Move the volumes into a folder of their own, the first under its new name and the
    // later ones named after it.
    platform::fs::create_directory(s.out);
    std::string base = c.started_as.substr(0, c.started_as.size() - 4);
    std::vector<std::string> moved;
    for (auto& e : platform::fs::list_directory(s.src)) {
      if (!e.name.starts_with("sfx.")) continue;
      std::string to = e.name == "sfx.exe" || e.name == "sfx.001.exe"
                           ? c.started_as
                           : base + e.name.substr(3);  // ".002.kzv"
      platform::fs::rename_replace(s.src + "\\" + e.name, s.out + "\\" + to);
      moved.push_back(to);
    }
    if (c.options.empty()) {
      EXPECT_EQ(moved.size(), 1u);
    } else {
      EXPECT_GE(moved.size(), 3u);
    }
    auto ran = run_program(arg(s.out + "\\" + c.started_as), {}, s.out, c.input);
    ASSERT_EQ(ran.status, 0) << ran.err;
    auto got = tree(s.out);
    for (auto& name : moved) got.erase("\\" + name);
    EXPECT_EQ(got, s.source_tree());
  }
}

TEST(Cli, SelfExtractingWithAWrongPasswordExtractsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows the stub is Tarvik.exe: its self-extracting runs are tested in tests/app";
#endif
  Sample s;
  ASSERT_EQ(tarvik_run({"pack", "-s", "-p", "верно", "-n", "w", "отчёт.txt"}, s.src).status, 0);
  platform::fs::create_directory(s.out);
  platform::fs::rename_replace(s.src + "\\w.exe", s.out + "\\w.exe");
  auto ran = run_program(arg(s.out + "\\w.exe"), {}, s.out, "нет\n");
  EXPECT_NE(ran.status, 0);
  EXPECT_NE(ran.err.find("Неверный пароль!"), std::string::npos);
  EXPECT_EQ(tree(s.out).size(), 1u);
}

// Names of a hostile archive reach the terminal with their control characters written as
// codes, in the listing and in every message; `tarvik test` fails where unpack refuses,
// with the same messages.
TEST(Cli, HostileNamesCannotSteerTheTerminalAndTestAgreesWithUnpack) {
  TempDir dir;
  test::FixtureArchive a;
  a.entries = {test::file("\\title\x1b]0;pwned\x07.txt", "t"),
               test::file("\\harmless.txt\r..\\..\\.bashrc", "h"),
               test::folder("\\clear\x1b[2J"),
               test::file("\\ok.txt", "ok"),
               test::folder("\\ok.txt"),
               test::file("\\" + std::string(300, 'L'), "long")};
  test::write_archive(dir.win(), "h", a);

  const auto listed = tarvik_run({"list", "-r", "h.kzv"}, dir.win());
  const auto tested = tarvik_run({"test", "h.kzv"}, dir.win());
  const auto unpacked = tarvik_run({"unpack", "h.kzv", "-C", arg(dir.win("out"))}, dir.win());
  for (const auto* run : {&listed, &tested, &unpacked}) {
    for (const std::string* text : {&run->out, &run->err}) {
      EXPECT_EQ(text->find_first_of(std::string("\x1b\x07\r\0", 4)), std::string::npos) << *text;
    }
  }
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("title<1B>]0;pwned<07>.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("harmless.txt<0D>..\\..\\.bashrc"), std::string::npos);
  EXPECT_NE(listed.out.find("clear<1B>[2J"), std::string::npos);

  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(unpacked.status, 1);
  EXPECT_EQ(tested.out, "");
  EXPECT_EQ(tested.err, unpacked.err);
  for (const char* shown : {"\\title<1B>]0;pwned<07>.txt", "\\harmless.txt<0D>..\\..\\.bashrc",
                            "\\clear<1B>[2J", "в архиве уже есть файл \\ok.txt",
                            "имя слишком длинное"}) {
    EXPECT_NE(tested.err.find(shown), std::string::npos) << shown << "\n" << tested.err;
  }
  EXPECT_EQ(tree(dir.win("out")), (test::Tree{{"\\ok.txt", "ok"}}));
}

// Damage the user meets is named as damage: a self-extracting archive whose end is cut off or
// changed, a damaged password record (not a "wrong password"); and a password with no form in
// the code page is refused without being called a name or echoed.
TEST(Cli, DamagedArchivesAndUnwritablePasswordsAreNamed) {
  Sample s;
  ASSERT_EQ(tarvik_run({"pack", "-s", "-p", "верно", "-n", "x", "отчёт.txt"}, s.src).status, 0);
  ASSERT_EQ(tarvik_run({"pack", "-p", "верно", "-n", "k", "отчёт.txt"}, s.src).status, 0);
  const std::string exe = test::read_file(*platform::fs::to_native(s.src + "\\x.exe"));
  const std::string kzv = test::read_file(*platform::fs::to_native(s.src + "\\k.kzv"));
  // The password record's coded text, changed, and the volume sealed again.
  const auto bad_record = [](std::string bytes) {
    bytes[bytes.size() - 44 + 3 + 4] = '~';
    return test::sealed(bytes.substr(0, bytes.size() - 8));
  };
  struct Case {
    const char* name;
    std::string file;  // in s.out
    std::string bytes;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::string cut = format::join_path(s.out, "cut.exe");
  const std::string changed = format::join_path(s.out, "changed.exe");
  const std::string record = format::join_path(s.out, "record.exe");
  const std::string locked = format::join_path(s.out, "k.kzv");
  const Case cases[] = {
      {"cut off", "cut.exe", exe.substr(0, exe.size() - 20), {},
       msg::damaged_archive(cut, msg::kSelfExtractingTailMissing)},
      {"terminator changed", "changed.exe",
       exe.substr(0, exe.size() - 11) + "D{X" + exe.substr(exe.size() - 8), {},
       msg::damaged_archive(changed, msg::kSelfExtractingTailMissing)},
      {"self-extracting password record", "record.exe", bad_record(exe), {},
       msg::damaged_archive(record, msg::kPasswordRecordDamaged)},
      {"password record", "k.kzv", bad_record(kzv), {"test", arg(locked), "-p", "верно"},
       msg::damaged_archive(locked, msg::kPasswordRecordDamaged)},
  };
  platform::fs::create_directory(s.out);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // There the stub is the windowed Tarvik.exe: it shows these in a message box, tested with
    // the start-up's dispatch.
    if (c.args.empty()) continue;
#endif
    const std::string path = format::join_path(s.out, c.file);
    test::write_file(*platform::fs::to_native(path), c.bytes);
    std::filesystem::permissions(*platform::fs::to_native(path), std::filesystem::perms::owner_all);
    const auto ran = c.args.empty() ? run_program(arg(path), {}, s.out, "верно\n")
                                    : tarvik_run(c.args, s.out, "верно\n");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(c.expected), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("Неверный пароль"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("не указана команда"), std::string::npos) << ran.err;
  }
#ifndef _WIN32
  // The program alone still starts as itself.
  const auto plain = run_program(TARVIK_SFX, {}, s.out);
  EXPECT_EQ(plain.status, 2);
  EXPECT_NE(plain.err.find("не указана команда"), std::string::npos);
#endif

  const auto packed = tarvik_run({"pack", "-p", "日本語", "-n", "j", "отчёт.txt"}, s.src);
  EXPECT_EQ(packed.status, 1);
  EXPECT_NE(packed.err.find(msg::kPasswordNotInCodePage), std::string::npos) << packed.err;
  EXPECT_EQ(packed.err.find("日本語"), std::string::npos) << packed.err;
  EXPECT_EQ(packed.err.find("Имя"), std::string::npos) << packed.err;
  EXPECT_FALSE(platform::fs::exists(s.src + "\\j.kzv"));
}

namespace {

// Every volume of the archive `name` in `folder`, concatenated.
std::string all_volumes(const std::string& folder, const std::string& name) {
  std::string bytes;
  for (auto& e : platform::fs::list_directory(folder))
    if (e.name.starts_with(name + "."))
      bytes += test::read_file(*platform::fs::to_native(folder + "\\" + e.name));
  return bytes;
}

}  // namespace

// An encrypted archive holds no run of an incompressible file and no form of the password, and
// gives everything back with the password: single, multi-volume and self-extracting, through
// unpack, test, list and extract.
TEST(Cli, EncryptedArchivesHideTheDataAndGiveThemBack) {
  const std::string password = "Длинный пароль шифрования, больше 12 знаков!";
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string first;
  } cases[] = {
      {"single", {}, "e.kzv"},
      {"volumes of 2 KB", {"-v", "2"}, "e.001.kzv"},
      {"volumes of 1 KB, level 12", {"-v", "1", "-l", "12"}, "e.001.kzv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    std::mt19937 gen(7);
    std::string secret(200000, '\0');  // four segments
    for (auto& b : secret) b = static_cast<char>(gen());
    s.put("секрет.bin", secret);
    std::vector<std::string> args = {"pack", "-e", "-p", password, "-n", "e", "секрет.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto items = s.items();
    args.insert(args.end(), items.begin(), items.end());
    auto packed = tarvik_run(args, s.src);
    ASSERT_EQ(packed.status, 0) << packed.err;

    const std::string bytes = all_volumes(s.src, "e");
    EXPECT_FALSE(test::shares_a_run_of_64(bytes, secret));
    const std::string cp1251 = *platform::codepage::to_archive(password);
    for (const std::string& form : {password, cp1251, format::base64_encode(cp1251),
                                    format::uuencode_line(format::base64_encode(cp1251)).substr(1)})
      EXPECT_EQ(bytes.find(form), std::string::npos) << "the password in some form";
    EXPECT_NE(bytes.find(*platform::codepage::to_archive("секрет.bin")), std::string::npos)
        << "names stay readable";

    const std::string first = arg(s.src + "\\" + c.first);
    auto unpacked = tarvik_run({"unpack", first, "-C", arg(s.out), "-p", password}, s.dir.win());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    auto expected = s.source_tree();
    EXPECT_EQ(tree(s.out), expected);
    EXPECT_EQ(tarvik_run({"test", first, "-p", password}, s.dir.win()).status, 0);
    auto listed = tarvik_run({"list", first, "-p", password}, s.dir.win());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("секрет.bin"), std::string::npos);
    const std::string chosen = s.dir.win("Выбор");
    auto extracted = tarvik_run({"extract", first, "папка", "-C", arg(chosen), "-p", password},
                                s.dir.win());
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(test::read_file(*platform::fs::to_native(chosen + "\\папка\\данные.bin")),
              expected["\\папка\\данные.bin"]);
  }
}

// With the names hidden (-E) no name, size or date of any entry can be found in any volume,
// in UTF-8, cp1251 or UTF-16; with the password, list, test, unpack and extract give
// everything back; a wrong one shows nothing; a cut stream or a changed byte fails the run.
TEST(Cli, HiddenNamesShowNothingButTheVolumes) {
  const std::string password = "имена тоже";
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-v", "20"}}) {
    SCOPED_TRACE(options.empty() ? "single" : "volumes of 20 KB");
    Sample s;
    std::vector<std::string> args = {"pack", "-E", "--password-stdin", "-n", "h"};
    args.insert(args.end(), options.begin(), options.end());
    const auto items = s.items();
    args.insert(args.end(), items.begin(), items.end());
    ASSERT_EQ(tarvik_run(args, s.src, password + "\n").status, 0);
    const std::string bytes = all_volumes(s.src, "h");
    const auto utf16 = [](const std::string& utf8) {  // little-endian, as Windows keeps it
      std::string wide;
      for (std::size_t at = 0; at < utf8.size();) {
        const auto decoded = platform::utf8::decode(utf8, at);
        const char32_t c = decoded ? *decoded : static_cast<unsigned char>(utf8[at++]);
        wide += static_cast<char>(c & 0xFF);
        wide += static_cast<char>((c >> 8) & 0xFF);
      }
      return wide;
    };
    for (const std::string& secret :
         {std::string("отчёт"), std::string("данные.bin"), std::string("вложенная"), std::string("пустая"),
          std::string("1025.bin"), std::string("Рабочая папка"), std::string("307200"), std::string("04.03.2025")}) {
      for (const std::string& form :
           {secret, *platform::codepage::to_archive(secret), utf16(secret)})
        EXPECT_EQ(bytes.find(form), std::string::npos) << secret;
    }
    const std::string first = arg(s.src + (options.empty() ? "\\h.kzv" : "\\h.001.kzv"));
    auto listed = tarvik_run({"list", "-r", first, "-p", password}, s.dir.win());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("данные.bin"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(msg::kProtectionEncryptedNames), std::string::npos) << listed.out;
    auto wrong = tarvik_run({"list", "-r", first, "-p", "не тот"}, s.dir.win());
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out.find("данные.bin"), std::string::npos) << wrong.out;
    EXPECT_EQ(tarvik_run({"test", first, "-p", password}, s.dir.win()).status, 0);
    auto unpacked = tarvik_run({"unpack", first, "-C", arg(s.out), "-p", password}, s.dir.win());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(tree(s.out), s.source_tree());
    const std::string chosen = s.dir.win("Выбор");
    ASSERT_EQ(tarvik_run({"extract", first, "1025.bin", "-C", arg(chosen), "-p", password}, s.dir.win()).status, 0);
    EXPECT_EQ(tree(chosen), (test::Tree{{"\\1025.bin", mixed_bytes(1025, 3)}}));
  }
  // A byte changed anywhere after the header, or the stream's end cut off (the volume's
  // checksum made to fit): the run fails and changes nothing.
  Sample s;
  ASSERT_EQ(tarvik_run({"pack", "-E", "--password-stdin", "-n", "c", "отчёт.txt", "папка"}, s.src, password + "\n").status, 0);
  const std::string bytes = test::read_file(*platform::fs::to_native(s.src + "\\c.kzv"));
  const std::size_t records = format::kHeaderFixedBytes + format::kEncryptionBlockBytes;  // no folder
  const std::size_t tail = bytes.size() - format::kFirstTailBytes;
  platform::fs::create_directory(s.out);
  test::write_file(*platform::fs::to_native(s.out + "\\отчёт.txt"), "моя версия");
  const test::Tree before = tree(s.out);
  std::string first_byte = bytes, last_byte = bytes;
  first_byte[records] = static_cast<char>(first_byte[records] ^ 1);
  last_byte[tail - 1] = static_cast<char>(last_byte[tail - 1] ^ 1);
  for (const auto& [what, changed] :
       {std::pair<std::string, std::string>{"first byte", first_byte}, {"last byte", last_byte},
        {"cut", bytes.substr(0, tail - 70000) + bytes.substr(tail)}}) {
    SCOPED_TRACE(what);
    const std::string path = s.dir.win("c.kzv");
    test::write_file(*platform::fs::to_native(path),
                     test::sealed(changed.substr(0, changed.size() - 8)));
    auto ran = tarvik_run({"unpack", arg(path), "-o", "-C", arg(s.out), "-p", password}, s.dir.win());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(msg::kDataNotAuthentic), std::string::npos) << ran.err;
    EXPECT_EQ(tree(s.out), before);
    EXPECT_EQ(tarvik_run({"test", arg(path), "-p", password}, s.dir.win()).status, 1);
  }
}

TEST(Cli, EncryptedPasswordsAreCheckedBeforeAnythingIsWritten) {
  Sample s;
  // Typed twice without -p; the two must agree.
  auto differ = tarvik_run({"pack", "-e", "-n", "d", "отчёт.txt"}, s.src, "один\nдругой\n");
  EXPECT_EQ(differ.status, 1);
  EXPECT_NE(differ.err.find(msg::kPasswordsDiffer), std::string::npos) << differ.err;
  EXPECT_FALSE(platform::fs::exists(s.src + "\\d.kzv"));
  auto typed = tarvik_run({"pack", "-e", "-n", "t", "отчёт.txt"}, s.src, "пароль\nпароль\n");
  ASSERT_EQ(typed.status, 0) << typed.err;
  // Longer than 12 characters only with encryption.
  EXPECT_EQ(tarvik_run({"pack", "-p", "тринадцать зн", "-n", "l", "отчёт.txt"}, s.src).status, 2);

  platform::fs::create_directory(s.out);
  test::write_file(*platform::fs::to_native(s.out + "\\отчёт.txt"), "моя версия");
  const test::Tree before = tree(s.out);
  const std::string archive = arg(s.src + "\\t.kzv");
  for (const std::string wrong : {"Пароль", "пароль ещё", ""}) {
    SCOPED_TRACE(wrong);
    auto ran = tarvik_run({"unpack", archive, "-o", "-C", arg(s.out), "-p", wrong}, s.dir.win());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(msg::kWrongPassword), std::string::npos) << ran.err;
    EXPECT_EQ(tree(s.out), before);
  }
  auto right = tarvik_run({"unpack", archive, "-o", "-C", arg(s.out), "-p", " пароль "}, s.dir.win());
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(test::read_file(*platform::fs::to_native(s.out + "\\отчёт.txt")), "Отчёт за год\n");
}

// A changed byte of encrypted data, with the volume's checksum made to fit: the entry is named
// as changed, the run is rolled back and the folder is as it was.
TEST(Cli, ChangedEncryptedDataFailAuthenticationAndAreRolledBack) {
  Sample s;
  const std::string password = "ключ";
  ASSERT_EQ(tarvik_run({"pack", "-e", "-p", password, "-n", "c", "1025.bin", "отчёт.txt", "папка"},
                       s.src).status, 0);
  const std::string bytes = test::read_file(*platform::fs::to_native(s.src + "\\c.kzv"));
  platform::fs::create_directory(s.out);
  test::write_file(*platform::fs::to_native(s.out + "\\отчёт.txt"), "моя версия");
  const test::Tree before = tree(s.out);
  // Where the data of the record of `path` begin, and their size.
  const auto data_of = [&](const std::string& path) {
    const std::string stored = *platform::codepage::to_archive(path);
    std::size_t at = bytes.find(stored);
    EXPECT_NE(at, std::string::npos) << path;
    at += stored.size() + 2 + 16;  // attributes, time
    const std::size_t digits = bytes[at] - '0';
    at += 2 + digits;
    const auto m = format::parse_decimal(*format::base64_decode(bytes.substr(at, 4)));
    at += 4;
    const auto packed = format::parse_decimal(*format::base64_decode(bytes.substr(at, *m)));
    return std::pair<std::size_t, std::size_t>(at + *m, static_cast<std::size_t>(*packed));
  };
  const auto [small, small_size] = data_of(s.src + "\\1025.bin");
  const auto [large, large_size] = data_of(s.src + "\\папка\\данные.bin");
  ASSERT_GT(large_size, format::kSegmentBytes + 16) << "two segments at least";
  struct Case {
    const char* what;
    std::size_t at;
    std::string entry;
  } cases[] = {
      {"first data byte", small, "1025.bin"},
      {"a data byte", small + 50, "1025.bin"},
      {"first tag byte", small + small_size - 16, "1025.bin"},
      {"last tag byte", small + small_size - 1, "1025.bin"},
      {"first segment's tag", large + format::kSegmentBytes, "папка\\данные.bin"},
      {"second segment", large + format::kSegmentBytes + 100, "папка\\данные.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t at = c.at;
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    const std::string path = s.dir.win("c.kzv");
    test::write_file(*platform::fs::to_native(path),
                     test::sealed(changed.substr(0, changed.size() - 8)));
    auto ran = tarvik_run({"unpack", arg(path), "-o", "-C", arg(s.out), "-p", password}, s.dir.win());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(msg::damaged_entry(s.src + "\\" + c.entry, msg::kDataNotAuthentic)),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find(msg::kFailedRunUndone), std::string::npos) << ran.err;
    EXPECT_EQ(tree(s.out), before);
    EXPECT_EQ(tarvik_run({"test", arg(path), "-p", password}, s.dir.win()).status, 1);
  }
}

// An encrypted archive is authenticated as a whole, with every volume checksum made to fit
// each change: records cut off the end (with or without the closing record), later volumes
// dropped and the last one left re-marked as last, a date, an attribute, the source folder,
// a folder record added or removed: every run fails, the folder holding older files stays as
// it was, and `test` reports the damage.
TEST(Cli, ChangedArchiveAroundTheEncryptedDataIsCaught) {
  Sample s;
  const std::string password = "ключ";
  ASSERT_EQ(tarvik_run({"pack", "-e", "-p", password, "-n", "t", "отчёт.txt", "папка", "1023.bin",
                        "1025.bin", "пустая"}, s.src).status, 0);
  ASSERT_EQ(tarvik_run({"pack", "-e", "-p", password, "-n", "v", "-v", "20", "отчёт.txt", "папка",
                        "1023.bin", "1025.bin", "пустая"}, s.src).status, 0);
  const std::string bytes = test::read_file(*platform::fs::to_native(s.src + "\\t.kzv"));
  const std::string stored_src = *platform::codepage::to_archive(s.src);
  // Where the record of `relative` begins (its tag), and where its head ends.
  const auto record_of = [&](const std::string& relative) {
    const std::string stored = *platform::codepage::to_archive(s.src + "\\" + relative);
    const std::size_t at = bytes.find(stored);
    EXPECT_NE(at, std::string::npos) << relative;
    return std::pair<std::size_t, std::size_t>(at - 4, at + stored.size());
  };
  const std::size_t tail = bytes.size() - format::kFirstTailBytes;
  const std::size_t closing = tail - 1 - format::kCodedClosingWidth;
  ASSERT_EQ(bytes[closing], format::kClosingTag);
  const std::size_t last_file = record_of("1025.bin").first;
  const auto [report, report_end] = record_of("отчёт.txt");
  const auto [empty_folder, empty_folder_end] = record_of("пустая");
  const std::size_t header_folder = 10 + 24 + 3;  // the source folder's length field

  platform::fs::create_directory(s.out);
  test::write_file(*platform::fs::to_native(s.out + "\\отчёт.txt"), "моя версия");
  const test::Tree before = tree(s.out);
  struct Case {
    const char* what;
    std::function<std::vector<std::pair<std::string, std::string>>()> volumes;  // name, bytes
  };
  const auto one = [](std::string changed) {
    return std::vector<std::pair<std::string, std::string>>{
        {"t.kzv", test::sealed(changed.substr(0, changed.size() - 8))}};
  };
  const std::vector<Case> cases = {
      {"the last records cut off, the closing record kept",
       [&] { return one(bytes.substr(0, last_file) + bytes.substr(closing)); }},
      {"the last records and the closing record cut off",
       [&] { return one(bytes.substr(0, last_file) + bytes.substr(tail)); }},
      {"the closing record alone cut off",
       [&] { return one(bytes.substr(0, closing) + bytes.substr(tail)); }},
      {"a date",
       [&] {
         std::string b = bytes;
         b.replace(report_end + 2 + 6, 4, "1999");
         return one(b);
       }},
      {"an attribute",
       [&] {
         std::string b = bytes;
         b[report_end + 1] = static_cast<char>(b[report_end + 1] + 1);  // read-only
         return one(b);
       }},
      {"the source folder one level up",
       [&] {
         const std::string up =
             *platform::codepage::to_archive(std::string(format::folder_part(s.src)));
         std::string b = bytes;
         b.replace(header_folder, 3 + stored_src.size(), format::fixed_field(std::to_string(up.size()), 3) + up);
         return one(b);
       }},
      {"a folder record added",
       [&] {
         std::string b = bytes;
         b.insert(closing, format::folder_record(stored_src + "\\новая", 16));
         return one(b);
       }},
      {"a folder record removed",
       [&] {
         std::string b = bytes;
         b.erase(empty_folder, empty_folder_end + 2 - empty_folder);
         return one(b);
       }},
      {"the last volume dropped, the one before marked last",
       [&] {
         std::vector<std::pair<std::string, std::string>> volumes;
         for (int n = 1; n < 1000; ++n) {
           const std::string name = "v." + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n) + ".kzv";
           if (!platform::fs::exists(s.src + "\\" + name)) break;
           volumes.emplace_back(name,
                                test::read_file(*platform::fs::to_native(s.src + "\\" + name)));
         }
         EXPECT_GE(volumes.size(), 3u);
         volumes.pop_back();
         std::string& last = volumes.back().second;
         last.replace(last.size() - 11, 3, "D{A");
         last = test::sealed(last.substr(0, last.size() - 8));
         return volumes;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir place;
    const auto volumes = c.volumes();
    for (const auto& [name, b] : volumes)
      test::write_file(*platform::fs::to_native(place.win(name)), b);
    const std::string first = arg(place.win(volumes.front().first));
    auto ran = tarvik_run({"unpack", first, "-o", "-C", arg(s.out), "-p", password}, s.dir.win());
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find(msg::kFailedRunUndone), std::string::npos) << ran.err;
    EXPECT_EQ(tree(s.out), before);
    auto tested = tarvik_run({"test", first, "-p", password}, s.dir.win());
    EXPECT_EQ(tested.status, 1) << tested.out;
    EXPECT_EQ(tested.out.find("Ошибок не найдено"), std::string::npos) << tested.out;
  }

  // The sound archive says what guards it; a plain one put in its place is refused by
  // --encrypted-only, and a password given for it is said to be unused.
  const std::string sound = arg(s.src + "\\t.kzv");
  auto tested = tarvik_run({"test", sound, "-p", password}, s.dir.win());
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_NE(tested.out.find(msg::kProtectionEncryptedWhole), std::string::npos) << tested.out;
  ASSERT_EQ(tarvik_run({"pack", "-n", "plain", "отчёт.txt"}, s.src).status, 0);
  const std::string plain = s.src + "\\plain.kzv";
  const std::vector<std::vector<std::string>> refused = {
      {"unpack", arg(plain), "-o", "-C", arg(s.out), "-p", password, "--encrypted-only"},
      {"test", arg(plain), "-p", password, "--encrypted-only"},
      {"extract", arg(plain), "отчёт.txt", "-o", "-C", arg(s.out), "-p", password, "--encrypted-only"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args[0]);
    auto ran = tarvik_run(args, s.dir.win());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(msg::not_encrypted_refused(plain)), std::string::npos) << ran.err;
    EXPECT_EQ(tree(s.out), before);
  }
  auto plain_test = tarvik_run({"test", arg(plain), "-p", password}, s.dir.win());
  EXPECT_EQ(plain_test.status, 0);
  EXPECT_NE(plain_test.out.find(msg::kProtectionNone), std::string::npos) << plain_test.out;
  EXPECT_NE(plain_test.err.find(msg::kPasswordNotNeeded), std::string::npos) << plain_test.err;
}

// --password-stdin (or -p -) takes the password from the first line of standard input, for
// scripts; -p with -e warns that the command line shows it.
TEST(Cli, PasswordFromStandardInput) {
  Sample s;
  auto warned = tarvik_run({"pack", "-e", "-p", "секрет", "-n", "w", "отчёт.txt"}, s.src);
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find(msg::kPasswordOnCommandLine), std::string::npos) << warned.err;
  auto piped = tarvik_run({"pack", "-e", "--password-stdin", "-n", "p", "отчёт.txt"}, s.src, "секрет\n");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find(msg::kPasswordOnCommandLine), std::string::npos) << piped.err;
  for (const std::vector<std::string>& how : {std::vector<std::string>{"--password-stdin"}, {"-p", "-"}}) {
    SCOPED_TRACE(how[0]);
    std::vector<std::string> args = {"test", "p.kzv"};
    args.insert(args.end(), how.begin(), how.end());
    EXPECT_EQ(tarvik_run(args, s.src, "секрет\n").status, 0);
    EXPECT_EQ(tarvik_run(args, s.src, "другой\n").status, 1);
  }
}

// An archive of the first encrypted version ("KZV A1.0": the files' data authenticated, no
// closing record) is still read.
TEST(Cli, TheFirstEncryptedVersionIsStillRead) {
  TempDir dir;
  const std::string archive = dir.win("a1.kzv");
  test::write_file(*platform::fs::to_native(archive),
                   test::read_file(std::filesystem::path(TARVIK_TESTS_DIR) / "unpack" / "data" /
                                   "encrypted-a1.kzv"));
  const std::string out = dir.win("out");
  auto ran = tarvik_run({"unpack", arg(archive), "-C", arg(out), "-p", "пароль A1"}, dir.win());
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::string digits;
  for (int i = 0; i < 1000; ++i) digits += "0123456789\n";
  EXPECT_EQ(tree(out), (test::Tree{{"\\отчёт.txt", "Отчёт за год\n"}, {"\\папка", "<dir>"}, {"\\папка\\данные.bin", digits}}));
  EXPECT_EQ(tarvik_run({"test", arg(archive), "-p", "пароль A1"}, dir.win()).status, 0);
  EXPECT_EQ(tarvik_run({"test", arg(archive), "-p", "пароль"}, dir.win()).status, 1);
}

// A file already in the target is replaced only with a yes: -o replaces, -n keeps it and names
// it, and a run that cannot ask (no terminal) fails on it and changes nothing.
TEST(Cli, OlderFilesAreReplacedOnlyWhenAsked) {
  TempDir dir;
  test::FixtureArchive a;
  a.entries = {test::file("\\a.txt", "new a"), test::file("\\b.txt", "new b")};
  test::write_archive(dir.win(), "r", a);
  const std::string out = dir.win("out");
  const std::string old_a = out + "\\a.txt";
  struct Case {
    std::vector<std::string> flags;
    int status;
    test::Tree tree;
  } cases[] = {
      {{}, 1, {{"\\a.txt", "old a"}}},
      {{"-n"}, 0, {{"\\a.txt", "old a"}, {"\\b.txt", "new b"}}},
      {{"-o"}, 0, {{"\\a.txt", "new a"}, {"\\b.txt", "new b"}}},
      {{"-o", "-n"}, 2, {{"\\a.txt", "old a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.empty() ? "no flag" : c.flags.back());
    std::filesystem::remove_all(*platform::fs::to_native(out));
    test::write_file(*platform::fs::to_native(old_a), "old a");
    std::vector<std::string> args = {"unpack", "r.kzv", "-C", arg(out)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto ran = tarvik_run(args, dir.win());
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(tree(out), c.tree);
    if (c.flags.empty()) {
      EXPECT_NE(ran.err.find(msg::cannot_write(old_a, msg::kNoOneToAskReplace)), std::string::npos)
          << ran.err;
    }
    if (c.flags == std::vector<std::string>{"-n"}) {
      EXPECT_EQ(ran.out, msg::skipped_entry(old_a) + "\n" +
                             msg::files_unpacked_skipping(1, 1, out) + "\n");
    }
  }
  // extract asks the same way.
  const auto extracted = tarvik_run({"extract", "r.kzv", "a.txt", "-C", arg(out)}, dir.win());
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(tree(out), (test::Tree{{"\\a.txt", "old a"}}));
}

// An archive made where names differ in case: on Windows the two are one name, so the second
// is asked about like an existing file (-n keeps the first); elsewhere both are written.
TEST(Cli, NamesThatDifferOnlyInCase) {
  TempDir dir;
  test::FixtureArchive a;
  a.entries = {test::file("\\xt_connmark.h", "lower"), test::file("\\xt_CONNMARK.h", "upper")};
  test::write_archive(dir.win(), "c", a);
  const std::string out = dir.win("out");
  const auto asked = tarvik_run({"unpack", "c.kzv", "-C", arg(out)}, dir.win());
  const auto kept = tarvik_run({"unpack", "c.kzv", "-n", "-C", arg(dir.win("kept"))}, dir.win());
  if (platform::fs::names_ignore_case()) {
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find(msg::cannot_write(out + "\\xt_CONNMARK.h", msg::kNoOneToAskReplace)),
              std::string::npos)
        << asked.err;
    EXPECT_FALSE(std::filesystem::exists(*platform::fs::to_native(out)));
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(tree(dir.win("kept")), (test::Tree{{"\\xt_connmark.h", "lower"}}));
    EXPECT_NE(kept.out.find(msg::skipped_entry(dir.win("kept") + "\\xt_CONNMARK.h")), std::string::npos)
        << kept.out;
  } else {
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(tree(out), (test::Tree{{"\\xt_CONNMARK.h", "upper"}, {"\\xt_connmark.h", "lower"}}));
    EXPECT_EQ(kept.status, 0);
  }
}

namespace {

// Where the data of the record of `stored_path` (Windows path text) begin in `bytes`.
std::size_t data_start(const std::string& bytes, const std::string& stored_path) {
  const std::string stored = *platform::codepage::to_archive(stored_path);
  std::size_t at = bytes.find(stored);
  EXPECT_NE(at, std::string::npos) << stored_path;
  at += stored.size() + 2 + 16;  // attributes, time
  const std::size_t digits = static_cast<std::size_t>(bytes[at] - '0');
  at += 2 + digits;
  const auto m = format::parse_decimal(*format::base64_decode(bytes.substr(at, 4)));
  return at + 4 + static_cast<std::size_t>(*m);
}

}  // namespace

// `unpack --salvage` extracts the intact files of a damaged archive, plain or encrypted, names
// the damaged ones and exits 1; without it the console names the option and writes nothing. An
// archive whose names are hidden and whose sealed records fail from the start is refused.
TEST(Cli, SalvageExtractsTheIntactFilesOfADamagedArchive) {
  const std::string password = "ключ шифрования";
  std::string digits;
  for (int i = 0; i < 1000; ++i) digits += "0123456789\n";
  struct Case {
    const char* what;
    std::vector<std::string> pack;  // pack options; none: the first encrypted version's sample
    std::string damaged;            // below the source folder; "" none
    bool salvage;
    int status;
    std::vector<std::string> absent;  // of the source tree (or the sample's), not extracted
    bool refused;                     // hidden names: nothing authentic
  };
  const Case cases[] = {
      {"plain, no --salvage", {}, "1025.bin", false, 1, {"*"}, false},
      {"plain", {}, "1025.bin", true, 1, {"\\1025.bin"}, false},
      {"plain, intact", {}, "", true, 0, {}, false},
      {"KZV A2.0", {"-e"}, "1025.bin", true, 1, {"\\1025.bin"}, false},
      {"KZV A1.0", {"a1"}, "папка\\данные.bin", true, 1, {"\\папка\\данные.bin"}, false},
      {"names hidden", {"-E"}, "", true, 1, {"*"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sample s;
    const std::string archive = s.dir.win("d.kzv");
    const bool first_version = c.pack == std::vector<std::string>{"a1"};
    const std::string key = c.pack.empty() ? "" : first_version ? "пароль A1" : password;
    test::Tree expected;
    std::string source = s.src;
    if (first_version) {
      test::write_file(*platform::fs::to_native(archive),
                       test::read_file(std::filesystem::path(TARVIK_TESTS_DIR) / "unpack" / "data" /
                                       "encrypted-a1.kzv"));
      expected = {{"\\отчёт.txt", "Отчёт за год\n"}, {"\\папка", "<dir>"},
                  {"\\папка\\данные.bin", digits}};
      source = "Z:\\tmp\\a1";  // where that sample was packed
    } else {
      std::vector<std::string> args = {"pack", "-n", "d"};
      if (!key.empty()) args.insert(args.end(), {"-p", key});
      args.insert(args.end(), c.pack.begin(), c.pack.end());
      for (const auto& item : s.items()) args.push_back(item);
      ASSERT_EQ(tarvik_run(args, s.src).status, 0);
      std::filesystem::rename(*platform::fs::to_native(s.src + "\\d.kzv"),
                              *platform::fs::to_native(archive));
      expected = s.source_tree();
    }
    std::string bytes = test::read_file(*platform::fs::to_native(archive));
    const std::size_t at = c.refused ? 300
                           : c.damaged.empty()
                               ? bytes.size() - 3  // the checksum alone
                               : data_start(bytes, source + "\\" + c.damaged) + 40;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    test::write_file(*platform::fs::to_native(archive), bytes);

    std::vector<std::string> args = {"unpack", arg(archive), "-C", arg(s.out)};
    if (!key.empty()) args.insert(args.end(), {"-p", key});
    if (c.salvage) args.push_back("--salvage");
    const auto ran = tarvik_run(args, s.dir.win());
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (c.absent == std::vector<std::string>{"*"}) {
      expected.clear();
    } else {
      for (const auto& name : c.absent) expected.erase(name);
    }
    EXPECT_EQ(tree(s.out), expected);
    if (!c.salvage) {
      EXPECT_NE(ran.err.find(msg::kChecksumError), std::string::npos) << ran.err;
      EXPECT_NE(ran.err.find(msg::salvage_hint(archive)), std::string::npos) << ran.err;
    } else if (c.refused) {
      EXPECT_NE(ran.err.find("Извлечь уцелевшие файлы нельзя"), std::string::npos) << ran.err;
    } else {
      std::uint64_t files = 0;
      for (const auto& [name, contents] : expected) files += contents != "<dir>";
      const std::vector<std::string> damaged =
          c.damaged.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>{source + "\\" + c.damaged};
      EXPECT_NE(ran.err.find(msg::salvage_words(files, files + damaged.size(), damaged, "")),
                std::string::npos)
          << ran.err;
    }
    if (!c.salvage || c.refused) continue;
    // Without --salvage the damaged archive is refused and named (above); with it a second run
    // asks about the files already there like any unpack.
    args.push_back("-n");
    const auto again = tarvik_run(args, s.dir.win());
    EXPECT_EQ(again.status, c.status) << again.err;
    EXPECT_EQ(tree(s.out), expected);
  }
}

// Recovery data end to end through the program: pack -r, test's three verdicts, repair of a
// deleted and a damaged volume, protect of an archive made without them.
TEST(Cli, RecoveryDataRepairAndProtect) {
  Sample s;
  std::vector<std::string> args = {"pack", "-n", "архив", "-v", "20", "-r", "20"};
  for (const auto& item : s.items()) args.push_back(item);
  auto packed = tarvik_run(args, s.src);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_NE(packed.out.find("Записаны данные для восстановления"), std::string::npos) << packed.out;
  const std::string first = s.src + "\\архив.001.kzv";
  const std::string second = s.src + "\\архив.002.kzv";
  ASSERT_TRUE(platform::fs::is_file(s.src + "\\архив.kzr"));
  const std::string second_bytes = test::read_file(*platform::fs::to_native(second));
  const std::string first_bytes = test::read_file(*platform::fs::to_native(first));

  auto whole = tarvik_run({"test", arg(first)}, s.dir.win());
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("Архив цел. Данные для восстановления: 20 %, целы."), std::string::npos) << whole.out;

  platform::fs::remove_file(second);
  std::string damaged = first_bytes;
  for (std::size_t i = 2000; i < 2100; ++i) damaged[i] = 0;
  test::write_file(*platform::fs::to_native(first), damaged);
  auto hurt = tarvik_run({"test", arg(first)}, s.dir.win());
  EXPECT_EQ(hurt.status, 1);
  EXPECT_NE(hurt.out.find("Архив повреждён, но его можно восстановить"), std::string::npos) << hurt.out;
  auto unpack_hint = tarvik_run({"unpack", arg(first), "-C", arg(s.out)}, s.dir.win());
  EXPECT_NE(unpack_hint.status, 0);
  EXPECT_NE(unpack_hint.err.find("можно командой repair"), std::string::npos) << unpack_hint.err;

  // Named by its recovery file, as when volume 001 itself is what went missing.
  auto repaired = tarvik_run({"repair", arg(s.src + "\\архив.kzr")}, s.dir.win());
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_NE(repaired.out.find("Архив восстановлен."), std::string::npos) << repaired.out;
  EXPECT_TRUE(test::same_bytes(test::read_file(*platform::fs::to_native(first)), first_bytes));
  EXPECT_TRUE(test::same_bytes(test::read_file(*platform::fs::to_native(second)), second_bytes));
  EXPECT_TRUE(test::same_bytes(test::read_file(*platform::fs::to_native(first + ".bad")), damaged));
  ASSERT_EQ(tarvik_run({"unpack", arg(first), "-C", arg(s.out)}, s.dir.win()).status, 0);
  auto expected = s.source_tree();
  std::erase_if(expected, [](auto& kv) { return kv.first.ends_with(".kzr") || kv.first.ends_with(".bad"); });
  EXPECT_EQ(tree(s.out), expected);

  // Recovery data made later for the archive as it is.
  platform::fs::remove_file(s.src + "\\архив.kzr");
  auto protect = tarvik_run({"protect", arg(first), "-r", "5"}, s.dir.win());
  ASSERT_EQ(protect.status, 0) << protect.err;
  EXPECT_NE(protect.out.find("(5 %)"), std::string::npos) << protect.out;
  EXPECT_EQ(tarvik_run({"test", arg(first)}, s.dir.win()).status, 0);
  EXPECT_NE(tarvik_run({"protect", arg(first), "-r", "70"}, s.dir.win()).status, 0);
}
