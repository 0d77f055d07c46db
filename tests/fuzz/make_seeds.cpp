// Makes the seed corpus of the fuzz targets with the project's own packer: small folders
// packed plain, with a password, in volumes of 1 KB, and self-extracting (with a small stand-in
// stub), and journals written by the journal itself. Usage: make_seeds CORPUS_FOLDER
// (corpus/<target>/<seed> below it).
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "format/names.h"
#include "fuzz_support.h"
#include "recovery/make.h"
#include "recovery/recovery_file.h"
#include "ops/journal.h"
#include "ops/runner.h"
#include "pack/packer.h"
#include "platform/fs.h"

using namespace tarvik;
namespace stdfs = std::filesystem;

namespace {

std::string read_all(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_all(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A small tree: a folder with a subfolder, text, an empty file, incompressible bytes.
void make_tree(const stdfs::path& root, std::size_t noise_bytes) {
  write_all(root / "docs" / "readme.txt", "Tarvik seed: hello, hello, hello.\n");
  write_all(root / "docs" / "sub" / "empty.bin", "");
  write_all(root / "docs" / "Отчёт.txt", "Итоги года\n");
  write_all(root / "data.bin", noise(noise_bytes, 7));
  write_all(root / "top.txt", "top");
  // Larger than the memory bound once inflated, a few kilobytes packed: inflated streamed.
  std::string lines;
  for (int i = 0; lines.size() < 1024 * 1024; ++i) lines += "line " + std::to_string(i % 977) + "\n";
  write_all(root / "large.txt", lines);
}

// Packs `items` of `shown` and returns the volumes, first first.
std::vector<std::string> pack_seed(const stdfs::path& shown, const stdfs::path& program,
                              const pack::PackOptions& base,
                              const std::vector<std::string>& items) {
  pack::Selection selection{platform::fs::from_native(shown), items};
  pack::PackOptions options = base;
  options.program_folder = platform::fs::from_native(program);
  fuzz::FuzzUi ui;
  const ops::Outcome outcome = ops::run_operation(
      {ops::OperationCode::PackRequest, options.program_folder, options.archive_name}, ui,
      [&](ops::Operation& op) { return pack::UpakAll(selection, options, op); });
  if (outcome != ops::Outcome::Done) {
    std::fprintf(stderr, "make_seeds: packing %s failed\n", options.archive_name.c_str());
    std::exit(1);
  }
  std::vector<std::string> volumes;
  for (int n = 1;; ++n) {
    const std::string path = format::volume_file_name(
        selection.shown_folder, options.archive_name, {options.multi_volume, options.self_extracting}, n);
    const auto native = platform::fs::to_native(path);
    if (!native || !stdfs::exists(*native)) break;
    volumes.push_back(read_all(*native));
    if (!options.multi_volume) break;
  }
  return volumes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
    return 2;
  }
  const stdfs::path corpus = argv[1];
  const stdfs::path work = stdfs::temp_directory_path() / "tarvik-make-seeds";
  stdfs::remove_all(work);
  const stdfs::path shown = work / "shown";
  const stdfs::path program = work / "program";
  stdfs::create_directories(program);
  make_tree(shown, 2500);
  write_all(program / "Tarvik.sfx", "MZ stand-in stub of a self-extracting archive\n");

  struct Seed {
    const char* name;
    pack::PackOptions options;
    std::vector<std::string> items;
  };
  pack::PackOptions plain;
  plain.archive_name = "plain";
  pack::PackOptions locked = plain;
  locked.archive_name = "locked";
  locked.password = std::string(fuzz::kSeedPassword);
  pack::PackOptions volumes = plain;
  volumes.archive_name = "volumes";
  volumes.multi_volume = true;
  volumes.volume_size_kb = "1";
  pack::PackOptions sfx = plain;
  sfx.archive_name = "sfx";
  sfx.self_extracting = true;
  pack::PackOptions sfx_volumes = volumes;
  sfx_volumes.archive_name = "sfxvol";
  sfx_volumes.self_extracting = true;
  sfx_volumes.password = std::string(fuzz::kSeedPassword);
  pack::PackOptions small = plain;
  small.archive_name = "small";
  pack::PackOptions large = plain;
  large.archive_name = "large";
  // Encrypted with one PBKDF2 round, so that a run of the fuzzers derives the key quickly.
  pack::PackOptions encrypted = volumes;
  encrypted.archive_name = "encrypted";
  encrypted.encrypt = true;
  encrypted.key_iterations = 1;
  encrypted.password = std::string(fuzz::kSeedPassword);
  pack::PackOptions hidden = encrypted;
  hidden.archive_name = "hidden";
  hidden.hide_names = true;
  pack::PackOptions sfx_encrypted = encrypted;
  sfx_encrypted.archive_name = "sfxenc";
  sfx_encrypted.multi_volume = false;
  sfx_encrypted.self_extracting = true;

  const Seed archives[] = {
      {"plain", plain, {"docs", "top.txt"}},
      {"locked", locked, {"top.txt", "docs"}},
      {"volumes", volumes, {"data.bin", "docs", "top.txt"}},
      {"small", small, {"top.txt"}},
      {"large", large, {"large.txt", "top.txt"}},
      {"encrypted", encrypted, {"data.bin", "docs", "top.txt"}},
      {"hidden", hidden, {"data.bin", "docs", "top.txt"}},
  };
  const Seed self_extracting[] = {
      {"sfx", sfx, {"docs", "top.txt"}},
      {"sfxvol", sfx_volumes, {"data.bin", "top.txt"}},
      {"sfxenc", sfx_encrypted, {"docs", "top.txt"}},
  };
  for (const auto& seed : archives) {
    const auto bytes = pack_seed(shown, program, seed.options, seed.items);
    for (const char* target : {"fields", "chain", "listing", "test", "extract"}) {
      write_all(corpus / target / seed.name, fuzz::join(1, bytes));
    }
  }
  // Recovery data: the volumes, then the recovery file (at 20 %, and at 5 % with volumes).
  for (auto [seed, percent] : {std::pair{archives[0], 20}, std::pair{archives[2], 5}}) {
    seed.options.archive_name = std::string("recovery-") + seed.name;
    auto pieces = pack_seed(shown, program, seed.options, seed.items);
    const std::string first = format::volume_file_name(platform::fs::from_native(shown),
                                                       seed.options.archive_name,
                                                       {seed.options.multi_volume, false}, 1);
    fuzz::FuzzUi ui;
    ops::Operation op{ui};
    if (recovery::make_recovery_data(first, percent, op) != ops::Outcome::Done) {
      std::fprintf(stderr, "make_seeds: recovery data of %s failed\n", seed.name);
      std::exit(1);
    }
    pieces.push_back(read_all(*platform::fs::to_native(recovery::recovery_file_name(first))));
    write_all(corpus / "recovery" / seed.name, fuzz::join(1, pieces));
  }
  for (const auto& seed : self_extracting) {
    const auto bytes = pack_seed(shown, program, seed.options, seed.items);
    write_all(corpus / "self_extract" / seed.name, fuzz::join(1, bytes));
  }

  // Zlib streams for the streaming inflate, each after its control byte, none longer than the
  // fuzzers' inputs (16 KiB): the large file at levels 6 and 9, a quarter of it at level 1,
  // incompressible bytes (stored blocks), an empty file; pieces of 1 KiB.
  {
    const std::string lines = read_all(shown / "large.txt");
    const std::string quarter = lines.substr(0, lines.size() / 4);
    const std::string stored = noise(12000, 11);
    const std::string nothing;
    const struct {
      const char* name;
      const std::string& data;
      int level;
    } streams[] = {{"large-1", quarter, 1}, {"large-6", lines, 6}, {"large-9", lines, 9},
                   {"stored", stored, 0}, {"empty", nothing, 6}};
    for (const auto& stream : streams) {
      uLongf n = compressBound(static_cast<uLong>(stream.data.size()));
      std::string packed(n, '\0');
      compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
                reinterpret_cast<const Bytef*>(stream.data.data()),
                static_cast<uLong>(stream.data.size()), stream.level);
      packed.resize(n);
      write_all(corpus / "inflate" / stream.name, std::string(1, '\x0a') + packed);
    }
  }

  // Journals as the journal writes them: files, folders, a replaced file.
  {
    const std::string path = platform::fs::from_native(program / "journal.tmp");
    ops::RollbackJournal journal(path);
    journal.add_folder("C:\\Work\\docs\\");
    journal.add_file("C:\\Work\\docs\\readme.txt");
    journal.add_replaced("C:\\Work\\top.txt", "C:\\Work\\top.txt.tzb");
    journal.add_file("C:\\Work\\Отчёт.txt");
    write_all(corpus / "journal" / "entries", read_all(program / "journal.tmp"));
  }
  stdfs::remove_all(work);
  return 0;
}
