// Recovery data: the recovery file's directory and names, and repairs of archives damaged in
// every shape a disk, a cut copy or a lost file gives, at 5 % and 20 % of recovery data: within
// the capacity the volumes come back byte for byte (the damaged ones kept as ".bad"); beyond
// it the words name what is lost and no file changes.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "format/messages.h"
#include "format/names.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "ops/runner.h"
#include "recovery/make.h"
#include "recovery/recovery_file.h"
#include "recovery/repair.h"
#include "requests/operations.h"
#include "requests/recovery.h"
#include "test_support.h"

using namespace tarvik;
using tarvik::test::RecordingUi;
using tarvik::test::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(RecoveryFile, NameBesideTheArchive) {
  const struct {
    const char* first_volume;
    const char* recovery;
  } cases[] = {
      {"C:\\a\\x.kzv", "C:\\a\\x.kzr"},         {"C:\\a\\x.001.kzv", "C:\\a\\x.kzr"},
      {"C:\\a\\x.exe", "C:\\a\\x.kzr"},         {"C:\\a\\x.001.EXE", "C:\\a\\x.kzr"},
      {"C:\\a\\my.data.kzv", "C:\\a\\my.data.kzr"}, {"C:\\x.kzv", "C:\\x.kzr"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recovery::recovery_file_name(c.first_volume), c.recovery) << c.first_volume;
}

TEST(RecoveryFile, PlanKeepsTheCodeInRangeAndTheAmountNearWhatWasAsked) {
  for (std::uint64_t bytes : {1ull, 511ull, 513ull, 100000ull, 3ull << 20, 1ull << 30, 50ull << 30}) {
    for (int percent : {5, 10, 20}) {
      const auto g = recovery::plan(bytes, percent);
      SCOPED_TRACE(std::to_string(bytes) + " bytes, " + std::to_string(percent) + " %");
      EXPECT_LE(g.data_blocks + g.parity_blocks, 255u);
      EXPECT_EQ(g.block_size % 64, 0u);
      EXPECT_GE(std::uint64_t{g.stripes} * g.data_blocks, g.stored_blocks());
      EXPECT_LT(std::uint64_t{g.stripes} * g.data_blocks - g.stored_blocks(), g.stripes);
      if (bytes >= (1ull << 20)) {
        const double share = double(g.parity_bytes()) / double(bytes) * 100;
        EXPECT_GE(share, percent);
        EXPECT_LE(share, percent * 1.15 + 1);
      }
    }
  }
}

TEST(RecoveryFile, DirectoryRoundTripsAndRefusesAnyChangedByte) {
  recovery::Directory d;
  d.percent = 10;
  d.geometry = recovery::plan(5000, 10);
  d.first_volume_name = "архив.001.kzv";
  d.volumes = {{3000, {}}, {2000, {}}};
  d.volumes[1].sha256[5] = 7;
  for (std::uint64_t b = 0; b < d.geometry.stored_blocks(); ++b) d.block_crcs.push_back(0x1000u + b);
  for (std::uint64_t p = 0; p < d.geometry.parity_count(); ++p) d.parity_crcs.push_back(0x2000u + p);
  const std::string bytes = recovery::encode_directory(d);
  ASSERT_EQ(bytes.size(), recovery::directory_bytes(d));
  const auto back = recovery::decode_directory(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(recovery::encode_directory(*back), bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ 0x20);
    EXPECT_FALSE(recovery::decode_directory(changed)) << "byte " << i;
  }
  EXPECT_FALSE(recovery::decode_directory(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(recovery::decode_directory(""));
}

// A folder of incompressible files packed with recovery data, and the bytes of each volume as
// made.
struct Packed {
  TempDir dir;
  std::string folder = dir.win("d");
  std::string program = dir.win("program");
  std::string first;
  std::vector<std::string> volumes;
  std::vector<std::string> originals;
  std::string recovery_bytes;
  recovery::Geometry geometry;

  Packed(int percent, const std::string& volume_kb, bool encrypt = false, bool self_extracting = false) {
    for (int i = 0; i < 6; ++i)
      test::write_file(*platform::fs::to_native(format::join_path(folder, "f" + std::to_string(i) + ".bin")),
                       test::noise(100000 + 7919 * i, i + 1));
    test::write_file(*platform::fs::to_native(format::join_path(folder, "пусто.txt")), "");
    platform::fs::create_directory(program);
    test::write_file(*platform::fs::to_native(format::join_path(program, "Tarvik.sfx")),
                     test::noise(30000, 99));
    pack::PackOptions o;
    o.archive_name = "arc";
    o.program_folder = program;
    o.recovery_percent = percent;
    o.multi_volume = !volume_kb.empty();
    o.volume_size_kb = volume_kb;
    o.self_extracting = self_extracting;
    if (encrypt) {
      o.encrypt = true;
      o.password = "секрет";
      o.key_iterations = 1000;
    }
    RecordingUi ui;
    requests::DirectDialog dialog(ui);
    pack::Selection selection{folder, {}};
    for (int i = 0; i < 6; ++i) selection.items.push_back("f" + std::to_string(i) + ".bin");
    selection.items.push_back("пусто.txt");
    const auto outcome = requests::pack(selection, o, ops::OperationCode::PackRequest, dialog);
    EXPECT_EQ(outcome, ops::Outcome::Done) << (ui.messages.empty() ? "" : ui.messages.back());
    first = format::volume_file_name(folder, "arc", {o.multi_volume, o.self_extracting}, 1);
    for (int n = 1;; ++n) {
      std::string path = n == 1 ? first
                                : format::join_path(folder, format::next_volume_file_name(
                                                                format::file_name_part(first), n));
      if (!platform::fs::is_file(path)) break;
      volumes.push_back(path);
      originals.push_back(bytes_of(path));
    }
    recovery_bytes = bytes_of(recovery_file());
    platform::File kzr(recovery_file(), platform::File::Mode::Read);
    geometry = recovery::read_directory(kzr)->directory.geometry;
  }
  std::string recovery_file() const { return recovery::recovery_file_name(first); }
  static std::string bytes_of(const std::string& path) {
    return test::read_file(*platform::fs::to_native(path));
  }
  static void put(const std::string& path, const std::string& bytes) {
    test::write_file(*platform::fs::to_native(path), bytes);
  }
  std::uint64_t total() const {
    std::uint64_t n = 0;
    for (const auto& v : originals) n += v.size();
    return n;
  }
  // Applies `change` to the bytes [from, to) of the sequence of volumes.
  void change_range(std::uint64_t from, std::uint64_t to, unsigned char value) {
    std::uint64_t start = 0;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
      std::string bytes = bytes_of(volumes[v]);
      const std::uint64_t end = start + bytes.size();
      bool touched = false;
      for (std::uint64_t at = std::max(from, start); at < std::min(to, end); ++at) {
        bytes[at - start] = static_cast<char>(value);
        touched = true;
      }
      if (touched) put(volumes[v], bytes);
      start = end;
    }
  }
  fs::path native_folder() const { return *platform::fs::to_native(folder); }
};

enum class Expect { Repaired, Beyond };

struct Damage {
  const char* name;
  // What to do to the archive; gives nothing.
  void (*apply)(Packed&);
  Expect at5;
  Expect at20;
};

void flip_bytes(Packed& p) {
  std::mt19937 random(7);
  std::vector<std::string> bytes;
  for (const auto& v : p.volumes) bytes.push_back(Packed::bytes_of(v));
  for (int i = 0; i < 12; ++i) {
    auto& b = bytes[random() % bytes.size()];
    b[random() % b.size()] ^= 0x5A;
  }
  for (std::size_t v = 0; v < bytes.size(); ++v) Packed::put(p.volumes[v], bytes[v]);
}
void zero_two_percent(Packed& p) {
  const std::uint64_t from = p.total() / 3;
  p.change_range(from, from + p.total() / 50, 0);
}
void truncate_volume(Packed& p) {
  const std::string& path = p.volumes[1];
  std::string bytes = Packed::bytes_of(path);
  Packed::put(path, bytes.substr(0, bytes.size() / 3));  // two thirds of a tenth of the archive
}
void delete_volume(Packed& p) { platform::fs::remove_file(p.volumes[2]); }
void damage_recovery_file(Packed& p) {
  std::string bytes = p.recovery_bytes;
  for (std::size_t i = 0; i < 64; ++i) bytes[i] = 0;  // the first copy of the directory
  // The directory's two copies take what the trailer and the parity leave; the parity follows
  // the first.
  const std::size_t parity = (bytes.size() - recovery::kTrailerBytes - p.geometry.parity_bytes()) / 2;
  for (std::size_t i = parity; i < parity + 3 * p.geometry.block_size; ++i) bytes[i] = 0x11;
  Packed::put(p.recovery_file(), bytes);
  // And a byte of the archive, which the rest of the recovery data still rebuild.
  p.change_range(1000, 1001, 0xEE);
}
// Whole blocks, m in every stripe: exactly what the recovery data can rebuild.
void at_capacity(Packed& p) {
  const auto& g = p.geometry;
  const std::uint64_t first = g.stripes * 2;  // a row boundary, away from the start
  p.change_range(first * g.block_size, (first + std::uint64_t{g.parity_blocks} * g.stripes) * g.block_size, 0xA5);
}
// One block more: one stripe loses m + 1.
void beyond_capacity(Packed& p) {
  const auto& g = p.geometry;
  const std::uint64_t first = g.stripes * 2;
  p.change_range(first * g.block_size, (first + std::uint64_t{g.parity_blocks} * g.stripes + 1) * g.block_size, 0xA5);
}

const Damage kDamages[] = {
    {"flipped bytes", flip_bytes, Expect::Repaired, Expect::Repaired},
    {"zeroed range", zero_two_percent, Expect::Repaired, Expect::Repaired},
    {"truncated volume", truncate_volume, Expect::Beyond, Expect::Repaired},
    {"deleted volume", delete_volume, Expect::Beyond, Expect::Repaired},
    {"recovery file damaged", damage_recovery_file, Expect::Repaired, Expect::Repaired},
    {"exactly the capacity", at_capacity, Expect::Repaired, Expect::Repaired},
    {"just beyond the capacity", beyond_capacity, Expect::Beyond, Expect::Beyond},
};

TEST(Repair, EveryShapeOfDamageAt5And20Percent) {
  for (int percent : {5, 20}) {
    for (const auto& damage : kDamages) {
      SCOPED_TRACE(std::string(damage.name) + " at " + std::to_string(percent) + " %");
      Packed p(percent, "100");
      ASSERT_GE(p.volumes.size(), 6u);
      damage.apply(p);
      const test::Tree before = test::snapshot(p.native_folder(), {});
      const Expect expect = percent == 5 ? damage.at5 : damage.at20;

      RecordingUi ui;
      requests::DirectDialog dialog(ui);
      std::string words;
      const auto outcome = requests::repair(p.first, p.program, dialog, &words);
      if (expect == Expect::Repaired) {
        ASSERT_EQ(outcome, ops::Outcome::Done) << (ui.messages.empty() ? "" : ui.messages.back());
        for (std::size_t v = 0; v < p.volumes.size(); ++v)
          EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.volumes[v]), p.originals[v])) << p.volumes[v];
        EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.recovery_file()), p.recovery_bytes));
        EXPECT_TRUE(words.starts_with("Архив восстановлен.")) << words;
        // A volume that was whole is left as it is, with no ".bad" beside it.
        for (std::size_t v = 0; v < p.volumes.size(); ++v)
          if (before.count(std::string(format::file_name_part(p.volumes[v]))) &&
              before.at(std::string(format::file_name_part(p.volumes[v]))) == p.originals[v]) {
            EXPECT_FALSE(platform::fs::exists(p.volumes[v] + ".bad")) << p.volumes[v];
          }
        // The damaged files are kept beside, as they were.
        for (const auto& [name, bytes] : before) {
          const std::string path = format::join_path(p.folder, name);
          if (std::find(p.volumes.begin(), p.volumes.end(), path) == p.volumes.end()) continue;
          const std::size_t v = std::find(p.volumes.begin(), p.volumes.end(), path) - p.volumes.begin();
          if (bytes != p.originals[v]) {
            EXPECT_TRUE(test::same_bytes(Packed::bytes_of(path + ".bad"), bytes)) << name;
          }
        }
        RecordingUi check;
        EXPECT_EQ(requests::test(p.first, check), ops::Outcome::Done);
      } else {
        EXPECT_EQ(outcome, ops::Outcome::Failed);
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_TRUE(ui.messages.back().starts_with("Архив повреждён сильнее")) << ui.messages.back();
        EXPECT_EQ(test::snapshot(p.native_folder(), {}), before);
      }
    }
  }
}

// With memory for one stripe at a time, the recovery file is made in many passes and comes out
// byte for byte as in one; a repair in many passes (the rebuilt blocks written into copies)
// gives the same volumes.
TEST(Repair, ManyPassesGiveWhatOnePassGives) {
  Packed p(20, "100");
  ASSERT_GT(p.geometry.stripes, 2u);
  platform::fs::remove_file(p.recovery_file());
  RecordingUi ui;
  ASSERT_EQ(ops::run_operation({ops::OperationCode::Protect, p.program, "arc.kzr"}, ui,
                               [&](ops::Operation& op) {
                                 return recovery::make_recovery_data(p.first, 20, op, /*memory=*/1);
                               }),
            ops::Outcome::Done);
  EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.recovery_file()), p.recovery_bytes));
  p.change_range(10000, 20000, 0);
  delete_volume(p);
  std::string words;
  ASSERT_EQ(ops::run_operation({ops::OperationCode::Repair, p.program, "arc"}, ui,
                               [&](ops::Operation& op) { return recovery::repair(p.first, op, &words, 1); }),
            ops::Outcome::Done)
      << (ui.messages.empty() ? "" : ui.messages.back());
  for (std::size_t v = 0; v < p.volumes.size(); ++v)
    EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.volumes[v]), p.originals[v])) << p.volumes[v];
}

TEST(Repair, TestSaysWholeRepairableOrBeyond) {
  Packed p(20, "100");
  RecordingUi ui;
  auto state = requests::recovery_state(p.first, ui);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->whole);
  EXPECT_EQ(state->words, "Архив цел. Данные для восстановления: 20 %, целы.");
  delete_volume(p);
  state = requests::recovery_state(p.first, ui);
  EXPECT_TRUE(state->repairable);
  EXPECT_NE(state->words.find("arc.003.kzv (файла нет)"), std::string::npos) << state->words;
  platform::fs::remove_file(p.volumes[3]);
  platform::fs::remove_file(p.volumes[4]);
  state = requests::recovery_state(p.first, ui);
  EXPECT_FALSE(state->repairable);
  EXPECT_TRUE(state->words.starts_with("Архив повреждён сильнее")) << state->words;
  platform::fs::remove_file(p.recovery_file());
  EXPECT_FALSE(requests::recovery_state(p.first, ui));
}

// Every kind of archive: one volume, a self-extracting set, an encrypted one.
TEST(Repair, EveryKindOfArchive) {
  const struct {
    const char* name;
    const char* volume_kb;
    bool encrypt;
    bool self_extracting;
  } kinds[] = {
      {"one volume", "", false, false},
      {"self-extracting volumes", "150", false, true},
      {"encrypted volumes", "150", true, false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Packed p(10, kind.volume_kb, kind.encrypt, kind.self_extracting);
    zero_two_percent(p);
    RecordingUi ui;
    requests::DirectDialog dialog(ui);
    ASSERT_EQ(requests::repair(p.first, p.program, dialog), ops::Outcome::Done)
        << (ui.messages.empty() ? "" : ui.messages.back());
    for (std::size_t v = 0; v < p.volumes.size(); ++v)
      EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.volumes[v]), p.originals[v])) << p.volumes[v];
  }
}

TEST(Repair, AWholeArchiveIsLeftAlone) {
  Packed p(5, "");
  const auto before = test::snapshot(p.native_folder(), {});
  RecordingUi ui;
  requests::DirectDialog dialog(ui);
  std::string words;
  EXPECT_EQ(requests::repair(p.first, p.program, dialog, &words), ops::Outcome::Done);
  EXPECT_TRUE(words.empty());
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back(), msg::archive_whole_nothing_to_repair(p.first));
  EXPECT_EQ(test::snapshot(p.native_folder(), {}), before);
}

TEST(Repair, AnAbortedRepairChangesNothing) {
  Packed p(20, "100");
  delete_volume(p);
  const auto before = test::snapshot(p.native_folder(), {});
  for (int pumps : {1, 3, 6}) {
    RecordingUi ui;
    ui.abort_after_pumps = pumps;
    requests::DirectDialog dialog(ui);
    EXPECT_EQ(requests::repair(p.first, p.program, dialog), ops::Outcome::Aborted) << pumps;
    EXPECT_EQ(test::snapshot(p.native_folder(), {}), before) << pumps;
  }
}

TEST(Repair, OfferedWhenACheckFailsAndAnsweredYesOrNo) {
  for (bool yes : {false, true}) {
    Packed p(10, "100");
    p.change_range(5000, 5001, 0);
    const auto before = test::snapshot(p.native_folder(), {});
    RecordingUi ui;
    ui.confirm_answers = {yes};
    requests::DirectDialog dialog(ui);
    EXPECT_EQ(requests::offer_repair(p.first, msg::kChecksumError, p.program, dialog, ui), yes);
    ASSERT_EQ(ui.confirmations.size(), 1u);
    EXPECT_TRUE(ui.confirmations[0].starts_with(msg::kChecksumError));
    EXPECT_TRUE(ui.confirmations[0].ends_with(msg::kRepairQuestion));
    if (yes) {
      EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.first), p.originals[0]));
      EXPECT_TRUE(ui.messages.back().starts_with("Архив восстановлен.")) << ui.messages.back();
    } else {
      EXPECT_EQ(test::snapshot(p.native_folder(), {}), before);
    }
  }
}

// An unpack that meets a failed checksum or a missing volume offers the repair, then unpacks
// as asked; answered no, the salvage is offered next (and declined here); the console asks
// nothing and names the repair.
TEST(Repair, OfferedByAnUnpackThatThenGoesOn) {
  const struct {
    const char* name;
    void (*damage)(Packed&);
    requests::Salvage how;
    std::deque<bool> answers;
    bool unpacked;
  } cases[] = {
      {"checksum, yes", zero_two_percent, requests::Salvage::Offer, {true}, true},
      {"missing volume, yes", delete_volume, requests::Salvage::Offer, {true}, true},
      {"checksum, no", zero_two_percent, requests::Salvage::Offer, {false, false}, false},
      {"console", delete_volume, requests::Salvage::Hint, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Packed p(20, "100");
    c.damage(p);
    RecordingUi ui;
    ui.confirm_answers = c.answers;
    requests::DirectDialog dialog(ui);
    requests::UnpackJob job;
    job.archive = p.first;
    job.target_folder = p.dir.win("out");
    job.target = requests::Target::AnyFolder;
    job.program_folder = p.program;
    job.salvage = c.how;
    const auto outcome = requests::unpack(job, dialog, ui);
    const fs::path out = p.dir.native() / "out";
    if (c.unpacked) {
      EXPECT_EQ(outcome, ops::Outcome::Done) << (ui.messages.empty() ? "" : ui.messages.back());
      ASSERT_FALSE(ui.confirmations.empty());
      EXPECT_TRUE(ui.confirmations[0].ends_with(msg::kRepairQuestion)) << ui.confirmations[0];
      // Every file packed, as it was.
      test::Tree packed;
      for (const auto& [name, bytes] : test::snapshot(p.native_folder(), {}))
        if (name.ends_with(".bin") || name.ends_with(".txt")) packed[name] = bytes;
      EXPECT_EQ(test::snapshot(out, {}), packed);
    } else {
      EXPECT_EQ(outcome, ops::Outcome::EndProgram);
      EXPECT_FALSE(fs::exists(out / "f0.bin"));
      if (c.how == requests::Salvage::Hint) {
        EXPECT_TRUE(ui.confirmations.empty());
        EXPECT_NE(std::find(ui.messages.begin(), ui.messages.end(), msg::repair_hint(p.first)), ui.messages.end());
      } else {
        EXPECT_EQ(ui.confirmations.size(), 2u);  // the repair, then the intact files
      }
    }
  }
}

TEST(Protect, AddsRecoveryDataToAnArchiveAndRefusesADamagedOne) {
  Packed p(5, "100");
  platform::fs::remove_file(p.recovery_file());
  RecordingUi ui;
  requests::DirectDialog dialog(ui);
  std::string made;
  ASSERT_EQ(requests::protect(p.first, 20, p.program, dialog, ui, &made), ops::Outcome::Done);
  EXPECT_EQ(made, msg::recovery_made(p.recovery_file(), 20));
  delete_volume(p);
  ASSERT_EQ(requests::repair(p.first, p.program, dialog), ops::Outcome::Done);
  EXPECT_TRUE(test::same_bytes(Packed::bytes_of(p.volumes[2]), p.originals[2]));

  p.change_range(5000, 5001, 0);
  const auto before = test::snapshot(p.native_folder(), {});
  EXPECT_EQ(requests::protect(p.first, 10, p.program, dialog, ui), ops::Outcome::Failed);
  EXPECT_EQ(ui.messages.back(), msg::kChecksumError);
  EXPECT_EQ(test::snapshot(p.native_folder(), {}), before);
}

TEST(Protect, APackWithoutRecoveryDataTakesAwayAStaleOne) {
  TempDir dir;
  const std::string folder = dir.win("d");
  test::write_file(*platform::fs::to_native(format::join_path(folder, "a.txt")), "текст");
  test::write_file(*platform::fs::to_native(format::join_path(folder, "arc.kzr")), "stale");
  pack::PackOptions o;
  o.archive_name = "arc";
  o.program_folder = folder;
  RecordingUi ui;
  requests::DirectDialog dialog(ui);
  ASSERT_EQ(requests::pack({folder, {"a.txt"}}, o, ops::OperationCode::PackRequest, dialog),
            ops::Outcome::Done);
  EXPECT_FALSE(platform::fs::exists(format::join_path(folder, "arc.kzr")));
}

}  // namespace
