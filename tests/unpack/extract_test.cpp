// The whole-archive extraction (Raspakovka): records into folders and files with their dates
// and attributes, data followed across volumes, the journal, and every way a run ends early:
// missing or damaged volumes, damaged entries, unsafe paths, Abort.
#include "unpack/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "archive_fixture.h"
#include "format/messages.h"
#include "ops/journal.h"
#include "ops/runner.h"

using namespace std::string_literals;
using namespace tarvik;
using namespace tarvik::test;

namespace {

// Files put in the way by a test are replaced without a question (the console's -o), unless
// `replace` says otherwise.
ops::Outcome unpack_archive(Bench& b, const std::string& first, RecordingUi& ui,
                            std::string target = {}, unsigned threads = 0,
                            ops::ReplacePolicy replace = ops::ReplacePolicy::Replace) {
  const unpack::ExtractRequest request{first, target.empty() ? b.out : target, false, threads};
  return ops::run_operation(
      {ops::OperationCode::UnpackFromWindow, b.program, std::string(format::file_name_part(first))},
      ui, [&](ops::Operation& op) {
        op.replace = replace;
        return unpack::Raspakovka(request, op);
      });
}

std::string journal_path(const Bench& b) {
  return format::join_path(b.program, format::kJournalFileName);
}

// The journal's records, oldest first, without the work files (each ".tzp" is journalled
// before it is made).
std::vector<format::JournalEntry> made(ops::RollbackJournal& journal) {
  std::vector<format::JournalEntry> out;
  for (auto& r : journal.records())
    if (!r.path.ends_with(format::kTempSuffix)) out.push_back(r);
  return out;
}

// Four files whose packed sizes sit at the chunk edges: 8, 1029 (1024 + 5), 1024, 1025.
FixtureArchive edge_files() {
  FixtureArchive a;
  a.entries = {file("\\empty.bin", ""), file("\\n1018.bin", noise(1018, 1)),
               file("\\n1013.bin", noise(1013, 2)), file("\\n1014.bin", noise(1014, 3))};
  return a;
}

}  // namespace

TEST(Raspakovka, FolderAndFileWithDateAttributesAndJournal) {
  Bench b;
  FixtureArchive a;
  a.source = "C:\\Data";
  a.entries = {folder("\\a"), file("\\a\\b.txt", "hello")};
  a.entries[1].attributes = platform::fs::kArchive | platform::fs::kReadOnly;
  const auto first = b.write("a", a).at(0);

  RecordingUi ui;
  ops::RollbackJournal journal(journal_path(b));
  ops::Operation op{ui, &journal};
  EXPECT_EQ(unpack::Raspakovka({first, b.out}, op), ops::Outcome::Done);
  EXPECT_TRUE(ui.messages.empty());

  const std::string target = format::join_path(b.out, "a\\b.txt");
  EXPECT_EQ(read_file(b.native(target)), "hello");
  EXPECT_EQ(platform::fs::last_write_time(target),
            (platform::fs::LocalTime{2026, 12, 8, 14, 5, 0}));
  EXPECT_TRUE(platform::fs::attributes(target) & platform::fs::kReadOnly);
  const auto entries = made(journal);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].tag, 'F');
  EXPECT_EQ(entries[1].path, target);
  EXPECT_EQ(entries[0].tag, 'G');
  EXPECT_EQ(entries[0].path, format::join_path(b.out, "a\\"));
  EXPECT_EQ(ui.captions, std::vector<std::string>{"Распаковка: a.kzv"});
  EXPECT_EQ(ui.items, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(ui.progress_max, platform::fs::file_size(first));
}

// The bar moves inside one large entry as its data are read, not only after its record.
TEST(Raspakovka, ProgressMovesInsideALargeEntry) {
  Bench b;
  FixtureArchive a;
  a.entries = {file("\\big.bin", noise(4 << 20, 5))};  // does not compress: 4 MiB of data
  const auto first = b.write("big", a).at(0);
  RecordingUi ui;
  ops::RollbackJournal journal(journal_path(b));
  ops::Operation op{ui, &journal};
  ASSERT_EQ(unpack::Raspakovka({first, b.out}, op), ops::Outcome::Done);
  ASSERT_GE(ui.positions.size(), 2u);
  EXPECT_TRUE(std::is_sorted(ui.positions.begin(), ui.positions.end()));
  const auto inside = std::count_if(ui.positions.begin(), ui.positions.end(), [&](auto p) {
    return p > ui.positions.front() && p < ui.positions.back();
  });
  EXPECT_GE(inside, 3) << "positions shown: " << ui.positions.size();
  EXPECT_EQ(ui.positions.back(), ui.progress_max - format::kFirstTailBytes);
}

TEST(Raspakovka, ExistingFoldersAreNotJournalledAndMissingLevelsAreOutermostFirst) {
  Bench b;
  FixtureArchive a;
  a.entries = {folder("\\a"), folder("\\a\\b\\c"), file("\\a\\x\\y\\f.txt", "f")};
  const auto first = b.write("a", a).at(0);
  platform::fs::create_directory(format::join_path(b.out, "a"));

  RecordingUi ui;
  ops::RollbackJournal journal(journal_path(b));
  ops::Operation op{ui, &journal};
  EXPECT_EQ(unpack::Raspakovka({first, b.out}, op), ops::Outcome::Done);
  std::vector<std::string> written;
  for (const auto& e : made(journal)) written.push_back(e.tag + e.path);
  const auto out = [&](const char* rel) { return format::join_path(b.out, rel); };
  EXPECT_EQ(written, (std::vector<std::string>{"G" + out("a\\b\\"), "G" + out("a\\b\\c\\"),
                                               "G" + out("a\\x\\"), "G" + out("a\\x\\y\\"),
                                               "F" + out("a\\x\\y\\f.txt")}));
}

TEST(Raspakovka, OnlyTheEndTagCreatesNothing) {
  Bench b;
  const auto first = b.write("a", FixtureArchive{}).at(0);
  RecordingUi ui;
  ops::RollbackJournal journal(journal_path(b));
  ops::Operation op{ui, &journal};
  EXPECT_EQ(unpack::Raspakovka({first, b.out}, op), ops::Outcome::Done);
  EXPECT_TRUE(b.out_tree().empty());
  EXPECT_TRUE(journal.records().empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST(Raspakovka, DriveRootSourceFolder) {
  Bench b;
  FixtureArchive a;
  a.source = "C:\\";
  a.entries = {folder("\\d"), file("\\d\\x.txt", "x"), file("\\top.txt", "t")};
  const auto first = b.write("a", a).at(0);
  RecordingUi ui;
  EXPECT_EQ(unpack_archive(b, first, ui), ops::Outcome::Done);
  EXPECT_EQ(b.out_tree(), (test::Tree{
                              {"d", "<dir>"}, {"d/x.txt", "x"}, {"top.txt", "t"}}));
}

TEST(Raspakovka, DataFollowedAcrossVolumesAtEveryChunkEdge) {
  ASSERT_EQ(zlib_of(noise(1018, 1)).size(), 1029u);
  ASSERT_EQ(zlib_of(noise(1013, 2)).size(), 1024u);
  ASSERT_EQ(zlib_of(noise(1014, 3)).size(), 1025u);
  struct Case {
    std::optional<std::uint64_t> limit;
    std::size_t volumes;  // 0: more than one, not counted
    std::vector<FixtureEntry> extra;
  };
  const Case cases[] = {
      {std::nullopt, 1, {}},
      // 8 | 1024 | 5 (fewer bytes than a later tail) | 1024 | 1024 | 1
      {1024, 6, {}},
      // Volume 001 ends right after the first record's size fields; one chunk per volume.
      {0, 7, {}},
      {7 * 1024, 0, {file("\\big.bin", noise(3 * 1024 * 1024 + 17, 9)), file("\\z.txt", "z")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "one volume");
    Bench b;
    FixtureArchive a = edge_files();
    a.limit = c.limit;
    for (const auto& e : c.extra) a.entries.push_back(e);
    const auto paths = b.write("a", a);
    if (c.volumes) {
      EXPECT_EQ(paths.size(), c.volumes);
    } else {
      EXPECT_GT(paths.size(), 1u);
    }
    RecordingUi ui;
    EXPECT_EQ(unpack_archive(b, paths.at(0), ui), ops::Outcome::Done);
    EXPECT_TRUE(ui.messages.empty());
    test::Tree expected;
    for (const auto& e : a.entries) expected[e.relative.substr(1)] = e.data;
    EXPECT_EQ(b.out_tree(), expected);
    // Each volume is announced once, in order, after the runner's own caption.
    std::vector<std::string> announced(ui.captions.begin() + 1, ui.captions.end());
    std::vector<std::string> names;
    for (const auto& p : paths)
      names.push_back("Распаковка: " + std::string(format::file_name_part(p)));
    EXPECT_EQ(announced, names);
    // The bar runs once over the whole archive: its maximum is every volume's bytes, and it
    // never goes back at a new volume.
    std::uint64_t all = 0;
    for (const auto& p : paths) all += platform::fs::file_size(p);
    EXPECT_EQ(ui.progress_max, all);
    ASSERT_FALSE(ui.positions.empty());
    EXPECT_EQ(ui.positions.back(), 0u);  // the run's end sets it back
    const std::vector<std::uint64_t> walked(ui.positions.begin(), ui.positions.end() - 1);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    EXPECT_GT(walked.back(), all - platform::fs::file_size(paths.back()));
  }
}

TEST(Raspakovka, AFileEndingExactlyAtAVolumeEndAndAVolumeHoldingOnlyPartOfAChunkRun) {
  // 1024 + 5: volume 001 ends after one full chunk, volume 002 holds 5 bytes and its tail.
  Bench b;
  FixtureArchive a;
  a.entries = {file("\\n.bin", noise(1018, 1)), file("\\after.txt", "after")};
  a.limit = 1024;
  const auto paths = b.write("a", a);
  ASSERT_EQ(paths.size(), 2u);
  RecordingUi ui;
  EXPECT_EQ(unpack_archive(b, paths[0], ui), ops::Outcome::Done);
  EXPECT_EQ(read_file(b.in_out("n.bin")), noise(1018, 1));
  EXPECT_EQ(read_file(b.in_out("after.txt")), "after");
}

TEST(Raspakovka, DottedArchiveNameAndFolderWithADotAndAnotherTargetFolder) {
  Bench b;
  const std::string arch = b.dir.win("my.dir");
  platform::fs::create_directory(arch);
  FixtureArchive a;
  a.entries = {file(cp("\\отчёт.txt"), noise(3000, 4)), folder(cp("\\папка.1")),
               file(cp("\\папка.1\\ф.txt"), "ф")};
  a.limit = 1024;
  const auto paths = write_archive(arch, "отчёт.2026", a);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(format::file_name_part(paths[0]), "отчёт.2026.001.kzv");
  EXPECT_EQ(format::file_name_part(paths[2]), "отчёт.2026.003.kzv");
  // Nothing of the archive lies in the target folder.
  RecordingUi ui;
  EXPECT_EQ(unpack_archive(b, paths[0], ui), ops::Outcome::Done);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(b.out_tree(),
            (test::Tree{
                {"отчёт.txt", noise(3000, 4)}, {"папка.1", "<dir>"}, {"папка.1/ф.txt", "ф"}}));
}

TEST(Raspakovka, MissingOrDamagedLaterVolumeEndsTheRunAndTakesBackFinishedEntries) {
  enum class Fault { Missing, Checksum, NoMarker, NoTail };
  for (Fault fault : {Fault::Missing, Fault::Checksum, Fault::NoMarker, Fault::NoTail}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Bench b;
    FixtureArchive a = edge_files();
    a.limit = 1024;
    const auto paths = b.write("a", a);
    const auto third = b.native(paths.at(2));
    std::string message;
    ops::Outcome expected = ops::Outcome::EndProgram;
    if (fault == Fault::Missing) {
      std::filesystem::remove(third);
      message = msg::next_volume_missing(paths[2]);
    } else if (fault == Fault::Checksum) {
      std::string bytes = read_file(third);
      bytes[1] ^= 1;
      write_file(third, bytes);
      message = msg::kChecksumError;
    } else if (fault == Fault::NoMarker) {
      std::string bytes = read_file(third);
      bytes[0] = 'X';
      write_file(third, sealed(bytes.substr(0, bytes.size() - 8)));
      message = msg::damaged_archive(paths[2], "том не начинается с метки продолжения");
      expected = ops::Outcome::Failed;
    } else {
      std::string bytes = read_file(third);
      bytes.replace(bytes.size() - format::kTerminatorFromEnd, 3, "D{X");
      write_file(third, sealed(bytes.substr(0, bytes.size() - 8)));
      message = msg::damaged_archive(paths[2], "хвост тома не распознан");
      expected = ops::Outcome::Failed;
    }
    RecordingUi ui;
    EXPECT_EQ(unpack_archive(b, paths[0], ui), expected);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{msg::failed_run_undone(message)}));
    // The entry that was finished goes too: the run leaves nothing.
    EXPECT_TRUE(b.out_tree().empty());
  }
}

TEST(Raspakovka, WrongFirstFile) {
  Bench b;
  FixtureArchive a = edge_files();
  a.limit = 1024;
  const auto paths = b.write("a", a);

  FixtureArchive exe = edge_files();
  exe.stub = "MZ" + noise(500, 7);
  const auto exe_path = write_volumes(b.arch, {"setup.exe"}, build_volumes(exe)).at(0);

  // A header that says it is volume 002.
  FixtureArchive one = edge_files();
  std::string bytes = build_volumes(one).at(0);
  const std::string header = format::header_bytes(one.source);
  bytes.replace(header.find("001"), 3, "002");
  const auto numbered =
      write_volumes(b.arch, {"n.kzv"}, {sealed(bytes.substr(0, bytes.size() - 8))});

  struct Case {
    std::string first;
    std::string message;
    ops::Outcome outcome;
  };
  const auto header_only = write_volumes(b.arch, {"h.kzv"}, {header.substr(0, 20)}).at(0);
  const Case cases[] = {
      {header_only, msg::damaged_archive(header_only, "том короче своего хвоста"),
       ops::Outcome::Failed},
      {paths[1], std::string(msg::kWrongVersion), ops::Outcome::EndProgram},
      {exe_path, std::string(msg::kWrongVersion), ops::Outcome::EndProgram},
      {numbered.at(0), std::string(msg::kNotFirstVolume), ops::Outcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    RecordingUi ui;
    EXPECT_EQ(unpack_archive(b, c.first, ui), c.outcome);
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(b.out_tree().empty());
  }
}

TEST(Raspakovka, ExistingFilesAreReplacedReadOnlyOnesTooAndGetTheArchiveAttributes) {
  Bench b;
  FixtureArchive a;
  a.entries = {file("\\rw.txt", "new rw"), file("\\ro.txt", "new ro")};
  a.entries[1].attributes = platform::fs::kArchive | platform::fs::kReadOnly;
  const auto first = b.write("a", a).at(0);
  for (const char* name : {"rw.txt", "ro.txt"}) {
    const std::string path = format::join_path(b.out, name);
    write_file(b.native(path), "old");
    platform::fs::set_attributes(path, platform::fs::kReadOnly);
  }
  RecordingUi ui;
  EXPECT_EQ(unpack_archive(b, first, ui), ops::Outcome::Done);
  EXPECT_EQ(b.out_tree(),
            (test::Tree{{"ro.txt", "new ro+ro"}, {"rw.txt", "new rw"}}));
}

// A work file never takes a name that is taken: a file of the user's, or the target of an
// entry still being inflated on a worker (a big entry named like the next one's work file).
TEST(Raspakovka, ATakenTemporaryNameIsLeftAlone) {
  const std::string big = noise(3 * 1024 * 1024, 7);
  for (const unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    Bench b;
    FixtureArchive a;
    a.entries = {file("\\x.txt.tzp", big), file("\\x.txt", "x")};
    const auto first = b.write("a", a).at(0);
    write_file(b.in_out("y.txt.tzp"), "the user's own");
    a.entries = {file("\\y.txt", "y")};
    const auto second = b.write("b", a).at(0);
    RecordingUi ui;
    EXPECT_EQ(unpack_archive(b, first, ui, {}, threads), ops::Outcome::Done);
    EXPECT_EQ(unpack_archive(b, second, ui, {}, threads), ops::Outcome::Done);
    EXPECT_TRUE(ui.messages.empty());
    auto tree = b.out_tree();
    EXPECT_TRUE(tree["x.txt.tzp"] == big);  // 3 MiB: not printed
    tree.erase("x.txt.tzp");
    EXPECT_EQ(tree, (test::Tree{
                        {"x.txt", "x"}, {"y.txt", "y"}, {"y.txt.tzp", "the user's own"}}));
  }
}

// A folder is never replaced by a file: even with every file to be replaced, the entry is
// unpacked beside it under a new name, and the folder keeps what it holds.
TEST(Raspakovka, AFileEntryNeverReplacesAFolder) {
  Bench b;
  FixtureArchive a;
  a.entries = {file("\\x.txt", "x")};
  const auto first = b.write("a", a).at(0);
  platform::fs::create_directory(format::join_path(b.out, "x.txt"));
  write_file(b.in_out("x.txt/inside"), "kept");
  RecordingUi ui;
  EXPECT_EQ(unpack_archive(b, first, ui), ops::Outcome::Done);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(b.out_tree(),
            (test::Tree{{"x.txt", "<dir>"}, {"x.txt/inside", "kept"}, {"x (2).txt", "x"}}));
}

TEST(Raspakovka, UnsafePathsAreRefusedAndNothingIsWrittenOutsideTheTarget) {
  const char* unsafe[] = {
      "\\..\\evil.txt",
      "\\a\\..\\..\\evil.txt",
      "\\C:\\evil.txt",
      "\\\\server\\share\\evil.txt",
      "\\CON",
      "\\NUL.txt",
      "\\com1",
      "\\sub\\LPT9.log",
      "\\a/../../evil.txt",
      "\\a\\\\evil.txt",
      "\\.\\evil.txt",
      "\\evil.txt\\",
      "\\x:stream",
      // Names Windows cannot hold: a journal would not name them exactly either.
      "\\notes ",
      "\\dir.\\x.txt",
      "\\a>b.txt",
      "\\p|q.txt",
      "\\what?",
      "\\tab\there",
  };
  for (const char* relative : unsafe) {
    for (char tag : {format::kFileTag, format::kFolderTag}) {
      SCOPED_TRACE(std::string(relative) + " " + tag);
      Bench b;
      FixtureArchive a;
      FixtureEntry bad = tag == format::kFileTag ? file(relative, "evil") : folder(relative);
      a.entries = {file("\\before.txt", "b"), bad, file("\\after.txt", "a")};
      const auto first = b.write("a", a).at(0);
      const auto outside = b.whole_tree();

      RecordingUi ui;
      EXPECT_EQ(unpack_archive(b, first, ui), ops::Outcome::Failed);
      EXPECT_EQ(ui.messages, std::vector<std::string>{msg::unsafe_entry(relative)});
      // The others are extracted and stay (the run is not rolled back).
      EXPECT_EQ(b.out_tree(),
                (test::Tree{{"after.txt", "a"}, {"before.txt", "b"}}));
      auto now = b.whole_tree();
      std::erase_if(now, [](const auto& kv) { return kv.first.starts_with("out/"); });
      EXPECT_EQ(now, outside);
    }
  }
}

TEST(Raspakovka, DamagedEntriesEndTheRunWithTheirNameAndLeaveNothingHalfMade) {
  const std::string entry = "C:\\Work\\x.txt";
  const std::string data = "some text some text some text";
  const std::string packed = zlib_of(data);
  auto record = [&](std::string fields) { return "F" + fields; };
  struct Case {
    const char* what;
    FixtureEntry damaged;
    bool names_entry;  // else the volume
  };
  auto with = [&](auto change) {
    FixtureEntry e = file("\\x.txt", data);
    change(e);
    return e;
  };
  auto raw = [&](std::string bytes) {
    FixtureEntry e;
    e.raw = std::move(bytes);
    return e;
  };
  const std::string head = format::file_record_head(entry, 32, "08.12.2026 14:05");
  const Case cases[] = {
      {"path length not a number", raw(record(std::string("1x\0", 3) + entry)), false},
      {"path past the end", raw(record("999" + entry)), false},
      {"size digits not a number", raw(head + std::string("x\0 5", 4)), true},
      {"code length not base64",
       raw(head + format::size_fields(data.size(), packed.size()).substr(0, 4) + "@@@@"), true},
      {"code length past the end", raw(head + "1" + std::string(1, '\0') + "5" + "OTk5"), true},
      {"packed size far beyond the stream",
       with([](auto& e) { e.stored_packed = 1'000'000'000'000; }), true},
      {"inflate error", with([&](auto& e) { e.packed = packed.substr(0, 2) + noise(40, 5); }),
       true},
      {"stream ends before the packed size", with([&](auto& e) { e.packed = packed + "tail"; }),
       true},
      {"stream runs past the packed size", with([&](auto& e) {
         e.packed = packed.substr(0, packed.size() - 3);
         e.stored_packed = packed.size() - 3;
       }),
       true},
      {"full size larger than the data",
       with([](auto& e) { e.stored_size = 1'000'000'000'000'000; }), true},
      {"full size smaller than the data", with([](auto& e) { e.stored_size = 2; }), true},
      {"path outside the source folder",
       raw(format::file_record_head("D:\\Other\\x.txt", 32, "08.12.2026 14:05") +
           format::size_fields(data.size(), packed.size()) + packed),
       false},
      {"end tag before the tail", raw("E" + std::string(20, 'z')), false},
  };
  // A long entry first keeps the ones after it in hand while the walk goes on: the folders
  // made for the entries after the damaged one must go again.
  const std::string big(8 * 1024 * 1024, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    FixtureArchive a;
    a.entries = {file("\\big.txt", big), file("\\good.txt", "good"), c.damaged,
                 folder("\\after"), file("\\later\\in\\later.txt", "later")};
    const auto first = b.write("a", a).at(0);
    RecordingUi ui;
    EXPECT_EQ(unpack_archive(b, first, ui), ops::Outcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].ends_with(std::string("\n\n") + std::string(msg::kFailedRunUndone)));
    const std::string& m = ui.messages[0];
    if (std::string(c.what) == "path outside the source folder") {
      EXPECT_TRUE(m.starts_with(msg::damaged_entry("D:\\Other\\x.txt", ""))) << m;
    } else if (c.names_entry) {
      EXPECT_TRUE(m.starts_with(msg::damaged_entry(entry, ""))) << m;
    } else {
      EXPECT_TRUE(m.starts_with(msg::damaged_archive(first, ""))) << m;
    }
    // The entries finished before it go too.
    EXPECT_TRUE(b.out_tree().empty());
  }
}

TEST(Raspakovka, AbortAtEveryPointRollsBackToExactlyTheFolderBefore) {
  FixtureArchive a;
  a.entries = {folder("\\a"), file("\\a\\b.txt", noise(5000, 6)), file("\\c.txt", "new c"),
               folder("\\d\\e"), file("\\d\\e\\f.txt", noise(3000, 8))};
  a.limit = 1024;
  auto prepare = [&](Bench& b) {
    write_file(b.in_out("c.txt"), "old c");
    platform::fs::set_attributes(format::join_path(b.out, "c.txt"), platform::fs::kReadOnly);
    platform::fs::create_directory(format::join_path(b.out, "d"));
    return b.write("a", a);
  };

  // Entries are inflated on workers: one, two and eight of them.
  for (const unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    std::uint64_t pumps = 0;
    {
      Bench b;
      const auto paths = prepare(b);
      RecordingUi ui;
      ASSERT_EQ(unpack_archive(b, paths[0], ui, {}, threads), ops::Outcome::Done);
      EXPECT_EQ(read_file(b.in_out("c.txt")), "new c");
      pumps = ui.pumps;
    }
    ASSERT_GT(pumps, 10u);
    for (std::uint64_t n = 1; n <= pumps; ++n) {
      SCOPED_TRACE(n);
      Bench b;
      const auto paths = prepare(b);
      const auto before = b.whole_tree();
      RecordingUi ui;
      ui.abort_after_pumps = n;
      const ops::Outcome outcome = unpack_archive(b, paths[0], ui, {}, threads);
      if (outcome == ops::Outcome::Done) {
        // Waiting on a worker may pump more often in one run than in another: a run that
        // ended before its n-th pump is whole.
        EXPECT_LT(ui.pumps, n);
        EXPECT_EQ(read_file(b.in_out("c.txt")), "new c");
        continue;
      }
      EXPECT_EQ(outcome, ops::Outcome::Aborted);
      EXPECT_EQ(b.whole_tree(), before);
      EXPECT_EQ(ui.captions.back(), msg::kRollbackCaption);
    }
  }
}

namespace {
// Runs `a` into b.out, first to its end, then aborted at every point; after an abort the whole
// folder must be exactly as before, after a finished run `done` must hold.
void at_every_abort(const FixtureArchive& a, const std::function<void(Bench&)>& prepare,
                    const std::function<void(Bench&, const RecordingUi&)>& done,
                    std::string target = {}) {
  std::uint64_t pumps = 0;
  {
    Bench b;
    prepare(b);
    const auto first = b.write("a", a).at(0);
    RecordingUi ui;
    EXPECT_EQ(
        unpack_archive(b, first, ui, target.empty() ? "" : format::join_path(b.dir.win(), target)),
        ops::Outcome::Done);
    done(b, ui);
    pumps = ui.pumps;
  }
  for (std::uint64_t n = 1; n <= pumps; ++n) {
    SCOPED_TRACE(n);
    Bench b;
    prepare(b);
    const auto first = b.write("a", a).at(0);
    const auto before = b.whole_tree();
    RecordingUi ui;
    ui.abort_after_pumps = n;
    const ops::Outcome outcome =
        unpack_archive(b, first, ui, target.empty() ? "" : format::join_path(b.dir.win(), target));
    if (outcome == ops::Outcome::Done) {
      // Waiting on a worker pumps by the clock: a run that ended before its n-th pump is whole.
      EXPECT_LT(ui.pumps, n);
      done(b, ui);
      continue;
    }
    EXPECT_EQ(outcome, ops::Outcome::Aborted);
    EXPECT_EQ(b.whole_tree(), before);
  }
}
}  // namespace

// Entries named like the run's own work files, and like its journal, end up as the archive
// holds them; the work files move out of their way and nothing else is touched.
TEST(Raspakovka, EntriesNamedLikeWorkFilesEndUpAsTheArchiveHoldsThem) {
  FixtureArchive a;
  const std::string crafted = "F<Z:\\victim.txt>17\0"s;  // lines a journal would hold
  a.entries = {file("\\a", "new a"),        file("\\a.tzb", "entry a.tzb"),
               file("\\a~1.tzp", "tzp"),    file("\\a.tzp", "tzp too"),
               file("\\a.tzb.tzb", "deep"), file("\\Tarvik_file.tmp", crafted)};
  a.entries.back().attributes =
      platform::fs::kArchive | platform::fs::kHidden | platform::fs::kSystem;
  const test::Tree expected = {
      {"a", "new a"},       {"a.tzb", "entry a.tzb"},     {"a~1.tzp", "tzp"},
      {"a.tzp", "tzp too"}, {"a.tzb.tzb", "deep"},        {"Tarvik_file.tmp", crafted}};
  // Into the folder where the journal lives, as a self-extracting archive always does.
  at_every_abort(
      a, [](Bench& b) { write_file(b.native(format::join_path(b.program, "a")), "old a"); },
      [&](Bench& b, const RecordingUi& ui) {
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(snapshot(b.native(b.program)), expected);
        // The entry is no journal: a later run does not take it for one.
        RecordingUi later;
        ops::recover_abandoned_journals({b.program}, later);
        EXPECT_TRUE(later.messages.empty());
        EXPECT_EQ(snapshot(b.native(b.program)), expected);
      },
      "program");
}

// In a folder the run made itself the names are not asked of the system one by one: entries
// named like the work files, an entry that comes twice and a folder of a copy's name still end
// up as the archive holds them, and an Abort anywhere still leaves the folder as it was.
TEST(Raspakovka, NamesInAFolderTheRunMadeEndUpAsTheArchiveHoldsThem) {
  FixtureArchive a;
  a.entries = {folder("\\d\\x.tzb"), file("\\d\\x.tzp", "entry x.tzp"),
               file("\\d\\x", noise(200 * 1024, 3)), file("\\d\\x", "second x"),
               file("\\d\\x~1.tzp", "entry x~1.tzp"), file("\\d\\y", "y")};
  at_every_abort(
      a, [](Bench&) {},
      [](Bench& b, const RecordingUi& ui) {
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(b.out_tree(), (test::Tree{
                                    {"d", "<dir>"},
                                    {"d/x", "second x"},
                                    {"d/x.tzb", "<dir>"},
                                    {"d/x.tzp", "entry x.tzp"},
                                    {"d/x~1.tzp", "entry x~1.tzp"},
                                    {"d/y", "y"}}));
      });
}

// In a folder the run made, a file is written under its own name when nothing has it; an entry
// that comes again after its first copy was put in place finds the name taken and still
// replaces it, leaving nothing else behind, and the journal names each file once, before it.
TEST(Raspakovka, AnEntryComingAgainLongAfterItsFirstCopyReplacesIt) {
  FixtureArchive a;
  a.entries = {file("\\d\\x", "first x")};
  for (int i = 0; i < 100; ++i) a.entries.push_back(file("\\d\\p" + std::to_string(i), "p"));
  a.entries.push_back(file("\\d\\x", "second x"));
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    Bench b;
    const auto first = b.write("a", a).at(0);
    RecordingUi ui;
    EXPECT_EQ(unpack_archive(b, first, ui, {}, threads), ops::Outcome::Done);
    EXPECT_TRUE(ui.messages.empty());
    auto tree = b.out_tree();
    EXPECT_EQ(tree["d/x"], "second x");
    EXPECT_EQ(tree.size(), 102u);  // d, x, p0 to p99
  }
  Bench b;
  const auto first = b.write("a", a).at(0);
  RecordingUi ui;
  ops::RollbackJournal journal(journal_path(b));
  ops::Operation op{ui, &journal};
  op.replace = ops::ReplacePolicy::Replace;
  ASSERT_EQ(unpack::Raspakovka({first, b.out}, op), ops::Outcome::Done);
  const auto records = journal.records();
  const std::string p0 = format::join_path(b.out, "d\\p0");
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [&](const auto& r) { return r.path.starts_with(p0); }),
            1);  // p0 alone: no work file of its own
}

#ifndef _WIN32
// A path of the format's limit (999 bytes as stored) below a target folder that makes it
// longer still: replaced in place, and put back by the rollback. (The test's own helpers use
// the plain Windows API, which stops at 260 characters.)
TEST(Raspakovka, ALongestPathIsReplacedInPlaceAndRolledBack) {
  FixtureArchive a;
  a.source = "C:\\W";
  std::string relative;
  while (stored_path(a, relative).size() + 201 < 999) relative += "\\" + std::string(200, 'd');
  relative += "\\" + std::string(999 - stored_path(a, relative).size() - 1, 'f');
  ASSERT_EQ(stored_path(a, relative).size(), 999u);
  a.entries = {file(relative, "new")};
  std::string native_relative = relative.substr(1);
  std::replace(native_relative.begin(), native_relative.end(), '\\', '/');
  at_every_abort(
      a, [&](Bench& b) { write_file(b.native(b.out) / native_relative, "old"); },
      [&](Bench& b, const RecordingUi& ui) {
        EXPECT_TRUE(ui.messages.empty());
        const auto tree = b.out_tree();
        EXPECT_EQ(tree.at(native_relative), "new");
        EXPECT_EQ(tree.size(), 5u);  // four folders and the file: no copy left
      });
}

#endif

// A failed run removes the target folder it had to make, when nothing is left in it.
TEST(Raspakovka, AFailedRunRemovesTheTargetFolderItMade) {
  Bench b;
  FixtureArchive a;
  a.entries = {file("\\x.txt", "x")};
  auto volumes = build_volumes(a);
  volumes[0][0] = 'X';  // the version text
  write_file(b.native(format::join_path(b.arch, "a.kzv")), volumes[0]);
  const std::string target = format::join_path(b.dir.win(), "new\\deeper");
  RecordingUi ui;
  const ops::Outcome outcome = ops::run_operation(
      {ops::OperationCode::UnpackToFolderRequest, b.program, "a.kzv"}, ui, [&](ops::Operation& op) {
        return unpack::Raspakovka({format::join_path(b.arch, "a.kzv"), target, true}, op);
      });
  EXPECT_EQ(outcome, ops::Outcome::EndProgram);
  EXPECT_FALSE(platform::fs::exists(format::join_path(b.dir.win(), "new")));
}

#ifndef _WIN32
// Writes never pass through a link already in the target folder: such an entry is refused
// and named, the others are extracted; a dangling link named like a work file is a taken name.
TEST(Raspakovka, LinksInTheTargetAreNeverWrittenThrough) {
  Bench b;
  const std::string outside = b.dir.win("outside");
  platform::fs::create_directory(outside);
  const auto out = b.native(b.out);
  std::filesystem::create_directory_symlink(b.native(outside), out / "link");
  std::filesystem::create_symlink(b.native(outside) / "planted", out / "ok.txt.tzp");
  FixtureArchive a;
  a.entries = {file("\\link\\evil.txt", "evil"), folder("\\link\\sub"), file("\\ok.txt", "ok")};
  const auto first = b.write("a", a).at(0);
  RecordingUi ui;
  EXPECT_EQ(unpack_archive(b, first, ui), ops::Outcome::Failed);
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{
                msg::linked_entry("\\link\\evil.txt", format::join_path(b.out, "link")),
                msg::linked_entry("\\link\\sub", format::join_path(b.out, "link"))}));
  EXPECT_TRUE(snapshot(b.native(outside)).empty());
  EXPECT_EQ(read_file(out / "ok.txt"), "ok");
  EXPECT_TRUE(std::filesystem::is_symlink(out / "ok.txt.tzp"));
}
#endif
