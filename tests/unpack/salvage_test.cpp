// The salvage run of a damaged archive (ExtractRequest::salvage): intact entries come out byte
// for byte, damaged ones are named and leave nothing behind, the run stops where the records
// cannot be read on, and an Abort still takes back everything.
#include <gtest/gtest.h>

#include <functional>

#include "archive_fixture.h"
#include "format/messages.h"
#include "ops/runner.h"
#include "unpack/extract.h"

using namespace tarvik;
using namespace tarvik::test;

namespace {

ops::Outcome salvage(Bench& b, const std::string& first, RecordingUi& ui,
                     unpack::SalvageReport& report) {
  unpack::ExtractRequest request{first, b.out, false, 0, &report};
  return ops::run_operation(
      {ops::OperationCode::UnpackFromWindow, b.program, std::string(format::file_name_part(first))},
      ui, [&](ops::Operation& op) {
        op.replace = ops::ReplacePolicy::Replace;
        return unpack::Raspakovka(request, op);
      });
}

void flip(const std::filesystem::path& file, std::size_t at) {
  std::string bytes = read_file(file);
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
  write_file(file, bytes);
}

// Three small files in volume 001, then "b.bin" over volumes 002 to 004 (chunks of 1024 with
// a limit of 1024), then "d.txt" in volume 004.
FixtureArchive spread() {
  FixtureArchive a;
  a.limit = 1024;
  a.entries = {file("\\a.txt", "alpha"), file("\\c.txt", "gamma"), file("\\b.bin", noise(3000, 4)),
               file("\\d.txt", "delta")};
  return a;
}

}  // namespace

TEST(Salvage, DamageShapes) {
  const std::string packed_b = zlib_of(noise(3000, 1));
  std::string flipped_b = packed_b;
  flipped_b[1500] = static_cast<char>(flipped_b[1500] ^ 0x01);
  const std::string head = format::file_record_head("C:\\Work\\x.txt", 32, "08.12.2026 14:05");

  struct Case {
    const char* what;
    std::function<FixtureArchive()> archive;
    // Damages the written volumes; returns the words expected to start the reason the rest
    // could not be read ("" when it was read to its end).
    std::function<std::string(Bench&, const std::vector<std::string>&)> damage;
    Tree extracted;
    std::vector<std::string> damaged;
    std::uint64_t files;
    ops::Outcome outcome;
  };
  const Case cases[] = {
      {"a flipped byte in one entry's data",
       [&] {
         FixtureArchive a;
         FixtureEntry b = file("\\sub\\b.bin", noise(3000, 1));
         b.packed = flipped_b;
         a.entries = {file("\\a.txt", "alpha"), b, file("\\c.txt", "gamma")};
         return a;
       },
       nullptr,
       {{"a.txt", "alpha"}, {"c.txt", "gamma"}},  // no "sub" made for the damaged entry alone
       {"C:\\Work\\sub\\b.bin"},
       3,
       ops::Outcome::Failed},
      {"a flipped byte in a record's size field",
       [&] {
         FixtureArchive a;
         FixtureEntry broken;
         broken.raw = head + std::string("x\0 5", 4) + "rest of it";
         a.entries = {file("\\a.txt", "alpha"), broken, file("\\c.txt", "gamma")};
         return a;
       },
       [](Bench&, const std::vector<std::string>&) {
         return msg::damaged_entry("C:\\Work\\x.txt", "");
       },
       {{"a.txt", "alpha"}},
       {},
       1,
       ops::Outcome::Failed},
      {"volume 001's checksum alone",
       spread,
       [](Bench& b, const std::vector<std::string>& paths) {
         flip(b.native(paths.at(0)), read_file(b.native(paths.at(0))).size() - 3);
         return std::string();
       },
       {{"a.txt", "alpha"}, {"b.bin", noise(3000, 4)}, {"c.txt", "gamma"}, {"d.txt", "delta"}},
       {},
       4,
       ops::Outcome::Done},
      {"a flipped data byte in a later volume",
       spread,
       [](Bench& b, const std::vector<std::string>& paths) {
         flip(b.native(paths.at(2)), 500);
         return std::string();
       },
       {{"a.txt", "alpha"}, {"c.txt", "gamma"}, {"d.txt", "delta"}},
       {"C:\\Work\\b.bin"},
       4,
       ops::Outcome::Failed},
      {"a truncated last volume",
       spread,
       [](Bench& b, const std::vector<std::string>& paths) {
         const std::string bytes = read_file(b.native(paths.at(3)));
         write_file(b.native(paths.at(3)), bytes.substr(0, bytes.size() - 30));
         return msg::damaged_archive(paths.at(3), "");
       },
       {{"a.txt", "alpha"}, {"c.txt", "gamma"}},
       {"C:\\Work\\b.bin"},
       3,
       ops::Outcome::Failed},
      {"a missing later volume",
       spread,
       [](Bench& b, const std::vector<std::string>& paths) {
         std::filesystem::remove(b.native(paths.at(2)));
         return msg::next_volume_missing(paths.at(2));
       },
       {{"a.txt", "alpha"}, {"c.txt", "gamma"}},
       {"C:\\Work\\b.bin"},
       3,
       ops::Outcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const auto paths = b.write("a", c.archive());
    const std::string rest = c.damage ? c.damage(b, paths) : std::string();
    RecordingUi ui;
    unpack::SalvageReport report;
    EXPECT_EQ(salvage(b, paths.at(0), ui, report), c.outcome);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.at(0);
    EXPECT_EQ(b.out_tree(), c.extracted);
    EXPECT_EQ(report.damaged, c.damaged);
    EXPECT_EQ(report.files, c.files);
    EXPECT_EQ(report.extracted, c.extracted.size());
    EXPECT_TRUE(report.finished);
    EXPECT_FALSE(report.nothing_authentic);
    if (rest.empty()) {
      EXPECT_EQ(report.rest_unreadable, "");
    } else {
      EXPECT_TRUE(report.rest_unreadable.starts_with(rest)) << report.rest_unreadable;
    }
    EXPECT_FALSE(platform::fs::exists(format::join_path(b.program, format::kJournalFileName)));
  }
}

// The entries around a damaged one are journalled as in any extraction: an Abort at any point
// of a salvage run, before or after the damaged entry, takes back everything, and a file the
// run replaced comes back.
TEST(Salvage, AbortAtEveryPointLeavesTheTargetAsItWas) {
  Bench b;
  FixtureArchive a = spread();
  a.entries.at(2).packed = zlib_of(noise(3000, 4)).substr(0, 100) + noise(2911, 9);
  const auto first = b.write("a", a).at(0);
  write_file(b.in_out("c.txt"), "the user's own c");
  const Tree before = b.out_tree();
  for (std::uint64_t pumps = 1;; ++pumps) {
    SCOPED_TRACE(pumps);
    RecordingUi ui;
    ui.abort_after_pumps = pumps;
    unpack::SalvageReport report;
    const ops::Outcome outcome = salvage(b, first, ui, report);
    if (outcome != ops::Outcome::Aborted) {
      // Ran to its end: the damaged entry skipped, the rest in place.
      EXPECT_EQ(outcome, ops::Outcome::Failed);
      EXPECT_EQ(b.out_tree(), (Tree{{"a.txt", "alpha"}, {"c.txt", "gamma"}, {"d.txt", "delta"}}));
      EXPECT_EQ(report.damaged, std::vector<std::string>{"C:\\Work\\b.bin"});
      // Aborted at every point before: after each entry, the damaged one included.
      EXPECT_GT(pumps, 4u);
      break;
    }
    EXPECT_EQ(b.out_tree(), before);
    ASSERT_LT(pumps, 1000u);
  }
}
