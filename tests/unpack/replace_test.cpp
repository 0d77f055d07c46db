// The question before replacing: every answer, the policies of -o and -n, and a Ui that cannot
// ask, each leaving the target folder exactly as the answer says (a Cancel: as before).
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "format/messages.h"
#include "ops/runner.h"
#include "unpack/extract.h"

using namespace tarvik;
using namespace tarvik::test;

namespace {

using A = platform::ReplaceAnswer;

// Runs the whole extraction of `first` into b.out under the runner (journal, rollback).
ops::Outcome unpack_archive(Bench& b, const std::string& first, RecordingUi& ui,
                            ops::ReplacePolicy policy,
                            std::vector<std::string>* skipped = nullptr) {
  return ops::run_operation({ops::OperationCode::UnpackFromWindow, b.program, "a.kzv"}, ui,
                            [&](ops::Operation& op) {
                              op.replace = policy;
                              const ops::Outcome outcome = unpack::Raspakovka({first, b.out}, op);
                              if (skipped) *skipped = op.skipped;
                              return outcome;
                            });
}

// a.txt and b.txt are in the way, c.txt is not.
FixtureArchive three_files() {
  FixtureArchive a;
  a.entries = {file("\\a.txt", "new a"), file("\\b.txt", "new b"), file("\\c.txt", "new c")};
  return a;
}

void put_old_files(Bench& b) {
  write_file(b.in_out("a.txt"), "old a");
  write_file(b.in_out("b.txt"), "old b");
}

}  // namespace

TEST(Replace, EachAnswerLeavesTheFolderAsItSays) {
  const test::Tree before = {{"a.txt", "old a"}, {"b.txt", "old b"}};
  const test::Tree replaced = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}};
  const test::Tree kept = {{"a.txt", "old a"}, {"b.txt", "old b"}, {"c.txt", "new c"}};
  struct Case {
    const char* name;
    ops::ReplacePolicy policy;
    std::vector<A> answers;
    ops::Outcome outcome;
    test::Tree tree;
    std::size_t questions;
    std::vector<std::string> skipped;  // below the target
  };
  const Case cases[] = {
      {"yes, yes", ops::ReplacePolicy::Ask, {A::Yes, A::Yes}, ops::Outcome::Done, replaced, 2, {}},
      {"yes to all", ops::ReplacePolicy::Ask, {A::YesToAll}, ops::Outcome::Done, replaced, 1, {}},
      {"no, yes",
       ops::ReplacePolicy::Ask,
       {A::No, A::Yes},
       ops::Outcome::Done,
       {{"a.txt", "old a"}, {"b.txt", "new b"}, {"c.txt", "new c"}},
       2,
       {"a.txt"}},
      {"no to all",
       ops::ReplacePolicy::Ask,
       {A::NoToAll},
       ops::Outcome::Done,
       kept,
       1,
       {"a.txt", "b.txt"}},
      {"rename, rename",
       ops::ReplacePolicy::Ask,
       {A::Rename, A::Rename},
       ops::Outcome::Done,
       {{"a.txt", "old a"},
        {"a (2).txt", "new a"},
        {"b.txt", "old b"},
        {"b (2).txt", "new b"},
        {"c.txt", "new c"}},
       2,
       {}},
      {"cancel", ops::ReplacePolicy::Ask, {A::Cancel}, ops::Outcome::Aborted, before, 1, {}},
      {"yes, then cancel",
       ops::ReplacePolicy::Ask,
       {A::Yes, A::Cancel},
       ops::Outcome::Aborted,
       before,
       2,
       {}},
      {"-o", ops::ReplacePolicy::Replace, {}, ops::Outcome::Done, replaced, 0, {}},
      {"-n", ops::ReplacePolicy::Skip, {}, ops::Outcome::Done, kept, 0, {"a.txt", "b.txt"}},
      {"no one to ask", ops::ReplacePolicy::Ask, {}, ops::Outcome::Failed, before, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    put_old_files(b);
    const auto first = b.write("a", three_files()).at(0);
    RecordingUi ui;
    ui.replace_answers.assign(c.answers.begin(), c.answers.end());
    std::vector<std::string> skipped;
    EXPECT_EQ(unpack_archive(b, first, ui, c.policy, &skipped), c.outcome);
    EXPECT_EQ(b.out_tree(), c.tree);
    EXPECT_EQ(ui.replace_questions.size(), c.questions);
    if (c.outcome == ops::Outcome::Done) {
      std::vector<std::string> expected;
      for (const auto& name : c.skipped) expected.push_back(format::join_path(b.out, name));
      EXPECT_EQ(skipped, expected);
    }
    if (c.outcome == ops::Outcome::Failed) {
      ASSERT_FALSE(ui.messages.empty());
      EXPECT_EQ(ui.messages[0],
                msg::cannot_write(format::join_path(b.out, "a.txt"), msg::kNoOneToAskReplace));
    }
  }
}

TEST(Replace, TheQuestionShowsBothVersions) {
  Bench b;
  FixtureArchive a;
  a.entries = {file("\\a.txt", "new and longer")};
  a.entries[0].time = "01.02.2024 10:30";
  const auto first = b.write("a", a).at(0);
  const std::string existing = format::join_path(b.out, "a.txt");
  write_file(b.native(existing), "old");
  platform::fs::set_last_write_time(existing, platform::fs::LocalTime{2023, 5, 6, 7, 8, 0});
  RecordingUi ui;
  ui.replace_answers = {A::No};
  ASSERT_EQ(unpack_archive(b, first, ui, ops::ReplacePolicy::Ask), ops::Outcome::Done);
  ASSERT_EQ(ui.replace_questions.size(), 1u);
  const platform::ReplaceQuestion& q = ui.replace_questions[0];
  EXPECT_EQ(q.path, existing);
  EXPECT_TRUE(q.can_replace);
  EXPECT_FALSE(q.both_in_archive || q.entry_is_folder || q.existing_is_folder);
  EXPECT_EQ(q.existing_size, 3u);
  EXPECT_EQ(q.existing_time, "06.05.2023 07:08");
  EXPECT_EQ(q.entry_size, 14u);
  EXPECT_EQ(q.entry_time, "01.02.2024 10:30");
  EXPECT_EQ(msg::replace_existing_line(q), "Имеющийся файл: 3 байт, 06.05.2023 07:08");
  EXPECT_EQ(msg::replace_entry_line(q), "Файл из архива: 14 байт, 01.02.2024 10:30");
}

// A folder entry where a file of the user's is: replaced (and brought back by a rollback),
// kept with everything that would go below it, or unpacked under a new name.
TEST(Replace, AFolderEntryMeetingAFile) {
  FixtureArchive a;
  a.entries = {folder("\\d"), file("\\d\\x.txt", "x"), file("\\e.txt", "new e")};
  struct Case {
    const char* name;
    std::vector<A> answers;
    ops::Outcome outcome;
    test::Tree tree;
  };
  const Case cases[] = {
      {"yes",
       {A::Yes, A::Yes},
       ops::Outcome::Done,
       {{"d", "<dir>"}, {"d/x.txt", "x"}, {"e.txt", "new e"}}},
      {"yes, then cancel",
       {A::Yes, A::Cancel},
       ops::Outcome::Aborted,
       {{"d", "the user's d"}, {"e.txt", "old e"}}},
      {"no", {A::No, A::No}, ops::Outcome::Done, {{"d", "the user's d"}, {"e.txt", "old e"}}},
      {"rename",
       {A::Rename, A::No},
       ops::Outcome::Done,
       {{"d", "the user's d"}, {"d (2)", "<dir>"}, {"d (2)/x.txt", "x"}, {"e.txt", "old e"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    write_file(b.in_out("d"), "the user's d");
    write_file(b.in_out("e.txt"), "old e");
    const auto first = b.write("a", a).at(0);
    RecordingUi ui;
    ui.replace_answers.assign(c.answers.begin(), c.answers.end());
    std::vector<std::string> skipped;
    EXPECT_EQ(unpack_archive(b, first, ui, ops::ReplacePolicy::Ask, &skipped), c.outcome);
    EXPECT_EQ(b.out_tree(), c.tree);
    ASSERT_FALSE(ui.replace_questions.empty());
    EXPECT_TRUE(ui.replace_questions[0].entry_is_folder);
    EXPECT_EQ(ui.replace_questions[0].existing_size, 12u);
    if (std::string(c.name) == "no") {
      EXPECT_EQ(skipped, (std::vector<std::string>{format::join_path(b.out, "d\\x.txt"),
                                                   format::join_path(b.out, "e.txt")}));
    }
  }
}

// A name the run itself wrote before (the same entry twice; on Windows also names that differ
// only in case) is asked about as both the archive's, showing the earlier entry.
TEST(Replace, ANameThisRunWroteIsAskedAbout) {
  FixtureArchive a;
  a.entries = {file("\\d\\x.txt", "first"), file("\\d\\x.txt", "second one")};
  for (const A answer : {A::Yes, A::No, A::Rename}) {
    Bench b;
    const auto first = b.write("a", a).at(0);
    RecordingUi ui;
    ui.replace_answers = {answer};
    ASSERT_EQ(unpack_archive(b, first, ui, ops::ReplacePolicy::Ask), ops::Outcome::Done);
    ASSERT_EQ(ui.replace_questions.size(), 1u);
    EXPECT_TRUE(ui.replace_questions[0].both_in_archive);
    EXPECT_EQ(ui.replace_questions[0].existing_size, 5u);
    EXPECT_EQ(ui.replace_questions[0].entry_size, 10u);
    const test::Tree expected =
        answer == A::Yes ? test::Tree{{"d", "<dir>"}, {"d/x.txt", "second one"}}
        : answer == A::No
            ? test::Tree{{"d", "<dir>"}, {"d/x.txt", "first"}}
            : test::Tree{{"d", "<dir>"}, {"d/x.txt", "first"}, {"d/x (2).txt", "second one"}};
    EXPECT_EQ(b.out_tree(), expected);
  }
}

TEST(Replace, NumberedNames) {
  const struct {
    const char* path;
    bool keep_extension;
    const char* expected;
  } cases[] = {
      {"C:\\a\\b.txt", true, "C:\\a\\b (2).txt"},
      {"C:\\a\\b.tar.gz", true, "C:\\a\\b.tar (2).gz"},
      {"C:\\a\\.profile", true, "C:\\a\\.profile (2)"},
      {"C:\\a.d\\b", true, "C:\\a.d\\b (2)"},
      {"C:\\a\\b.d", false, "C:\\a\\b.d (2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format::numbered_name(c.path, 2, c.keep_extension), c.expected) << c.path;
}
