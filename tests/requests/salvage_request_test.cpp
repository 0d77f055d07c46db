// What an extraction does with an archive that fails a volume checksum: after the checksum
// message the windows offer to extract the intact files (Ui::confirm), the console names
// --salvage, and a salvage run ends with its count of extracted and damaged files.
#include <gtest/gtest.h>

#include "../unpack/archive_fixture.h"
#include "format/messages.h"
#include "requests/operations.h"

using namespace tarvik;
using namespace tarvik::test;

namespace {

// "a.txt", "b.bin" and "c.txt" in the volumes of a.kzv (a limit of 1024: b.bin's data reach
// volume 002 and on), one byte of b.bin's data changed after the checksums were written: in
// volume 001 or in a later one.
std::vector<std::string> damaged_archive(Bench& b, bool in_later_volume) {
  FixtureArchive a;
  a.limit = 1024;
  a.entries = {file("\\a.txt", "alpha"), file("\\b.bin", noise(3000, 7)), file("\\c.txt", "gamma")};
  if (!in_later_volume) a.limit.reset();
  const auto paths = b.write("a", a);
  const auto volume = b.native(paths.at(in_later_volume ? 1 : 0));
  std::string bytes = read_file(volume);
  const std::size_t at = bytes.find(noise(3000, 7).substr(200, 40));
  EXPECT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  write_file(volume, bytes);
  return paths;
}

}  // namespace

TEST(SalvageRequest, TheOfferAfterAFailedChecksum) {
  const std::string damaged = "C:\\Work\\b.bin";
  const Tree intact{{"a.txt", "alpha"}, {"c.txt", "gamma"}};
  struct Case {
    const char* what;
    bool chosen;           // the browser's "Извлечь" of every row, else the whole archive
    bool in_later_volume;  // the checksum that fails: volume 002's, found by the run
    requests::Salvage how;
    std::deque<bool> answers;
    bool asked;
    ops::Outcome outcome;
    bool salvaged;  // the intact files extracted, the words said
  };
  const Case cases[] = {
      {"yes", false, false, requests::Salvage::Offer, {true}, true, ops::Outcome::Failed, true},
      {"no", false, false, requests::Salvage::Offer, {false}, true, ops::Outcome::EndProgram, false},
      {"a later volume, yes", false, true, requests::Salvage::Offer, {true}, true,
       ops::Outcome::Failed, true},
      {"a later volume, no", false, true, requests::Salvage::Offer, {false}, true,
       ops::Outcome::EndProgram, false},
      {"console", false, false, requests::Salvage::Hint, {}, false, ops::Outcome::EndProgram, false},
      {"console --salvage", false, true, requests::Salvage::Always, {}, false, ops::Outcome::Failed,
       true},
      {"browser, yes", true, false, requests::Salvage::Offer, {true}, true, ops::Outcome::Failed,
       true},
      {"browser, no", true, false, requests::Salvage::Offer, {false}, true,
       ops::Outcome::EndProgram, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    const auto paths = damaged_archive(b, c.in_later_volume);
    RecordingUi ui;
    ui.confirm_answers = c.answers;
    requests::DirectDialog dialog(ui);
    ops::Outcome outcome;
    if (c.chosen) {
      requests::ChosenJob job{paths[0], b.out, "", {"a.txt", "b.bin", "c.txt"}, b.program};
      job.salvage = c.how;
      outcome = requests::extract_chosen(job, dialog, ui);
    } else {
      requests::UnpackJob job;
      job.archive = paths[0];
      job.target_folder = b.out;
      job.program_folder = b.program;
      job.salvage = c.how;
      outcome = requests::unpack(job, dialog, ui);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ui.confirmations, c.asked ? std::vector<std::string>{std::string(msg::kSalvageQuestion)}
                                        : std::vector<std::string>{});
    ASSERT_FALSE(ui.messages.empty());
    if (c.how != requests::Salvage::Always) {
      EXPECT_TRUE(ui.messages.front().starts_with(msg::kChecksumError)) << ui.messages.front();
    }
    if (c.how == requests::Salvage::Hint) {
      EXPECT_EQ(ui.messages.back(), msg::salvage_hint(paths[0]));
    }
    if (c.salvaged) {
      EXPECT_EQ(ui.messages.back(), msg::salvage_words(2, 3, {damaged}, ""));
      EXPECT_EQ(b.out_tree(), intact);
    } else {
      EXPECT_TRUE(b.out_tree().empty());
    }
    EXPECT_FALSE(platform::fs::exists(format::join_path(b.program, format::kJournalFileName)));
  }
}

// The words at the end of a salvage run: the counts, the damaged entries (ten, then how many
// more), and where the archive could not be read on.
TEST(SalvageRequest, Words) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("C:\\d\\f" + std::to_string(i) + ".txt");
  struct Case {
    const char* what;
    std::uint64_t extracted, files;
    std::vector<std::string> damaged;
    std::string rest;
    std::string words;
  } cases[] = {
      {"nothing damaged", 15, 15, {}, "", "Извлечено файлов: 15 из 15. Повреждены и пропущены: 0."},
      {"two damaged", 12, 14, {"C:\\d\\a.txt", "C:\\d\\b.txt"}, "",
       "Извлечено файлов: 12 из 14. Повреждены и пропущены: 2.\nC:\\d\\a.txt\nC:\\d\\b.txt"},
      {"twelve damaged", 0, 12, twelve, "",
       "Извлечено файлов: 0 из 12. Повреждены и пропущены: 12.\nC:\\d\\f1.txt\nC:\\d\\f2.txt\n"
       "C:\\d\\f3.txt\nC:\\d\\f4.txt\nC:\\d\\f5.txt\nC:\\d\\f6.txt\nC:\\d\\f7.txt\nC:\\d\\f8.txt\n"
       "C:\\d\\f9.txt\nC:\\d\\f10.txt\nи ещё 2"},
      {"the rest unreadable", 1, 1, {}, "Следующий том архива C:\\d\\a.002.kzv не найден!",
       "Извлечено файлов: 1 из 1. Повреждены и пропущены: 0.\nОстальное прочитать не удалось: "
       "Следующий том архива C:\\d\\a.002.kzv не найден!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(msg::salvage_words(c.extracted, c.files, c.damaged, c.rest), c.words);
    EXPECT_EQ(msg::kind_of(c.words), msg::MessageKind::Warning);
  }
  EXPECT_NE(std::string(msg::kSalvageQuestion).find("Извлечь уцелевшие файлы"), std::string::npos);
  EXPECT_NE(msg::salvage_hint("C:\\d\\a.kzv").find("--salvage"), std::string::npos);
}
