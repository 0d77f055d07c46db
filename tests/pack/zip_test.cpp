// Packing into a .zip, read back by the tests' own reader (zip_reader.h): every entry's name,
// kind, method, attributes, times and data; the same bytes whatever the threads; the levels;
// WinZip's AES (AE-2) with a salt per entry; names beyond the code page; what only a .kzv has
// refused with nothing written; Abort, failures and an older archive of the name, all rolled
// back. Debian's own tools read the console program's archives in tests/cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "format/messages.h"
#include "format/names.h"
#include "format/zip.h"
#include "ops/runner.h"
#include "pack/packer.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "test_support.h"
#include "unreadable_file.h"
#include "zip_reader.h"

using namespace tarvik;
using tarvik::test::noise;
using tarvik::test::RecordingUi;
using tarvik::test::TempDir;

namespace {

namespace z = format::zip;

// Text-like bytes that compress well.
std::string text(std::size_t n, unsigned seed) {
  std::string s;
  for (unsigned i = 0; s.size() < n; ++i) s += "строка " + std::to_string(i * seed % 9973) + " текста\n";
  s.resize(n);
  return s;
}

// A folder to pack, with a file of each kind: text, an empty file, Cyrillic names, an empty
// folder, a read-only file, incompressible bytes of one block and of several (both stored),
// a file of several blocks, and one past the memory bound of a compressed stream.
struct ZipFixture {
  TempDir dir;
  std::string work = dir.win("Рабочая");
  std::string program = dir.win("program");
  std::map<std::string, std::string> files = {
      {"отчёт.txt", "Отчёт за год\n"},
      {"папка/данные.txt", text(300 * 1024, 3)},
      {"папка/вложенная/пусто.txt", ""},
      {"noise.bin", noise(5000, 2)},
      {"blocks of noise.bin", noise(600 * 1024, 4)},
      {"big.txt", text(5 * 1024 * 1024, 7) + noise(100 * 1024, 8)},
  };
  std::vector<std::string> items = {"отчёт.txt", "папка", "noise.bin", "blocks of noise.bin",
                                    "big.txt", "пустая"};

  ZipFixture() {
    platform::fs::create_directory(work);
    platform::fs::create_directory(program);
    for (const auto& [name, bytes] : files) put(name, bytes);
    platform::fs::create_directory(work + "\\пустая");
    platform::fs::set_last_write_time(work + "\\отчёт.txt", {2025, 3, 4, 5, 6, 7});
    platform::fs::set_attributes(work + "\\отчёт.txt", platform::fs::kReadOnly | platform::fs::kArchive);
  }
  std::string win(const std::string& name) const {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return format::join_path(work, relative);
  }
  void put(const std::string& name, const std::string& bytes) {
    test::write_file(*platform::fs::to_native(win(name)), bytes);
  }
  ops::Outcome pack(pack::PackOptions options, RecordingUi& ui, std::vector<std::string> chosen = {}) {
    options.format = pack::ArchiveFormat::Zip;
    options.program_folder = program;
    pack::Selection selection{work, chosen.empty() ? items : std::move(chosen)};
    return ops::run_operation({ops::OperationCode::PackFromWindow, program, ""}, ui,
                              [&](ops::Operation& op) { return pack::UpakAll(selection, options, op); });
  }
  std::string archive(const std::string& name = "arhiv") const { return work + "\\" + name + ".zip"; }
  std::vector<std::string> names_below() const { return test::names_below(dir.native()); }
};

pack::PackOptions encrypted(const std::string& password) {
  pack::PackOptions o;
  o.encrypt = true;
  o.password = password;
  return o;
}

}  // namespace

// What a plain pack makes: the entries in the walk's order, "/" between levels, a folder's name
// ending in "/" (the empty one kept), UTF-8 names flagged, each file's data exact with its
// CRC-32, deflate where it makes a file smaller and stored where not, the Windows attributes,
// the DOS time and the extended timestamp; no Zip64 where nothing needs it; nothing left beside
// the archive.
TEST(ZipPacking, EntriesNamesTimesAttributesAndData) {
  ZipFixture fx;
  RecordingUi ui;
  ASSERT_EQ(fx.pack({}, ui), ops::Outcome::Done) << testing::PrintToString(ui.messages);
  EXPECT_TRUE(ui.messages.empty());
  const test::ZipRead zip = test::read_zip(fx.archive());
  std::vector<std::string> names;
  for (const auto& e : zip.entries) names.push_back(e.name);
  const auto at = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"отчёт.txt", "папка/", "папка/вложенная/пусто.txt", "папка/вложенная/",
                                   "папка/данные.txt", "noise.bin", "blocks of noise.bin", "big.txt",
                                   "пустая/"}));
  EXPECT_EQ(names.size(), 9u);
  // The items in their order, a folder item before its contents, a nested folder after its own.
  const std::vector<std::string> items = {"отчёт.txt", "папка/", "noise.bin", "blocks of noise.bin",
                                          "big.txt", "пустая/"};
  for (std::size_t i = 0; i + 1 < items.size(); ++i) EXPECT_LT(at(items[i]), at(items[i + 1])) << items[i];
  for (const char* inside : {"папка/вложенная/пусто.txt", "папка/вложенная/", "папка/данные.txt"}) {
    EXPECT_GT(at(inside), at("папка/")) << inside;
    EXPECT_LT(at(inside), at("noise.bin")) << inside;
  }
  EXPECT_LT(at("папка/вложенная/пусто.txt"), at("папка/вложенная/"));
  EXPECT_FALSE(zip.zip64_end);
  const std::map<std::string, std::uint16_t> methods = {
      {"отчёт.txt", z::kStored},       // 13 bytes: deflate is not smaller
      {"папка/данные.txt", z::kDeflated},  // several blocks
      {"папка/вложенная/пусто.txt", z::kStored},
      {"noise.bin", z::kStored},            // one block, kept by the workers
      {"blocks of noise.bin", z::kStored},  // several blocks, read again
      {"big.txt", z::kDeflated},            // past the memory bound: spilled
  };
  for (const auto& e : zip.entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.flags, z::kFlagUtf8);
    EXPECT_EQ(e.made_by, 63);
    EXPECT_FALSE(e.zip64_local || e.zip64_central);
    EXPECT_FALSE(e.aes_version);
    const platform::fs::WriteTimes time = platform::fs::last_write_times(fx.win(e.name));
    const z::DosTime dos = z::dos_time(time.local);
    EXPECT_EQ(e.time, dos.time);
    EXPECT_EQ(e.date, dos.date);
    EXPECT_EQ(e.unix_time, time.unix_seconds);
    if (e.name.ends_with('/')) {
      EXPECT_EQ(e.method, z::kStored);
      EXPECT_EQ(e.size, 0u);
      EXPECT_EQ(e.version_needed, 20);
      EXPECT_EQ(e.attributes & 0x10, 0x10u);
      continue;
    }
    EXPECT_EQ(e.attributes & 0x10, 0u);
    EXPECT_EQ(e.method, methods.at(e.name));
    EXPECT_EQ(e.version_needed, e.method == z::kDeflated ? 20 : 10);
    EXPECT_TRUE(test::same_bytes(e.data, fx.files.at(e.name)));
    if (e.method == z::kDeflated) {
      EXPECT_LT(e.compressed_size, e.size);
    }
  }
  EXPECT_EQ(zip.find("отчёт.txt")->attributes & 0x01, 0x01u) << "read-only";
  EXPECT_EQ(zip.find("noise.bin")->attributes & 0x01, 0u);
  EXPECT_EQ(zip.find("отчёт.txt")->date, (45 << 9) | (3 << 5) | 4);
  EXPECT_EQ(zip.find("отчёт.txt")->time, (5 << 11) | (6 << 5) | 3);
  // No journal, no spill file, no other file.
  std::vector<std::string> expected = {"program", "Рабочая", "Рабочая/arhiv.zip"};
  for (const auto& [name, bytes] : fx.files) expected.push_back("Рабочая/" + name);
  for (const char* folder : {"папка", "папка/вложенная", "пустая"}) expected.push_back(std::string("Рабочая/") + folder);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fx.names_below(), expected);
}

// The archive is the same byte for byte with one thread and with several; each level makes a
// sound archive, the fastest a larger one than the smallest.
TEST(ZipPacking, SameBytesWhateverTheThreadsAndSoundAtEachLevel) {
  ZipFixture fx;
  std::map<std::string, std::string> archives;
  for (const unsigned threads : {1u, 4u}) {
    for (const int level : {1, 6, 12}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, level " + std::to_string(level));
      pack::PackOptions o;
      o.threads = threads;
      o.level = level;
      o.archive_name = "l" + std::to_string(level) + "t" + std::to_string(threads);
      RecordingUi ui;
      ASSERT_EQ(fx.pack(o, ui), ops::Outcome::Done);
      const std::string bytes = test::read_file(*platform::fs::to_native(fx.archive(o.archive_name)));
      auto [first, fresh] = archives.emplace(std::to_string(level), bytes);
      if (!fresh) {
        EXPECT_TRUE(test::same_bytes(bytes, first->second));
      }
      for (const auto& e : test::read_zip(fx.archive(o.archive_name)).entries) {
        if (!e.name.ends_with('/')) {
          EXPECT_TRUE(test::same_bytes(e.data, fx.files.at(e.name))) << e.name;
        }
      }
    }
  }
  EXPECT_GT(archives.at("1").size(), archives.at("12").size());
}

// With encryption every file entry is WinZip's AES-256, AE-2: method 99, the encrypted flag,
// version 5.1, no CRC, the AES field naming the data's own method, salt, verifier and code
// around the data (28 bytes), a salt of its own; folders are not encrypted; the password opens
// every entry and nothing of a file can be read in the archive.
TEST(ZipPacking, EncryptedEntriesAreWinZipAesAe2) {
  for (const std::string password : {"secret", "пароль с пробелом"}) {
    SCOPED_TRACE(password);
    ZipFixture fx;
    RecordingUi ui;
    ASSERT_EQ(fx.pack(encrypted("  " + password + " "), ui), ops::Outcome::Done)
        << testing::PrintToString(ui.messages);
    // The password as typed is trimmed, as a .kzv's is.
    const test::ZipRead zip = test::read_zip(fx.archive(), password);
    ASSERT_EQ(zip.entries.size(), 9u);
    std::set<std::string> salts;
    for (const auto& e : zip.entries) {
      SCOPED_TRACE(e.name);
      if (e.name.ends_with('/')) {
        EXPECT_EQ(e.flags, z::kFlagUtf8);
        EXPECT_EQ(e.method, z::kStored);
        EXPECT_FALSE(e.aes_version);
        continue;
      }
      EXPECT_EQ(e.flags, z::kFlagUtf8 | z::kFlagEncrypted);
      EXPECT_EQ(e.method, z::kAesMethod);
      EXPECT_EQ(e.version_needed, 51);
      EXPECT_EQ(e.crc, 0u) << "AE-2 stores no CRC";
      EXPECT_EQ(e.aes_version, std::optional<std::uint16_t>(2));
      EXPECT_EQ(e.aes_strength, 3);
      EXPECT_EQ(e.data_method, e.size > 1000 && e.name.find("noise") == std::string::npos
                                   ? z::kDeflated
                                   : z::kStored);
      EXPECT_TRUE(test::same_bytes(e.data, fx.files.at(e.name)));
      EXPECT_TRUE(salts.insert(e.salt).second) << "a salt used twice";
    }
    EXPECT_EQ(zip.find("noise.bin")->compressed_size, 5000u + 28);
    const std::string archive = test::read_file(*platform::fs::to_native(fx.archive()));
    for (const auto& [name, bytes] : fx.files) {
      if (bytes.size() >= 64) {
        EXPECT_FALSE(test::shares_a_run_of_64(archive, bytes)) << name;
      }
    }
  }
}

// A .zip's names are UTF-8: names that a .kzv cannot hold (no form in the code page) go in.
TEST(ZipPacking, NamesBeyondTheCodePage) {
  ZipFixture fx;
  const std::vector<std::string> names = {"日本語.txt", "Ελληνικά", "ü€.bin"};
  fx.put("Ελληνικά/χ.txt", "χ");
  fx.put("日本語.txt", "日本");
  fx.put("ü€.bin", "u");
  RecordingUi ui;
  ASSERT_EQ(fx.pack({}, ui, names), ops::Outcome::Done) << testing::PrintToString(ui.messages);
  const test::ZipRead zip = test::read_zip(fx.archive());
  std::map<std::string, std::string> got;
  for (const auto& e : zip.entries) got[e.name] = e.data;
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"日本語.txt", "日本"}, {"Ελληνικά/", ""}, {"Ελληνικά/χ.txt", "χ"}, {"ü€.bin", "u"}}));
  // A .kzv refuses the first of them.
  RecordingUi kzv_ui;
  pack::Selection selection{fx.work, names};
  EXPECT_EQ(ops::run_operation({ops::OperationCode::PackFromWindow, fx.program, ""}, kzv_ui,
                               [&](ops::Operation& op) { return pack::UpakAll(selection, {}, op); }),
            ops::Outcome::Failed);
}

// What only a .kzv has (volumes, self-extraction, hidden names, recovery data) and a password
// without encryption are refused for a .zip before anything is written, each with the field
// the main window puts the focus on, the reason and the archive not made.
TEST(ZipPacking, WhatOnlyAKzvHasIsRefusedWithNothingWritten) {
  const struct {
    const char* what;
    void (*change)(pack::PackOptions&);
    pack::OptionField field;
    std::string_view reason;
  } cases[] = {
      {"volumes", [](pack::PackOptions& o) { o.multi_volume = true; o.volume_size_kb = "100"; },
       pack::OptionField::MultiVolume, msg::kZipNoVolumes},
      {"volumes without a size", [](pack::PackOptions& o) { o.multi_volume = true; },
       pack::OptionField::MultiVolume, msg::kZipNoVolumes},
      {"self-extracting", [](pack::PackOptions& o) { o.self_extracting = true; },
       pack::OptionField::SelfExtracting, msg::kZipNoVolumes},
      {"hidden names", [](pack::PackOptions& o) { o.hide_names = true; o.password = "p"; },
       pack::OptionField::EncryptNames, msg::kZipNoHiddenNames},
      {"hidden names with encryption",
       [](pack::PackOptions& o) { o.hide_names = o.encrypt = true; o.password = "p"; },
       pack::OptionField::EncryptNames, msg::kZipNoHiddenNames},
      {"recovery data", [](pack::PackOptions& o) { o.recovery_percent = 10; }, pack::OptionField::Recovery,
       msg::kZipNoRecovery},
      {"a password alone", [](pack::PackOptions& o) { o.password = "secret"; }, pack::OptionField::Password,
       msg::kZipPasswordWithoutEncryption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipFixture fx;
    fx.put("arhiv.exe", "not ours");  // names a self-extracting .kzv would take
    pack::PackOptions o;
    c.change(o);
    o.format = pack::ArchiveFormat::Zip;
    const auto fault = pack::check_options({fx.work, fx.items}, o);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->field, c.field);
    const std::string message = msg::zip_refused(fx.archive(), c.reason);
    EXPECT_EQ(fault->message, message);
    const auto before = fx.names_below();
    RecordingUi ui;
    EXPECT_EQ(fx.pack(o, ui), ops::Outcome::Failed);
    EXPECT_EQ(ui.messages, std::vector<std::string>{message});
    EXPECT_EQ(fx.names_below(), before);
  }
  // Encryption and a password: a .zip; and without any password, the encryption's own refusal.
  ZipFixture fx;
  EXPECT_FALSE(pack::check_options({fx.work, fx.items}, [] {
    pack::PackOptions o = encrypted("secret");
    o.format = pack::ArchiveFormat::Zip;
    return o;
  }()));
  pack::PackOptions no_password = encrypted("");
  no_password.format = pack::ArchiveFormat::Zip;
  EXPECT_EQ(pack::check_options({fx.work, fx.items}, no_password)->message, msg::kEncryptionNeedsPassword);
}

// Abort at every point of a run, plain and encrypted, leaves the folder as it was: no archive,
// no spill or directory work file, no journal.
TEST(ZipPacking, AbortAtEveryPointLeavesNothing) {
  const std::vector<std::string> items = {"отчёт.txt", "папка", "noise.bin", "blocks of noise.bin", "пустая"};
  for (const bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt ? "encrypted" : "plain");
    const auto options = [&] {
      pack::PackOptions o = encrypt ? encrypted("secret") : pack::PackOptions{};
      o.threads = 2;
      return o;
    };
    std::uint64_t pumps = 0;
    {
      ZipFixture fx;
      RecordingUi ui;
      ASSERT_EQ(fx.pack(options(), ui, items), ops::Outcome::Done);
      pumps = ui.pumps;
    }
    ASSERT_GT(pumps, 10u);
    for (std::uint64_t n = 1; n <= pumps; ++n) {
      SCOPED_TRACE(n);
      ZipFixture fx;
      const auto before = fx.names_below();
      RecordingUi ui;
      ui.abort_after_pumps = n;
      const ops::Outcome outcome = fx.pack(options(), ui, items);
      if (outcome == ops::Outcome::Done) {
        // Waiting on the workers pumps by the clock: a run that ended before its n-th pump is
        // whole.
        EXPECT_LT(ui.pumps, n);
        continue;
      }
      EXPECT_EQ(outcome, ops::Outcome::Aborted);
      EXPECT_EQ(fx.names_below(), before);
      EXPECT_TRUE(ui.messages.empty());
    }
  }
}

// An older archive of the name: refused without replace_older; with it replaced, and put back
// when the run fails (a file that cannot be read, a full disk).
TEST(ZipPacking, AnOlderArchiveOfTheNameIsReplacedOnlyWhenAskedAndComesBack) {
  {
    ZipFixture fx;
    fx.put("arhiv.zip", "older");
    const auto before = fx.names_below();
    RecordingUi ui;
    EXPECT_EQ(fx.pack({}, ui), ops::Outcome::Failed);
    EXPECT_EQ(ui.messages, std::vector<std::string>{msg::archive_exists(fx.archive())});
    EXPECT_EQ(fx.names_below(), before);
  }
  {
    ZipFixture fx;
    fx.put("arhiv.zip", "older");
    pack::PackOptions o;
    o.replace_older = true;
    RecordingUi ui;
    ASSERT_EQ(fx.pack(o, ui), ops::Outcome::Done);
    EXPECT_EQ(test::read_zip(fx.archive()).entries.size(), 9u);
  }
  const struct {
    const char* what;
    void (*arrange)(ZipFixture&);
    std::string (*file)(const ZipFixture&);
  } failures[] = {
      {"a full disk", [](ZipFixture&) { platform::set_write_budget(300u << 10); },
       [](const ZipFixture& fx) { return fx.archive(); }},
      {"a vanished item", [](ZipFixture& fx) { platform::fs::remove_file(fx.win("noise.bin")); },
       [](const ZipFixture& fx) { return fx.win("noise.bin"); }},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    ZipFixture fx;
    fx.put("arhiv.zip", "older");
    f.arrange(fx);
    const auto before = fx.names_below();
    pack::PackOptions o;
    o.replace_older = true;
    RecordingUi ui;
    EXPECT_EQ(fx.pack(o, ui), ops::Outcome::Failed);
    platform::set_write_budget(std::nullopt);
    ASSERT_EQ(ui.messages.size(), 1u) << testing::PrintToString(ui.messages);
    EXPECT_NE(ui.messages[0].find(f.file(fx)), std::string::npos) << ui.messages[0];
    EXPECT_TRUE(ui.messages[0].ends_with(msg::kFailedRunUndone)) << ui.messages[0];
    EXPECT_EQ(fx.names_below(), before);
    EXPECT_EQ(test::read_file(*platform::fs::to_native(fx.archive())), "older");
  }
}

// A file that cannot be read is asked about: left out, it is not in the archive and is named;
// where nobody can answer, the run fails and leaves nothing.
TEST(ZipPacking, AFileThatCannotBeReadIsAskedAbout) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "left out" : "nobody to ask");
    ZipFixture fx;
    test::UnreadableFile held(fx.win("папка/held.bin"), "held");
    const auto before = fx.names_below();
    RecordingUi ui;
    if (answered) ui.unreadable_answers.push_back(platform::UnreadableAnswer::Skip);
    const ops::Outcome outcome = fx.pack({}, ui);
    EXPECT_EQ(ui.unreadable_questions, std::vector<std::string>{fx.win("папка/held.bin")});
    if (!answered) {
      EXPECT_EQ(outcome, ops::Outcome::Failed);
      EXPECT_EQ(fx.names_below(), before);
      continue;
    }
    ASSERT_EQ(outcome, ops::Outcome::Done) << testing::PrintToString(ui.messages);
    const test::ZipRead zip = test::read_zip(fx.archive());
    EXPECT_EQ(zip.entries.size(), 9u);
    EXPECT_FALSE(zip.find("папка/held.bin"));
  }
}
