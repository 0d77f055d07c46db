#include "format/crc.h"

#ifdef TARVIK_ISAL_CRC32
#include <isa-l/crc.h>
#else
#include <libdeflate.h>
#endif

#include <cstdio>

namespace tarvik::format {

namespace {

// zlib's crc32 (it presets and complements around the register update), from the fastest
// library the build has: ISA-L's with its assembly (2.4 times libdeflate's speed here, at
// memory speed), else libdeflate's (several times zlib's where the processor multiplies
// without carries). bench/inflate_kernels.cpp measures the three.
std::uint32_t crc32_of(std::uint32_t crc, const void* data, std::size_t n) {
#ifdef TARVIK_ISAL_CRC32
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), n);
#else
  return libdeflate_crc32(crc, data, n);
#endif
}

}  // namespace

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* buffer, std::uint16_t count) {
  return ~crc32_of(~crc, buffer, count);
}

void Crc32::update(const void* data, std::size_t n) { value_ = crc32_of(value_, data, n); }

std::string crc_text(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc));
  return text;
}

}  // namespace tarvik::format
