// bench_inflate_kernels FILE FOLDER: the libraries Tarvik may inflate and check with, side by
// side on the same bytes, one thread, CPU time of the best of 3 runs, in MB/s of inflated (or
// checked) data and as a ratio to zlib's time (below 1.00: faster than zlib).
//
//   streamed:  FILE as one zlib stream (zlib level 6), inflated as tarvik streams an entry
//              larger than the memory bound: packed pieces of 64 KiB, output blocks of 128 KiB;
//              zlib's inflate, ISA-L's isal_inflate checking the Adler-32 itself (ISAL_ZLIB),
//              and raw deflate (ISAL_DEFLATE) with the Adler-32 apart (ISA-L's, libdeflate's)
//   whole:     every file of FOLDER of at most 256 KiB, each its own zlib stream, inflated in
//              one call: zlib, libdeflate, ISA-L (stateless, ISAL_ZLIB)
//   checksums: CRC-32 and Adler-32 of FILE in pieces of 1 MiB: zlib, libdeflate, ISA-L
//
// Built against whatever ISA-L the build found (the native library, or ISA-L's plain C build
// when TARVIK_ISAL_DIR points at one: the win32 edition's kind, measured natively).
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kBlock = 128 * 1024;
constexpr std::size_t kWhole = 256 * 1024;
constexpr std::size_t kCheckPiece = 1024 * 1024;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes zlib_stream(const Bytes& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out(n);
  if (compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) std::abort();
  out.resize(n);
  return out;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The best CPU time of 3 runs of `work`; `check` (its result) must be the same each run.
double best_of_3(const std::function<std::uint64_t()>& work, std::uint64_t expected,
                 const char* what) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double t0 = cpu_seconds();
    const std::uint64_t got = work();
    const double t = cpu_seconds() - t0;
    if (got != expected) {
      std::fprintf(stderr, "bench_inflate_kernels: %s gave %llx, not %llx\n", what,
                   static_cast<unsigned long long>(got), static_cast<unsigned long long>(expected));
      std::exit(1);
    }
    if (t < best) best = t;
  }
  return best;
}

void row(const char* group, const char* what, std::uint64_t bytes, double seconds, double zlib) {
  std::printf("%-10s %-40s %8.3f s %9.1f MB/s   x%.2f\n", group, what, seconds,
              static_cast<double>(bytes) / seconds / 1e6, seconds / zlib);
}

// ---- streamed ----

std::uint64_t zlib_streamed(const Bytes& packed, Bytes& block) {
  z_stream z{};
  inflateInit(&z);
  std::size_t at = 0;
  std::uint64_t sum = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      const std::size_t n = std::min(kPiece, packed.size() - at);
      if (n == 0) std::abort();
      z.next_in = const_cast<unsigned char*>(packed.data() + at);
      z.avail_in = static_cast<uInt>(n);
      at += n;
    }
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) std::abort();
    sum += block.size() - z.avail_out;
  }
  inflateEnd(&z);
  return sum;
}

// ISA-L streaming; with `adler` the stream is inflated raw (its 2-byte header skipped) and the
// Adler-32 computed apart by `adler` and compared with the trailer.
std::uint64_t isal_streamed(const Bytes& packed, Bytes& block,
                            std::uint32_t (*adler)(std::uint32_t, const unsigned char*, std::size_t)) {
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  std::size_t at = 0, end = packed.size();
  if (adler) {
    state->crc_flag = ISAL_DEFLATE;
    at = 2;
    end -= 4;
  } else {
    state->crc_flag = ISAL_ZLIB;
  }
  std::uint64_t sum = 0;
  std::uint32_t check = 1;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0) {
      const std::size_t n = std::min(kPiece, end - at);
      if (n == 0) std::abort();
      state->next_in = const_cast<unsigned char*>(packed.data() + at);
      state->avail_in = static_cast<std::uint32_t>(n);
      at += n;
    }
    state->next_out = block.data();
    state->avail_out = static_cast<std::uint32_t>(block.size());
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) std::abort();
    const std::size_t have = block.size() - state->avail_out;
    if (adler) check = adler(check, block.data(), have);
    sum += have;
  }
  if (adler) {
    const unsigned char* t = packed.data() + packed.size() - 4;
    const std::uint32_t stored = (std::uint32_t{t[0]} << 24) | (std::uint32_t{t[1]} << 16) |
                                 (std::uint32_t{t[2]} << 8) | t[3];
    if (stored != check) std::abort();
  }
  return sum;
}

std::uint32_t isal_adler(std::uint32_t a, const unsigned char* p, std::size_t n) {
  return isal_adler32(a, p, n);
}
std::uint32_t libdeflate_adler(std::uint32_t a, const unsigned char* p, std::size_t n) {
  return libdeflate_adler32(a, p, n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_inflate_kernels FILE FOLDER\n");
    return 2;
  }
  const Bytes data = read_file(argv[1]);
  const Bytes packed = zlib_stream(data);
  Bytes block(kBlock);
  std::printf("%-10s %-40s %10s %14s %7s\n", "work", "library", "CPU", "speed", "/zlib");

  const double z = best_of_3([&] { return zlib_streamed(packed, block); }, data.size(), "zlib");
  row("streamed", "zlib inflate", data.size(), z, z);
  row("streamed", "ISA-L isal_inflate, ISAL_ZLIB",
      data.size(), best_of_3([&] { return isal_streamed(packed, block, nullptr); }, data.size(), "isal"), z);
  row("streamed", "ISA-L ISAL_DEFLATE + ISA-L adler32", data.size(),
      best_of_3([&] { return isal_streamed(packed, block, isal_adler); }, data.size(), "isal+adler"), z);
  row("streamed", "ISA-L ISAL_DEFLATE + libdeflate adler32", data.size(),
      best_of_3([&] { return isal_streamed(packed, block, libdeflate_adler); }, data.size(), "isal+ld"), z);

  // Whole entries.
  std::vector<std::pair<Bytes, std::size_t>> entries;
  std::uint64_t whole_bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(argv[2])) {
    if (!e.is_regular_file() || e.file_size() > kWhole) continue;
    Bytes file = read_file(e.path().string());
    whole_bytes += file.size();
    entries.emplace_back(zlib_stream(file), file.size());
  }
  Bytes out(kWhole);
  const double wz = best_of_3(
      [&] {
        std::uint64_t sum = 0;
        for (const auto& [p, n] : entries) {
          uLongf got = static_cast<uLongf>(out.size());
          uLong used = static_cast<uLong>(p.size());
          if (uncompress2(out.data(), &got, p.data(), &used) != Z_OK) std::abort();
          sum += got;
        }
        return sum;
      },
      whole_bytes, "zlib whole");
  row("whole", "zlib uncompress", whole_bytes, wz, wz);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  row("whole", "libdeflate zlib_decompress", whole_bytes,
      best_of_3(
          [&] {
            std::uint64_t sum = 0;
            for (const auto& [p, n] : entries) {
              std::size_t got = 0;
              if (libdeflate_zlib_decompress(d, p.data(), p.size(), out.data(), n, &got) !=
                  LIBDEFLATE_SUCCESS)
                std::abort();
              sum += got;
            }
            return sum;
          },
          whole_bytes, "libdeflate whole"),
      wz);
  libdeflate_free_decompressor(d);
  auto state = std::make_unique<inflate_state>();
  row("whole", "ISA-L isal_inflate_stateless, ISAL_ZLIB", whole_bytes,
      best_of_3(
          [&] {
            std::uint64_t sum = 0;
            for (const auto& [p, n] : entries) {
              isal_inflate_init(state.get());
              state->crc_flag = ISAL_ZLIB;
              state->next_in = const_cast<unsigned char*>(p.data());
              state->avail_in = static_cast<std::uint32_t>(p.size());
              state->next_out = out.data();
              state->avail_out = static_cast<std::uint32_t>(n);
              if (isal_inflate_stateless(state.get()) != ISAL_DECOMP_OK) std::abort();
              sum += state->total_out;
            }
            return sum;
          },
          whole_bytes, "isal whole"),
      wz);

  // Checksums: each kind over the same pieces, against zlib's of that kind.
  using Checksum = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);
  struct Kernel {
    const char* name;
    Checksum sum;
  };
  const auto checksums = [&](const char* group, std::uint32_t start, std::initializer_list<Kernel> kernels) {
    const auto pieces = [&](Checksum f) {
      std::uint32_t c = start;
      for (std::size_t at = 0; at < data.size(); at += kCheckPiece)
        c = f(c, data.data() + at, std::min(kCheckPiece, data.size() - at));
      return std::uint64_t{c};
    };
    const std::uint64_t expected = pieces(kernels.begin()->sum);
    double first = 0;
    for (const Kernel& k : kernels) {
      const double seconds = best_of_3([&] { return pieces(k.sum); }, expected, k.name);
      if (first == 0) first = seconds;
      row(group, k.name, data.size(), seconds, first);
    }
  };
  checksums("crc32", 0,
            {{"zlib crc32",
              [](std::uint32_t c, const unsigned char* p, std::size_t n) {
                return static_cast<std::uint32_t>(crc32(c, p, static_cast<uInt>(n)));
              }},
             {"libdeflate crc32",
              [](std::uint32_t c, const unsigned char* p, std::size_t n) { return libdeflate_crc32(c, p, n); }},
             {"ISA-L crc32_gzip_refl",
              [](std::uint32_t c, const unsigned char* p, std::size_t n) { return crc32_gzip_refl(c, p, n); }}});
  checksums("adler32", 1,
            {{"zlib adler32",
              [](std::uint32_t a, const unsigned char* p, std::size_t n) {
                return static_cast<std::uint32_t>(adler32(a, p, static_cast<uInt>(n)));
              }},
             {"libdeflate adler32", libdeflate_adler},
             {"ISA-L isal_adler32", isal_adler}});
  return 0;
}
