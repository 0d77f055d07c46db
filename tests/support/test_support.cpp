/*
 * Gathers the helpers the tests share: temporary folders that remove themselves, whole-file reads
 * and writes, seeded noise, environment overrides that are undone at scope exit, folder snapshots
 * that gtest can print, and zlib and libdeflate streams. TempDir makes a unique folder under the
 * system temporary directory and gives it both as a native path and, through
 * platform::fs::from_native, as a backslash path. snapshot maps each relative path to its contents
 * or a marker, and PrintTo with print_bytes keeps failure output short by printing long or binary
 * contents as a size and a CRC. ScopedEnv saves the old value in its constructor and puts it back
 * in its destructor, removing the variable again when it was unset.
 */
#include "test_support.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <iomanip>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unordered_set>

#include "platform/codepage.h"
#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvik::test {

// The name joins a random number with a process-wide counter; create_directory returns false if
// the name exists, so a clash is retried up to 100 times before throwing.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tarvik-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      // canonical resolves links in the temporary path, so paths built from native_ match those
      // the code under test reports.
      native_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Owner permissions are added first so read-only entries left by a test can be removed; every
// error is kept in ec, so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(native_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(native_, ec);
}

std::string TempDir::win() const { return platform::fs::from_native(native_); }

// Adds a backslash only when the base lacks one: "C:\t" and "work" give "C:\t\work".
std::string TempDir::win(const std::string& relative) const {
  std::string base = win();
  if (base.empty() || base.back() != '\\') base += '\\';
  return base + relative;
}

// Parent folders are created first; an existing file is truncated, and a failed write throws.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Every run of 64 bytes of `secret` holds a whole block of 32 bytes of it at a multiple of 32:
// looking for those is enough.
bool shares_a_run_of_64(std::string_view bytes, std::string_view secret) {
  std::unordered_set<std::string_view> blocks;
  // Blocks of the secret start at offsets 0, 32, 64 and so on; a tail shorter than 32 bytes is
  // ignored.
  for (std::size_t i = 0; i + 32 <= secret.size(); i += 32) blocks.insert(secret.substr(i, 32));
  // Every offset of `bytes` is tried: a shared run starting at secret offset 10 still covers the
  // block at 32..63.
  for (std::size_t i = 0; i + 32 <= bytes.size(); ++i)
    if (blocks.contains(bytes.substr(i, 32))) return true;
  return false;
}

// Throws if the file cannot be opened; otherwise returns all its bytes unchanged.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same seed always gives the same bytes.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

namespace {
std::optional<std::string> get_env(const std::string& name) {
#ifdef _WIN32
  const std::wstring wide = platform::codepage::widen(name);
  // The first call returns the size needed including the terminator, or 0 when the variable is not
  // set.
  const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  // The second call returns the length without the terminator, so resize drops the trailing NUL.
  value.resize(::GetEnvironmentVariableW(wide.c_str(), value.data(), n));
  return platform::codepage::narrow(value);
#else
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// nullopt removes the variable instead of setting it empty.
void put_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(platform::codepage::widen(name).c_str(),
                            value ? platform::codepage::widen(*value).c_str() : nullptr);
#else
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(get_env(name_)) {
  put_env(name_, value);
}

ScopedEnv::~ScopedEnv() { put_env(name_, saved_); }

namespace {
// Up to 40 bytes with no control byte are printed quoted; bytes from 0x80 count as printable.
// Anything else prints as its size and an 8-digit hex CRC-32, and the stream's base and fill are
// restored afterwards.
void print_bytes(std::string_view bytes, std::ostream& os) {
  const bool short_text = bytes.size() <= 40 && std::all_of(bytes.begin(), bytes.end(), [](char c) {
                            return static_cast<unsigned char>(c) >= 0x20;
                          });
  if (short_text) {
    os << '"' << bytes << '"';
    return;
  }
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                         static_cast<uInt>(bytes.size()));
  os << bytes.size() << " bytes, CRC " << std::hex << std::setw(8) << std::setfill('0') << crc
     << std::dec << std::setfill(' ');
}
}  // namespace

// Keys are paths relative to root with '/' separators; a missing root gives an empty tree. Links
// are checked before directories, so with marks.links a link to a folder shows as "<link>"; with
// contents off, files map to an empty string.
Tree snapshot(const std::filesystem::path& root, SnapshotMarks marks) {
  namespace stdfs = std::filesystem;
  Tree tree;
  if (!stdfs::exists(root)) return tree;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    std::string& contents = tree[stdfs::relative(e.path(), root).generic_string()];
    if (marks.links && e.is_symlink()) {
      contents = "<link>";
    } else if (e.is_directory()) {
      contents = "<dir>";
    } else if (marks.contents) {
      contents = read_file(e.path());
      if (marks.read_only &&
          (e.status().permissions() & stdfs::perms::owner_write) == stdfs::perms::none)
        contents += "+ro";
    }
  }
  return tree;
}

std::vector<std::string> names_below(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& [name, contents] : snapshot(root, {.contents = false})) names.push_back(name);
  return names;
}

// The overload gtest looks up to print a Tree in failure messages.
void PrintTo(const Tree& tree, std::ostream* os) {
  *os << tree.size() << " entries {";
  for (const auto& [name, bytes] : tree) {
    *os << "\n    " << name << ": ";
    print_bytes(bytes, *os);
  }
  *os << " }";
}

::testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one side is a prefix of the other, the offset reported equals the shorter length.
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected; they first differ at offset " << (differ.first - actual.begin());
}

std::string zlib_of(std::string_view data) {
  // compressBound sizes the buffer; compress2 then sets n to the actual length used.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}

std::string libdeflate_zlib_of(std::string_view data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Inflates in 64 KiB blocks; the result counts only if the stream ended and no input is left over,
// so truncated or trailing data gives nullopt.
std::optional<std::string> unzlib(std::string_view stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char block[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof block - z.avail_out);
    // Z_BUF_ERROR means no progress is possible, as with input that stops mid-stream.
    if (rc == Z_BUF_ERROR) break;
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace tarvik::test
