#include "pack/deflate.h"

#include <algorithm>

#include "format/messages.h"
#include "format/records.h"
#include "ops/journal.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace tarvik::pack {

constexpr std::string_view kSpillSuffix = ".tzs";
constexpr std::size_t kSpillReadBlock = 256 * 1024;
// Plain bytes of a sealed block of the spill: a whole number of chunks.
constexpr std::size_t kSealBlock = 256 * 1024;

platform::crypto::Nonce block_nonce(std::uint64_t block) {
  platform::crypto::Nonce nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(block >> (56 - 8 * i));
  return nonce;
}

SpillBuffer::SpillBuffer(ops::RollbackJournal* journal, std::string stem, std::size_t memory_limit,
                         bool sealed)
    : journal_(journal), stem_(std::move(stem)), memory_limit_(memory_limit) {
  if (!sealed) return;
  platform::crypto::Key key{};
  try {
    platform::crypto::random_bytes(key);
    key_ = std::make_unique<platform::crypto::GcmKey>(key);
  } catch (const platform::crypto::CryptoError& e) {
    platform::crypto::wipe(key);
    throw PackFailure(msg::crypto_failed(e.call(), e.code()));
  }
  platform::crypto::wipe(key);
}

SpillBuffer::~SpillBuffer() = default;

platform::File& SpillBuffer::spill() {
  if (!spill_) {
    try {
      spill_ = std::make_unique<ops::WorkFile>(journal_, stem_, kSpillSuffix, nullptr, false,
                                               platform::File::Mode::CreatePrivate);
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_write(stem_ + std::string(kSpillSuffix), e.reason()));
    } catch (const std::exception& e) {
      throw PackFailure(msg::error_text(e));
    }
  }
  return spill_->file();
}

void SpillBuffer::clear() {
  memory_.clear();
  spilled_ = 0;
  size_ = 0;
  block_.clear();
  first_block_ = next_block_;  // a block number is never used twice under the key
  if (spill_) spill_->file().seek(0);
}

void SpillBuffer::append(const char* data, std::size_t n) {
  size_ += n;
  std::size_t to_memory = std::min(n, memory_limit_ - std::min(memory_limit_, memory_.size()));
  if (spilled_ == 0 && to_memory > 0) {
    memory_.insert(memory_.end(), data, data + to_memory);
    data += to_memory;
    n -= to_memory;
  }
  if (n == 0) return;
  if (!key_) {
    write_spill(spilled_, data, n);
    spilled_ += n;
    return;
  }
  spilled_ += n;
  while (n > 0) {
    const std::size_t take = std::min(n, kSealBlock - block_.size());
    block_.insert(block_.end(), data, data + take);
    data += take;
    n -= take;
    if (block_.size() == kSealBlock) seal_block();
  }
}

void SpillBuffer::write_spill(std::uint64_t offset, const void* data, std::size_t n) {
  platform::File& file = spill();
  try {
    file.seek(offset);
    file.write(data, n);
  } catch (const platform::OsError& e) {
    throw PackFailure(msg::cannot_write(file.path(), e.reason()));
  }
}

// The block in hand, sealed, goes to its place: after the blocks of this stream before it.
void SpillBuffer::seal_block() {
  const std::uint64_t offset =
      (next_block_ - first_block_) * (kSealBlock + platform::crypto::kTagBytes);
  platform::crypto::Tag tag;
  try {
    tag = key_->seal(block_nonce(next_block_++), {}, block_);
  } catch (const platform::crypto::CryptoError& e) {
    throw PackFailure(msg::crypto_failed(e.call(), e.code()));
  }
  write_spill(offset, block_.data(), block_.size());
  write_spill(offset + block_.size(), tag.data(), tag.size());
  block_.clear();
}

bool SpillBuffer::for_each_chunk(std::size_t chunk,
                                 const std::function<bool(const char*, std::size_t)>& sink) {
  for (std::size_t pos = 0; pos < memory_.size(); pos += chunk) {
    if (!sink(memory_.data() + pos, std::min(chunk, memory_.size() - pos))) return false;
  }
  if (key_) return for_each_sealed_chunk(chunk, sink);
  if (!spill_ || spilled_ == 0) return true;
  // Read back in large blocks (a whole number of chunks): one system call per chunk costs more
  // than the rest of the copy.
  const std::size_t block_size = std::max(chunk, kSpillReadBlock / chunk * chunk);
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(block_size, spilled_)));
  platform::File& file = spill_->file();
  try {
    file.seek(0);
    for (std::uint64_t left = spilled_; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left));
      if (file.read(block.data(), n) != n)
        throw PackFailure(msg::cannot_read(file.path(), std::string(msg::kShorterThanWritten)));
      for (std::size_t pos = 0; pos < n; pos += chunk) {
        if (!sink(block.data() + pos, std::min(chunk, n - pos))) return false;
      }
      left -= n;
    }
  } catch (const platform::OsError& e) {
    throw PackFailure(msg::cannot_read(file.path(), e.reason()));
  }
  return true;
}

// The sealed blocks read back and opened one by one, then the block in hand (never written).
bool SpillBuffer::for_each_sealed_chunk(std::size_t chunk,
                                        const std::function<bool(const char*, std::size_t)>& sink) {
  const auto deliver = [&](const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t pos = 0; pos < n; pos += chunk) {
      if (!sink(reinterpret_cast<const char*>(bytes) + pos, std::min(chunk, n - pos))) return false;
    }
    return true;
  };
  if (next_block_ > first_block_) {
    platform::File& file = spill_->file();
    std::vector<std::uint8_t> sealed(kSealBlock + platform::crypto::kTagBytes);
    try {
      file.seek(0);
      for (std::uint64_t block = first_block_; block < next_block_; ++block) {
        if (file.read(sealed.data(), sealed.size()) != sealed.size())
          throw PackFailure(msg::cannot_read(file.path(), std::string(msg::kShorterThanWritten)));
        platform::crypto::Tag tag;
        std::copy_n(sealed.data() + kSealBlock, tag.size(), tag.begin());
        const std::span<std::uint8_t> plain(sealed.data(), kSealBlock);
        if (!key_->open(block_nonce(block), {}, plain, tag))
          throw PackFailure(msg::cannot_read(file.path(), std::string(msg::kChangedSinceWritten)));
        if (!deliver(plain.data(), plain.size())) return false;
      }
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_read(file.path(), e.reason()));
    } catch (const platform::crypto::CryptoError& e) {
      throw PackFailure(msg::crypto_failed(e.call(), e.code()));
    }
  }
  return deliver(block_.data(), block_.size());
}

}  // namespace tarvik::pack
