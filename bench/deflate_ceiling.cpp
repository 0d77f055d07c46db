// bench_deflate_ceiling FOLDER LEVEL [WHOLE_LIMIT]: the least work a packer of FOLDER at LEVEL
// can do, on one thread: every file read and compressed into a zlib stream, nothing written, no
// record, no checksum of its own. Every file whole by libdeflate; with WHOLE_LIMIT, only files of
// at most that many bytes, the larger ones streamed by zlib (as tarvik packs them). Its time
// divided by the cores is the fastest a parallel packer of that kind could be (perfect scaling),
// the ceiling that pack.sh puts beside zip's time. Prints the files, input and output bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The whole of `path` in `data`; false when it could not be read.
bool read_whole(const std::string& path, std::vector<char>& data) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  data.resize(ok ? static_cast<std::size_t>(st.st_size) : 0);
  std::size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bench_deflate_ceiling FOLDER LEVEL [WHOLE_LIMIT]\n");
    return 2;
  }
  const int level = std::atoi(argv[2]);
  const unsigned long long whole_limit = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : ~0ull;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) {
    std::fprintf(stderr, "bench_deflate_ceiling: no compressor at level %s\n", argv[2]);
    return 2;
  }
  std::vector<char> in, out;
  unsigned long long files = 0, in_bytes = 0, out_bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    if (!read_whole(entry.path().string(), in)) {
      std::fprintf(stderr, "bench_deflate_ceiling: cannot read %s\n", entry.path().c_str());
      return 1;
    }
    if (in.size() <= whole_limit) {
      out.resize(libdeflate_zlib_compress_bound(compressor, in.size()));
      out_bytes += libdeflate_zlib_compress(compressor, in.data(), in.size(), out.data(), out.size());
    } else {
      uLongf have = compressBound(static_cast<uLong>(in.size()));
      out.resize(have);
      if (compress2(reinterpret_cast<Bytef*>(out.data()), &have, reinterpret_cast<const Bytef*>(in.data()),
                    static_cast<uLong>(in.size()), level > 9 ? 9 : level) != Z_OK) {
        std::fprintf(stderr, "bench_deflate_ceiling: zlib failed on %s\n", entry.path().c_str());
        return 1;
      }
      out_bytes += have;
    }
    in_bytes += in.size();
    ++files;
  }
  libdeflate_free_compressor(compressor);
  std::printf("%llu files, %llu bytes in, %llu bytes out\n", files, in_bytes, out_bytes);
  return 0;
}
