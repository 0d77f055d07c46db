// Packing: the bytes of the archive UpakAll writes, the splitting rule, the validation
// messages, and runs that end early (abort, full disk, unreadable files, 999 volumes) leaving
// nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "archive_reader.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/password.h"
#include "ops/journal.h"
#include "ops/runner.h"
#include "ops/checks.h"
#include "pack/packer.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "test_support.h"
#include "unreadable_file.h"

using namespace std::string_literals;
using namespace tarvik;
using tarvik::test::RecordingUi;
using tarvik::test::TempDir;
using tarvik::test::noise;
using tarvik::test::zlib_of;

namespace {

// A failed run's one message ends with the sentence that it was undone.
std::string undone_sentence() { return "\n\n" + std::string(msg::kFailedRunUndone); }


// Files and folders of a packing run: a source folder and a program folder (journal, stub).
struct Fixture {
  TempDir dir;
  std::string work = dir.win("Work");
  std::string program = dir.win("program");

  Fixture() {
    platform::fs::create_directory(work);
    platform::fs::create_directory(program);
  }
  void put(const std::string& relative, const std::string& bytes) {
    test::write_file(*platform::fs::to_native(format::join_path(work, relative)), bytes);
  }
  ops::Outcome pack(std::vector<std::string> items, pack::PackOptions options, RecordingUi& ui) {
    options.program_folder = program;
    pack::Selection selection{work, std::move(items)};
    return ops::run_operation(
        {ops::OperationCode::PackFromWindow, program, ""}, ui,
        [&](ops::Operation& op) { return pack::UpakAll(selection, options, op); });
  }
  // Every file below the temporary folder, sorted.
  std::vector<std::string> files() const { return test::names_below(dir.native()); }
};

pack::PackOptions multi(const std::string& kb) {
  pack::PackOptions o;
  o.multi_volume = true;
  o.volume_size_kb = kb;
  return o;
}

}  // namespace

TEST(Packing, WorkedExampleByteForByte) {
  Fixture fx;
  fx.put("a.txt", "hello");
  platform::fs::set_last_write_time(fx.work + "\\a.txt", {2026, 12, 8, 14, 5, 9});
  platform::fs::set_attributes(fx.work + "\\a.txt", platform::fs::kArchive);
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"a.txt"}, {}, ui), ops::Outcome::Done) << testing::PrintToString(ui.messages);
  EXPECT_TRUE(ui.messages.empty());

  std::string folder = *platform::codepage::to_archive(fx.work);
  std::string path = folder + "\\a.txt";
  std::string volume = test::native_read(fx.work + "\\arhiv.kzv");
  ASSERT_EQ(volume.size(), 151 + 2 * (folder.size() - 7));
  std::string len = std::to_string(folder.size());
  std::string expected = "KZV V1.0\0 "s + std::string(format::kNotice) + "001" +
                         format::fixed_field(len, 3) + folder + "F" +
                         format::fixed_field(std::to_string(path.size()), 3) + path + "32" +
                         "08.12.2026 14:05" + "1\0"s + "5" + "NA==" + "MTM=" + zlib_of("hello") +
                         "E" + "K*)";
  EXPECT_EQ(volume.substr(0, expected.size()), expected);
  std::string coded = volume.substr(expected.size(), 30);
  EXPECT_NE(format::kRandomAlphabet.find(coded[1]), std::string::npos);
  EXPECT_NE(format::kRandomAlphabet.find(coded[2]), std::string::npos);
  EXPECT_EQ(volume.substr(volume.size() - 11, 3), "D{A");
  // The checksum written while packing is the one computed from the file.
  EXPECT_EQ(volume.substr(volume.size() - 8),
            format::crc_text(ops::FileCRC32_8(fx.work + "\\arhiv.kzv", ui)));
  // No journal is left in the program folder.
  EXPECT_FALSE(platform::fs::exists(fx.program + "\\Tarvik_file.tmp"));
}

TEST(Packing, WalkOrderAttributesAndOwnArchiveSkipped) {
  Fixture fx;
  fx.put("top\\inner\\deep.txt", "deep");
  fx.put("top\\file.txt", "file");
  fx.put("top\\arhiv.kzv", "not the archive, but it has its name");
  fx.put("empty.bin", "");
  platform::fs::create_directory(fx.work + "\\lonely");
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"top", "empty.bin", "lonely"}, {}, ui), ops::Outcome::Done);
  auto archive = test::read_archive(fx.work + "\\arhiv.kzv");
  std::vector<std::string> order;
  std::string prefix = *platform::codepage::to_archive(fx.work);
  for (auto& r : archive.records) order.push_back(r.tag + r.path.substr(prefix.size()));
  // A top-level folder's record comes before its contents, a nested one's after them.
  std::vector<std::string> expected_prefix = {"G\\top"};
  ASSERT_GE(order.size(), 6u);
  EXPECT_EQ(order[0], "G\\top");
  auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(pos("F\\top\\inner\\deep.txt"), pos("G\\top\\inner"));
  EXPECT_EQ(pos("F\\top\\arhiv.kzv"), static_cast<long>(order.size()));  // skipped by name
  EXPECT_EQ(order[order.size() - 2], "F\\empty.bin");
  EXPECT_EQ(order.back(), "G\\lonely");
  for (auto& r : archive.records) {
    if (r.tag == 'G') {
      EXPECT_EQ(r.attributes & 16u, 16u);
    }
    if (r.path.ends_with("empty.bin")) {
      EXPECT_EQ(r.size, 0u);
      EXPECT_EQ(r.packed, zlib_of(""));
      EXPECT_EQ(r.packed.size(), 8u);
    }
  }
}

TEST(Packing, StreamsAreWholeZlibStreamsAlsoPastTheMemoryBound) {
  Fixture fx;
  std::string big = noise(3 * 1024 * 1024, 1) + std::string(3 * 1024 * 1024, 'z');
  fx.put("big.bin", big);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  fx.put("text.txt", text);
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"big.bin", "text.txt"}, {}, ui), ops::Outcome::Done);
  auto archive = test::read_archive(fx.work + "\\arhiv.kzv");
  ASSERT_EQ(archive.records.size(), 2u);
  EXPECT_TRUE(test::unzlib(archive.records[0].packed) == big);  // compressed in blocks
  EXPECT_EQ(archive.records[0].size, big.size());
  EXPECT_EQ(archive.records[1].packed, test::libdeflate_zlib_of(text));  // one block: whole
  EXPECT_EQ(test::unzlib(archive.records[1].packed), text);
  // The spill file beside the archive is gone.
  EXPECT_EQ(fx.files(), (std::vector<std::string>{"Work", "Work/arhiv.kzv", "Work/big.bin",
                                                  "Work/text.txt", "program"}));
}

// The splitting rule: the count of compressed bytes runs across records and is compared before
// each chunk; a chunk that brings it exactly to the limit stays.
TEST(Splitting, LimitsAndEdges) {
  struct Case {
    std::string name;
    std::string kb;
    std::vector<std::size_t> sizes;  // random (incompressible) files, in order
    std::vector<std::uint64_t> data_per_volume;
  };
  // Random data of n bytes compresses to n + 11 bytes (stored blocks), so sizes are exact.
  std::vector<Case> cases = {
      // limit 1: a full chunk fills a volume alone; the last short chunk too.
      {"one", "1", {2500}, {1024, 1024, 463}},
      // 2 KB: the second chunk brings the count exactly to 2048 and stays.
      {"exact", "2", {2037, 100}, {2048, 111}},
      // The count runs across records: 1500 + 600 > 2048 opens volume 2 with the first
      // chunk of the second file, right after its coded size field.
      {"across", "2", {1489, 589}, {1500, 600}},
      // Fits in one volume: a single file named .001.kzv ending in D{A.
      {"fits", "7", {100}, {111}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    std::vector<std::string> items;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string name = "f" + std::to_string(i) + ".bin";
      fx.put(name, noise(c.sizes[i], static_cast<unsigned>(i + 7)));
      items.push_back(name);
    }
    RecordingUi ui;
    ASSERT_EQ(fx.pack(items, multi(c.kb), ui), ops::Outcome::Done);
    auto archive = test::read_archive(fx.work + "\\arhiv.001.kzv");
    EXPECT_EQ(archive.data_per_volume, c.data_per_volume);
    for (std::size_t v = 1; v < archive.volume_files.size(); ++v)
      EXPECT_EQ(archive.volume_files[v], fx.work + "\\arhiv.00" + std::to_string(v + 1) + ".kzv");
    // Only volume 001 carries the password record; later ones have the 12-byte tail.
    EXPECT_EQ(archive.password_record.substr(0, 3), "K*)");
  }
}

TEST(Splitting, SelfExtractingMultiVolumeCarriesStubAndPasswordInVolume001) {
  Fixture fx;
  std::string stub = "MZ" + noise(5000, 3);
  test::write_file(*platform::fs::to_native(fx.program + "\\Tarvik.sfx"), stub);
  fx.put("data.bin", noise(3000, 4));
  pack::PackOptions options = multi("1");
  options.self_extracting = true;
  options.password = " secret ";
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"data.bin"}, options, ui), ops::Outcome::Done);
  std::string first = fx.work + "\\arhiv.001.exe";
  auto archive = test::read_archive(first, /*self_extracting=*/true);
  EXPECT_EQ(archive.stub_size, stub.size());
  EXPECT_EQ(test::native_read(first).substr(0, stub.size()), stub);
  EXPECT_EQ(archive.password_record.substr(0, 3), "=<N");
  EXPECT_EQ(format::decode_text(format::field_text(archive.password_record.substr(3))), "secret");
  EXPECT_EQ(archive.volume_files[1], fx.work + "\\arhiv.002.kzv");
  EXPECT_EQ(archive.data_per_volume, (std::vector<std::uint64_t>{1024, 1024, 963}));
}

TEST(Validation, MessagesInOrderAndNothingWritten) {
  struct Case {
    std::string name;
    pack::PackOptions options;
    std::vector<std::string> items;
    std::string message;
  };
  auto with = [](auto change) {
    pack::PackOptions o;
    change(o);
    return o;
  };
  std::vector<Case> cases = {
      {"blank name",
       with([](pack::PackOptions& o) { o.archive_name = "  "; }),
       {"a.txt"},
       std::string(msg::kNoArchiveName)},
      {"existing archive",
       with([](pack::PackOptions& o) { o.archive_name = "old"; }),
       {"a.txt"},
       msg::archive_exists("{work}\\old.kzv")},
      // The first file of the kind being made is what is guarded.
      {"existing first volume",
       with([](pack::PackOptions& o) {
         o.archive_name = "old";
         o.multi_volume = true;
         o.volume_size_kb = "1";
       }),
       {"a.txt"},
       msg::archive_exists("{work}\\old.001.kzv")},
      {"existing self-extracting archive",
       with([](pack::PackOptions& o) {
         o.archive_name = "old";
         o.self_extracting = true;
       }),
       {"a.txt"},
       msg::archive_exists("{work}\\old.exe")},
      {"no volume size",
       with([](pack::PackOptions& o) { o.multi_volume = true; }),
       {"a.txt"},
       std::string(msg::kNoVolumeSize)},
      {"nothing selected", {}, {}, std::string(msg::kNothingSelected)},
      {"volume size not a number", multi("12x"), {"a.txt"}, msg::bad_volume_size("12x")},
      // No volume of no bytes: it could only end at the 999th volume.
      {"volume size 0", multi("0"), {"a.txt"}, msg::bad_volume_size("0")},
      {"name leaves the folder",
       with([](pack::PackOptions& o) { o.archive_name = "..\\up"; }),
       {"a.txt"},
       msg::bad_archive_name("..\\up")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.put("a.txt", "a");
    for (const char* older : {"old.kzv", "old.001.kzv", "old.exe"}) fx.put(older, "x");
    auto before = fx.files();
    RecordingUi ui;
    EXPECT_EQ(fx.pack(c.items, c.options, ui), ops::Outcome::Failed);
    std::string message = c.message;
    if (const auto at = message.find("{work}"); at != std::string::npos) message.replace(at, 6, fx.work);
    EXPECT_EQ(ui.messages, std::vector<std::string>{message});
    EXPECT_EQ(fx.files(), before);
  }
}

TEST(Validation, ComputerLevelIsRefused) {
  RecordingUi ui;
  ops::Operation op{ui};
  pack::Selection selection{"Компьютер", {"C:"}};
  EXPECT_EQ(pack::UpakAll(selection, {}, op), ops::Outcome::Failed);
  EXPECT_EQ(ui.messages, std::vector<std::string>{std::string(msg::kOpenDrive)});
}

// Runs that end early leave no volume, no spill file and no journal.
TEST(EarlyEnd, AbortFullDiskUnreadableAndMissingStubLeaveNothing) {
  struct Case {
    std::string name;
    std::function<void(Fixture&, RecordingUi&, pack::PackOptions&)> arrange;
    std::function<void(const Fixture&, const RecordingUi&)> check_message;
    ops::Outcome outcome;
  };
  std::vector<Case> cases = {
      {"abort in a later volume",
       [](Fixture&, RecordingUi& ui, pack::PackOptions& o) {
         o = multi("1");
         ui.abort_after_pumps = 6;
       },
       [](const Fixture&, const RecordingUi& ui) { EXPECT_TRUE(ui.messages.empty()); },
       ops::Outcome::Aborted},
      {"full disk",
       [](Fixture&, RecordingUi&, pack::PackOptions&) { platform::set_write_budget(3000); },
       [](const Fixture& fx, const RecordingUi& ui) {
         ASSERT_EQ(ui.messages.size(), 1u);
         EXPECT_TRUE(ui.messages[0].ends_with(undone_sentence()));
         EXPECT_NE(ui.messages[0].find(fx.work + "\\arhiv.kzv"), std::string::npos);
         EXPECT_NE(
             ui.messages[0].find(platform::OsError(platform::os_error_disk_full(), "").reason()),
             std::string::npos);
       },
       ops::Outcome::Failed},
      {"missing stub",
       [](Fixture&, RecordingUi&, pack::PackOptions& o) { o.self_extracting = true; },
       [](const Fixture& fx, const RecordingUi& ui) {
         ASSERT_EQ(ui.messages.size(), 1u);
         EXPECT_TRUE(ui.messages[0].ends_with(undone_sentence()));
         EXPECT_NE(ui.messages[0].find(fx.program + "\\Tarvik.sfx"), std::string::npos);
       },
       ops::Outcome::Failed},
      {"item vanished",
       [](Fixture& fx, RecordingUi&, pack::PackOptions&) {
         platform::fs::remove_file(fx.work + "\\c.bin");
       },
       [](const Fixture& fx, const RecordingUi& ui) {
         ASSERT_EQ(ui.messages.size(), 1u);
         EXPECT_TRUE(ui.messages[0].ends_with(undone_sentence()));
         EXPECT_NE(ui.messages[0].find(fx.work + "\\c.bin"), std::string::npos);
       },
       ops::Outcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    fx.put("a.bin", noise(5000, 1));
    fx.put("b.bin", noise(5000, 2));
    fx.put("c.bin", noise(100, 3));
    auto before = fx.files();
    RecordingUi ui;
    pack::PackOptions options;
    c.arrange(fx, ui, options);
    auto expected_files = fx.files();
    ops::Outcome outcome = fx.pack({"a.bin", "b.bin", "c.bin"}, options, ui);
    platform::set_write_budget(std::nullopt);
    EXPECT_EQ(outcome, c.outcome);
    c.check_message(fx, ui);
    EXPECT_EQ(fx.files(), expected_files);
  }
}

// A file that cannot be read (locked by another program) is asked about: left out, left out
// with every later one, read again once it was let go, or the run ends and nothing stays;
// nobody to ask fails the run naming it, and --skip-unreadable leaves it out unasked.
TEST(EarlyEnd, AFileThatCannotBeReadIsAskedAbout) {
  using Answer = platform::UnreadableAnswer;
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    bool skip_unreadable = false;
    bool let_go_when_asked = false;
    ops::Outcome outcome;
    std::vector<std::string> packed;  // the names in the archive
    std::size_t asked;
  };
  const Case cases[] = {
      {"nobody to ask", {}, false, false, ops::Outcome::Failed, {}, 1},
      {"Пропустить", {Answer::Skip, Answer::Skip}, false, false, ops::Outcome::Done, {"a.bin"}, 2},
      {"Пропустить все", {Answer::SkipAll}, false, false, ops::Outcome::Done, {"a.bin"}, 1},
      {"Повторить", {Answer::Retry}, false, true, ops::Outcome::Done, {"a.bin", "b.bin", "c.bin"}, 1},
      {"Отмена", {Answer::Cancel}, false, false, ops::Outcome::Aborted, {}, 1},
      {"--skip-unreadable", {}, true, false, ops::Outcome::Done, {"a.bin"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    fx.put("a.bin", noise(5000, 1));
    test::UnreadableFile b(fx.work + "\\b.bin", noise(5000, 2));
    test::UnreadableFile locked_c(fx.work + "\\c.bin", "c");
    const auto before = fx.files();
    RecordingUi ui;
    ui.unreadable_answers.assign(c.answers.begin(), c.answers.end());
    if (c.let_go_when_asked)
      ui.on_unreadable = [&] {
        b.let_go();
        locked_c.let_go();
      };
    pack::PackOptions options;
    options.skip_unreadable = c.skip_unreadable;
    std::vector<std::string> skipped;
    options.skipped = &skipped;
    EXPECT_EQ(fx.pack({"a.bin", "b.bin", "c.bin"}, options, ui), c.outcome);
    EXPECT_EQ(ui.unreadable_questions.size(), c.asked);
    if (c.asked > 0) {
      EXPECT_EQ(ui.unreadable_questions[0], fx.work + "\\b.bin");
    }
    if (c.outcome != ops::Outcome::Done) {
      EXPECT_EQ(fx.files(), before);
      if (c.outcome == ops::Outcome::Failed) {
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(ui.messages[0].starts_with(msg::cannot_read(fx.work + "\\b.bin", ""))) << ui.messages[0];
      }
      continue;
    }
    std::vector<std::string> names;
    for (const auto& record : test::read_archive(fx.work + "\\arhiv.kzv").records)
      names.emplace_back(format::file_name_part(platform::codepage::from_archive(record.path)));
    EXPECT_EQ(names, c.packed);
    const std::vector<std::string> left_out =
        c.packed.size() == 3 ? std::vector<std::string>{}
                             : std::vector<std::string>{fx.work + "\\b.bin", fx.work + "\\c.bin"};
    EXPECT_EQ(skipped, left_out);
  }
}

#ifndef _WIN32
TEST(EarlyEnd, NameWithNoFormInTheCodePage) {
  Fixture fx;
  fx.put("a.bin", "a");
  fx.put("sub\\日本.txt", "x");
  auto before = fx.files();
  RecordingUi ui;
  EXPECT_EQ(fx.pack({"a.bin", "sub"}, {}, ui), ops::Outcome::Failed);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].ends_with(undone_sentence()));
  EXPECT_NE(ui.messages[0].find("日本.txt"), std::string::npos);
  EXPECT_EQ(fx.files(), before);
}

TEST(Links, FolderLinksAreNotFollowedFileLinksArePackedAsTheirFile) {
  Fixture fx;
  fx.put("real\\a.txt", "target");
  auto native = *platform::fs::to_native(fx.work);
  std::filesystem::create_directory_symlink(native / "real", native / "real" / "loop");
  std::filesystem::create_symlink(native / "real" / "a.txt", native / "real" / "link.txt");
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"real"}, {}, ui), ops::Outcome::Done);
  auto archive = test::read_archive(fx.work + "\\arhiv.kzv");
  std::vector<std::string> names;
  for (auto& r : archive.records) names.push_back(std::string(format::file_name_part(r.path)));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link.txt", "real"}));
  for (auto& r : archive.records) {
    if (r.tag == 'F') {
      EXPECT_EQ(r.packed, zlib_of("target"));
    }
  }
}
#endif

TEST(EarlyEnd, TheNineHundredNinetyNinthVolumeEndsTheRun) {
  Fixture fx;
  fx.put("big.bin", noise(1000 * 1024, 9));  // more than 999 volumes of 1 KB
  RecordingUi ui;
  EXPECT_EQ(fx.pack({"big.bin"}, multi("1"), ui), ops::Outcome::Failed);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::failed_run_undone(msg::kTooManyVolumes)}));
  EXPECT_EQ(fx.files(), (std::vector<std::string>{"Work", "Work/big.bin", "program"}));
}

// A failed or aborted packing puts back the older files it overwrote; a finished one leaves
// no copy of them.
// An older, longer set replaced (-o): the volumes after the new last one go too.
TEST(EarlyEnd, OlderFilesThatPackingOverwroteComeBack) {
  const std::vector<std::string> older = {"arhiv.001.kzv", "arhiv.002.kzv", "arhiv.003.kzv",
                                          "arhiv.004.kzv", "arhiv.005.kzv", "arhiv.001.exe"};
  std::uint64_t pumps = 0;
  {
    Fixture fx;
    fx.put("a.bin", noise(3000, 1));
    for (const auto& name : older) fx.put(name, "older " + name);
    RecordingUi ui;
    pack::PackOptions options = multi("1");
    options.replace_older = true;
    ASSERT_EQ(fx.pack({"a.bin"}, options, ui), ops::Outcome::Done);
    pumps = ui.pumps;
    EXPECT_NE(test::read_file(*platform::fs::to_native(fx.work + "\\arhiv.002.kzv")),
              "older arhiv.002.kzv");
    EXPECT_EQ(fx.files(), (std::vector<std::string>{"Work", "Work/a.bin", "Work/arhiv.001.exe",
                                                    "Work/arhiv.001.kzv", "Work/arhiv.002.kzv",
                                                    "Work/arhiv.003.kzv", "program"}));
  }
  for (std::uint64_t n = 1; n <= pumps + 1; ++n) {
    SCOPED_TRACE(n);
    Fixture fx;
    fx.put("a.bin", noise(3000, 1));
    for (const auto& name : older) fx.put(name, "older " + name);
    const auto before = fx.files();
    RecordingUi ui;
    pack::PackOptions options = multi("1");
    options.replace_older = true;
    options.self_extracting = n == pumps + 1;  // a missing stub: a failure, not an abort
    if (!options.self_extracting) ui.abort_after_pumps = n;
    const ops::Outcome outcome = fx.pack({"a.bin"}, options, ui);
    if (outcome == ops::Outcome::Done && !options.self_extracting) {
      // Waiting on the workers pumps by the clock: a run that ended before its n-th pump is
      // whole, and an earlier n has aborted it.
      EXPECT_LT(ui.pumps, n);
      continue;
    }
    EXPECT_EQ(outcome, options.self_extracting ? ops::Outcome::Failed : ops::Outcome::Aborted);
    EXPECT_EQ(fx.files(), before);
    for (const auto& name : older)
      EXPECT_EQ(test::read_file(*platform::fs::to_native(fx.work + "\\" + name)), "older " + name);
  }
}

#ifndef _WIN32
// Only names that the program's own unpacking writes on every system are packed: any other
// fails the run with a message naming the file, and nothing is left. (Windows itself never
// holds such a file.)
TEST(EarlyEnd, NamesWindowsCannotHoldAreRefused) {
  const std::vector<std::string> bad = {"notes ", "dot.", "con.txt", "LPT1", "a:b.txt",
                                        "p|q.txt", "tab\tx", "a<b", "what?", "star*"};
  for (const auto& name : bad) {
    for (bool nested : {false, true}) {
      SCOPED_TRACE(name + (nested ? " nested" : ""));
      Fixture fx;
      fx.put("ok.txt", "ok");
      const std::string relative = nested ? "sub\\" + name : name;
      test::write_file(*platform::fs::to_native(fx.work) / (nested ? "sub/" + name : name), "x");
      const auto before = fx.files();
      RecordingUi ui;
      EXPECT_EQ(fx.pack({"ok.txt", nested ? "sub" : name}, {}, ui), ops::Outcome::Failed);
      EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::failed_run_undone(
                                 msg::name_not_for_windows(format::join_path(fx.work, relative)))}));
      EXPECT_EQ(fx.files(), before);
    }
  }
}

#endif

// Abort takes effect inside one large file, between blocks of it, not after the whole file.
TEST(EarlyEnd, AbortInsideOneLargeFile) {
  Fixture fx;
  fx.put("big.bin", noise(16 * 1024 * 1024, 4));
  RecordingUi ui;
  ui.abort_after_pumps = 3;
  EXPECT_EQ(fx.pack({"big.bin"}, {}, ui), ops::Outcome::Aborted);
  EXPECT_LT(ui.pumps, 20u);  // 256 blocks of the file: it stopped at the first poll after Abort
  EXPECT_EQ(fx.files(), (std::vector<std::string>{"Work", "Work/big.bin", "program"}));
}

// The spill file takes a name nothing has: a user's file of the first choice stays untouched.
TEST(Packing, TheSpillFileNeverTakesAUsersFile) {
  Fixture fx;
  fx.put("big.bin", noise(6 * 1024 * 1024, 5));  // past the memory bound
  fx.put("arhiv.kzv.tzs", "the user's");
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"big.bin"}, {}, ui), ops::Outcome::Done);
  EXPECT_EQ(test::read_file(*platform::fs::to_native(fx.work + "\\arhiv.kzv.tzs")), "the user's");
  EXPECT_EQ(fx.files(), (std::vector<std::string>{"Work", "Work/arhiv.kzv", "Work/arhiv.kzv.tzs",
                                                  "Work/big.bin", "program"}));
  auto archive = test::read_archive(fx.work + "\\arhiv.kzv");
  ASSERT_EQ(archive.records.size(), 1u);
  EXPECT_EQ(test::unzlib(archive.records[0].packed), noise(6 * 1024 * 1024, 5));
}

#ifndef _WIN32
// A link named as an item packs the folder it points to, under the link's name.
TEST(Links, AFolderLinkNamedAsAnItemPacksItsFolder) {
  Fixture fx;
  fx.put("real\\a.txt", "target");
  auto native = *platform::fs::to_native(fx.work);
  std::filesystem::create_directory_symlink(native / "real", native / "shortcut");
  RecordingUi ui;
  ASSERT_EQ(fx.pack({"shortcut"}, {}, ui), ops::Outcome::Done);
  auto archive = test::read_archive(fx.work + "\\arhiv.kzv");
  std::vector<std::string> paths;
  for (auto& r : archive.records) paths.push_back(r.tag + platform::codepage::from_archive(r.path));
  EXPECT_EQ(paths, (std::vector<std::string>{"G" + fx.work + "\\shortcut",
                                             "F" + fx.work + "\\shortcut\\a.txt"}));
}
#endif

// Packing with encryption a file whose stream spills past the memory bound leaves no run of
// the file on disk at any point: not while the run is held with its whole stream compressed
// (the bar at the file's size), not after an Abort there, not in the archive.
TEST(Encryption, NothingOfAFileReachesTheDiskUnsealed) {
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "aborted" : "finished");
    Fixture fx;
    // Incompressible: its stream holds it as it is.
    const std::string secret = noise(6 * 1024 * 1024, 21);
    fx.put("secret.bin", secret);
    std::size_t spilled = 0;
    const auto look = [&](const std::string& when) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(fx.dir.native())) {
        const std::string name = std::filesystem::relative(e.path(), fx.dir.native()).generic_string();
        // The journal (paths only) is locked by its run on Windows.
        if (!e.is_regular_file() || name == "Work/secret.bin" ||
            format::is_journal_file_name(e.path().filename().string()))
          continue;
        EXPECT_FALSE(test::shares_a_run_of_64(test::read_file(e.path()), secret)) << when << ": " << name;
        if (name.ends_with(".tzs")) {
          spilled = static_cast<std::size_t>(e.file_size());
#ifndef _WIN32
          EXPECT_EQ(std::filesystem::status(e.path()).permissions() & std::filesystem::perms::all,
                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
        }
      }
    };
    struct HoldingUi : RecordingUi {
      std::function<void()> at_end;
      std::uint64_t size = 0;
      bool abort = false;
      void advance(std::uint64_t bytes) override {
        RecordingUi::advance(bytes);
        if (progress < size || !at_end) return;
        at_end();
        at_end = nullptr;
        if (abort) abort_after_pumps = 0;
      }
    } ui;
    ui.size = secret.size();
    ui.abort = abort;
    ui.at_end = [&] { look("held"); };
    pack::PackOptions options;
    options.encrypt = true;
    options.password = "пароль";
    options.key_iterations = 1000;
    EXPECT_EQ(fx.pack({"secret.bin"}, options, ui),
              abort ? ops::Outcome::Aborted : ops::Outcome::Done)
        << testing::PrintToString(ui.messages);
    EXPECT_EQ(ui.at_end, nullptr) << "never held";
    EXPECT_GT(spilled, 1u << 20) << "the stream did not spill";
    look("after");
    std::vector<std::string> left = {"Work", "Work/secret.bin", "program"};
    if (!abort) left.insert(left.begin() + 1, "Work/arhiv.kzv");
    EXPECT_EQ(fx.files(), left);
  }
}
