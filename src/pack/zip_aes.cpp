#include "pack/zip_aes.h"

#include <algorithm>

namespace tarvik::pack {

namespace {
// Counter blocks encrypted at once: one call to the library per 16 KiB of data.
constexpr std::size_t kStreamBlocks = 1024;
constexpr std::size_t kDerivedBytes = 2 * platform::crypto::kKeyBytes + format::zip::kAesVerifierBytes;
}  // namespace

ZipAesKeys::~ZipAesKeys() {
  platform::crypto::wipe(aes);
  platform::crypto::wipe(mac);
  platform::crypto::wipe(verifier);
}

ZipAesKeys zip_aes_keys(std::string_view password, const ZipSalt& salt, std::uint32_t iterations) {
  std::array<std::uint8_t, kDerivedBytes> derived{};
  const platform::crypto::WipedOnExit wiped(derived);
  platform::crypto::pbkdf2_sha1(password, salt, iterations, derived);
  ZipAesKeys keys;
  keys.salt = salt;
  auto at = derived.begin();
  std::copy_n(at, keys.aes.size(), keys.aes.begin());
  at += keys.aes.size();
  std::copy_n(at, keys.mac.size(), keys.mac.begin());
  at += keys.mac.size();
  std::copy_n(at, keys.verifier.size(), keys.verifier.begin());
  return keys;
}

ZipAesEncryptor::ZipAesEncryptor(const ZipAesKeys& keys) : aes_(keys.aes), mac_(keys.mac) {
  stream_.reserve(kStreamBlocks * platform::crypto::kAesBlockBytes);
}

ZipAesEncryptor::~ZipAesEncryptor() { platform::crypto::wipe(stream_.data(), stream_.size()); }

// The keystream for at least `bytes` more bytes (at most kStreamBlocks blocks): the next counter
// blocks (little-endian, the first one 1), encrypted.
void ZipAesEncryptor::refill(std::size_t bytes) {
  const std::size_t blocks =
      std::min(kStreamBlocks, (bytes + platform::crypto::kAesBlockBytes - 1) / platform::crypto::kAesBlockBytes);
  stream_.resize(blocks * platform::crypto::kAesBlockBytes);
  for (std::size_t b = 0; b < blocks; ++b) {
    for (auto& byte : counter_) {
      if (++byte != 0) break;
    }
    std::copy(counter_.begin(), counter_.end(), stream_.begin() + b * counter_.size());
  }
  aes_.encrypt(stream_);
  used_ = 0;
}

void ZipAesEncryptor::encrypt(std::span<std::uint8_t> data) {
  const std::span<const std::uint8_t> whole = data;
  while (!data.empty()) {
    if (used_ == stream_.size()) refill(data.size());
    const std::size_t n = std::min(data.size(), stream_.size() - used_);
    for (std::size_t i = 0; i < n; ++i) data[i] ^= stream_[used_ + i];
    used_ += n;
    data = data.subspan(n);
  }
  mac_.add(whole);
}

ZipMac ZipAesEncryptor::finish() {
  platform::crypto::wipe(stream_.data(), stream_.size());
  const platform::crypto::Sha1Mac full = mac_.finish();
  ZipMac mac{};
  std::copy_n(full.begin(), mac.size(), mac.begin());
  return mac;
}

}  // namespace tarvik::pack
