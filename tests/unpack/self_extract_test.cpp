// The self-extracting run: an executable made of any stub bytes followed by volume 001, its
// later volumes named after the executable, the 55-byte tail, the password and checksum
// checks, and the recognition of a volume tail.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "format/messages.h"
#include "ops/runner.h"
#include "unpack/extract.h"

using namespace tarvik;
using namespace tarvik::test;

namespace {

// Tests self-extraction, where an executable is a stub followed by volume 001 of an archive and
// any later volumes sit beside it. Each test builds fixture archives with kStub in front, writes
// the volumes into the bench folders and runs unpack::self_extract or its helpers through a
// RecordingUi. It then compares the outcome, the recorded messages and questions, and a snapshot
// of the folders. The stub is 4096 bytes: "MZ" plus 4094 noise bytes.
const std::string kStub = "MZ" + noise(4094, 11);

// Builds the archive that every test packs; limit, when set, is passed on as the fixture's volume
// limit, and nullopt gives a single volume.
FixtureArchive sfx_archive(std::optional<std::uint64_t> limit) {
  FixtureArchive a;
  a.stub = kStub;
  a.limit = limit;
  // The first entry's data: a chunk of 1024 then one of 100 (both at least 55 bytes).
  a.entries = {file("\\first.bin", noise(1113, 12)), folder("\\dir"), file("\\dir\\x.txt", "x"),
               file("\\last.bin", noise(2000, 13))};
  return a;
}

// Runs the SelfExtract operation with the program and only the file-name part of exe as its
// arguments. The outcome comes from ops::run_operation, not from self_extract directly.
ops::Outcome run_self_extract(const Bench& b, const std::string& exe, RecordingUi& ui) {
  return ops::run_operation(
      {ops::OperationCode::SelfExtract, b.program, std::string(format::file_name_part(exe))}, ui,
      [&](ops::Operation& op) { return unpack::self_extract(exe, op); });
}

// Builds the expected snapshot: every entry below folder plus each volume file under its own name
// with its unchanged bytes. names and volumes must be the same length, because volumes[i] is read
// for every name.
test::Tree expected_tree(const FixtureArchive& a, const std::string& folder,
                                                 const std::vector<std::string>& names,
                                                 const std::vector<std::string>& volumes) {
  test::Tree tree;
  for (const auto& e : a.entries) {
    // substr(1) drops the leading backslash, so "\\dir\\x.txt" becomes "dir/x.txt" after the
    // replace below.
    std::string name = e.relative.substr(1);
    std::replace(name.begin(), name.end(), '\\', '/');
    tree[(folder.empty() ? "" : folder + "/") + name] =
        e.tag == format::kFileTag ? e.data : "<dir>";
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    tree[(folder.empty() ? "" : folder + "/") + names[i]] = volumes[i];
  // The snapshot lists the folder itself, so a non-empty folder adds its own "<dir>" row; with ""
  // the keys are at the root.
  if (!folder.empty()) tree[folder] = "<dir>";
  return tree;
}

}  // namespace

TEST(SelfExtract, IntoTheExecutablesFolderFollowingVolumesNamedAfterIt) {
  struct Case {
    std::string folder;  // below the temporary folder
    std::optional<std::uint64_t> limit;
    std::vector<std::string> names;  // empty: as the packer names them
  };
  const Case cases[] = {
      {"single", std::nullopt, {}},
      // Volume 001 ends right before a chunk of 1024, then right before one of 100 bytes.
      {"multi", 1024, {}},
      // Volume 001 ends right after the first record's size fields.
      {"zero", 0, {}},
      {"renamed", 1024, {"setup.exe", "setup.002.kzv", "setup.003.kzv", "setup.004.kzv"}},
      {"my.dir", 1024, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Bench b;
    const std::string folder = b.dir.win(c.folder);
    platform::fs::create_directory(folder);
    const FixtureArchive a = sfx_archive(c.limit);
    const auto volumes = build_volumes(a);
    // When a case gives no names, the packer's own naming for a three-digit numbered set under
    // "data" is used.
    const auto names = c.names.empty() ? volume_names("data", volumes.size(), true) : c.names;
    // This guards expected_tree's volumes[i] indexing when a case supplies its own names.
    ASSERT_EQ(names.size(), volumes.size());
    const auto paths = write_volumes(folder, names, volumes);
    // Volume 001 starts with the stub, yet it must still be recognised by its tail.
    EXPECT_TRUE(unpack::ends_in_volume_tail(paths[0]));

    RecordingUi ui;
    EXPECT_EQ(run_self_extract(b, paths[0], ui), ops::Outcome::Done);
    EXPECT_TRUE(ui.messages.empty());
    // Extraction lands beside the executable, and the later volumes must be found under the names
    // they were written with, "setup.002.kzv" included.
    EXPECT_EQ(snapshot(b.native(folder)), expected_tree(a, "", names, volumes));
    // Nothing may be written to the bench's ordinary output folder.
    EXPECT_TRUE(b.out_tree().empty());
    // The bar over the whole archive, every volume (renamed ones too).
    std::uint64_t all = 0;
    for (const auto& v : volumes) all += v.size();
    // The total includes volume 001's 4096 stub bytes, since each volume is counted whole.
    EXPECT_EQ(ui.progress_max, all);
  }
}

TEST(SelfExtract, AbortRollsBackToTheVolumesAlone) {
  Bench b;
  const FixtureArchive a = sfx_archive(1024);
  const auto volumes = build_volumes(a);
  const auto paths = write_volumes(b.arch, volume_names("data", volumes.size(), true), volumes);
  const auto before = b.whole_tree();
  RecordingUi ui;
  // Aborting after 6 pumps stops the run part-way, and the rollback must leave the tree exactly as
  // it was before.
  ui.abort_after_pumps = 6;
  EXPECT_EQ(run_self_extract(b, paths[0], ui), ops::Outcome::Aborted);
  EXPECT_EQ(b.whole_tree(), before);
}

TEST(SelfExtract, DamageAndWrongFirstVolume) {
  Bench b;
  const FixtureArchive a = sfx_archive(std::nullopt);
  const std::string good = build_volumes(a).at(0);
  // body drops the last 8 bytes. The edited copies below are passed through sealed before use,
  // while stub_changed keeps the old last 8 bytes and is expected to fail the checksum check.
  const auto body = [](const std::string& v) { return v.substr(0, v.size() - 8); };

  std::string stub_changed = good;
  // Byte 100 lies inside the 4096-byte stub, so the stub is part of what the checksum covers.
  stub_changed[100] ^= 1;
  std::string numbered = body(good);
  // Writes "002" into the 3 characters after the version and notice fields that follow the stub,
  // so the executable reads as a later volume.
  numbered.replace(kStub.size() + format::kVersionWidth + format::kNoticeWidth, 3, "002");
  std::string bad_stub_size = body(good);
  // The stub size field starts kChecksumWidth bytes after the point kStubSizeFromEnd bytes from
  // the end; here it gets a value that is not a number.
  bad_stub_size.replace(bad_stub_size.size() - format::kStubSizeFromEnd + format::kChecksumWidth,
                        format::kStubSizeWidth, "12ab" + std::string(6, ' '));
  std::string stub_too_big = body(good);
  // A stub size far larger than the file itself.
  stub_too_big.replace(stub_too_big.size() - format::kStubSizeFromEnd + format::kChecksumWidth,
                       format::kStubSizeWidth, "9999999999");

  struct Case {
    const char* what;
    std::string bytes;
    ops::Outcome outcome;
    std::string message;  // a prefix
  };
  const Case cases[] = {
      {"checksum", stub_changed, ops::Outcome::EndProgram, std::string(msg::kChecksumError)},
      {"volume 002", sealed(numbered), ops::Outcome::Failed,
       std::string(msg::kNotFirstVolumeSelfExtracting)},
      {"stub size not a number", sealed(bad_stub_size), ops::Outcome::Failed,
       msg::damaged_archive(b.dir.win("arch\\s.exe"), "")},
      {"stub size past the tail", sealed(stub_too_big), ops::Outcome::Failed,
       msg::damaged_archive(b.dir.win("arch\\s.exe"), "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto exe = write_volumes(b.arch, {"s.exe"}, {c.bytes}).at(0);
    RecordingUi ui;
    EXPECT_EQ(run_self_extract(b, exe, ui), c.outcome);
    // Every case reports exactly one message, and the executable is left as the only file, byte
    // for byte.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].starts_with(c.message)) << ui.messages[0];
    EXPECT_EQ(snapshot(b.native(b.arch)), (test::Tree{{"s.exe", c.bytes}}));
  }
}

TEST(SelfExtract, Password) {
  Bench b;
  FixtureArchive a = sfx_archive(std::nullopt);
  a.password = cp("Пароль 1");
  const auto exe = write_volumes(b.arch, {"p.exe"}, build_volumes(a)).at(0);
  // A wrong password is said and asked for again, three times in all; Отмена ends at once.
  using Answers = std::vector<std::optional<std::string>>;
  const std::string wrong = "Неверный пароль!", cancelled(msg::kOperationCancelled);
  struct Case {
    Answers answers;
    bool ok;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{"Пароль 1"}, true, {}},
      {{"  Пароль 1 "}, true, {}},
      {{"пароль 1", "Пароль 1"}, true, {wrong}},
      {{"", "Пароль", "Пароль 1"}, true, {wrong, wrong}},
      {{"пароль 1", "Пароль", "x"}, false, {wrong, wrong, wrong}},
      {{"пароль 1", std::nullopt}, false, {wrong, cancelled}},
      {{std::nullopt}, false, {cancelled}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers.front().value_or("<cancel>") + " in " + std::to_string(c.answers.size()));
    RecordingUi ui;
    // Each answer is queued in order; nullopt stands for cancelling the question.
    for (const auto& answer : c.answers) ui.answers.push_back(answer);
    EXPECT_EQ(unpack::self_extract_password_ok(exe, ui), c.ok);
    // One question is asked per answer, so after three wrong answers no fourth question is asked.
    EXPECT_EQ(ui.questions, std::vector<std::string>(c.answers.size(), "Введите пароль"));
    EXPECT_EQ(ui.messages, c.messages);
  }
  RecordingUi ui;
  const auto plain =
      write_volumes(b.arch, {"n.exe"}, build_volumes(sfx_archive(std::nullopt))).at(0);
  // An archive without a password passes without asking, while a missing file fails with one
  // message.
  EXPECT_TRUE(unpack::self_extract_password_ok(plain, ui));
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_FALSE(unpack::self_extract_password_ok(b.dir.win("arch\\missing.exe"), ui));
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST(SelfExtract, RecognisingAVolumeTail) {
  Bench b;
  const std::string continued = build_volumes(sfx_archive(1024)).at(0);
  struct Case {
    const char* what;
    std::string bytes;
    bool tail;
  };
  const Case cases[] = {
      {"continued", continued, true},
      {"last", build_volumes(sfx_archive(std::nullopt)).at(0), true},
      {"a plain program", kStub, false},
      {"too short", "D{A12345678", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = write_volumes(b.arch, {"t.exe"}, {c.bytes}).at(0);
    EXPECT_EQ(unpack::ends_in_volume_tail(path), c.tail);
  }
  EXPECT_FALSE(unpack::ends_in_volume_tail(b.dir.win("arch\\missing.exe")));
}
