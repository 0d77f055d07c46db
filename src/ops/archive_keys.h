// The keys of encrypted archives: made for packing, checked against the archive's key check
// when its password is typed, and handed from that check to the readers of the same run, so
// that the slow derivation runs once per typed password.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "format/encryption.h"
#include "platform/crypto.h"

namespace tarvik::ops {

// The key of `encryption` for `password` (UTF-8, trimmed): PBKDF2-HMAC-SHA256 with its salt and
// count. throws crypto::CryptoError.
platform::crypto::Key derive_key(const format::Encryption& encryption, std::string_view password);
// The key check of `key` for these parameters: the GCM tag of nothing under the nonce 0, with
// the block's parameter bytes as additional data.
format::KeyCheck key_check(const platform::crypto::Key& key, const format::Encryption& encryption);
// The key when `password` passes the archive's key check, else nullopt.
std::optional<platform::crypto::Key> checked_key(const format::Encryption& encryption,
                                                 std::string_view password);
// A new archive's encryption: a random salt, `iterations`, its key check; and the key.
std::pair<format::Encryption, platform::crypto::Key> new_encryption(
    std::string_view password, std::uint32_t iterations = format::kKeyIterations,
    bool names_hidden = false);

// The closing record of an archive whose whole is authenticated (format/encryption.h): fed
// the header and every record head exactly as stored, in order; sealed by the packer after the
// last record, checked by the readers when they meet it. throws crypto::CryptoError.
class ClosingSeal {
 public:
  explicit ClosingSeal(std::string_view header_bytes);
  void add_record(std::string_view head_bytes);
  // The tag over everything added, with the count of volumes; the object is done with.
  format::ClosingTag seal(platform::crypto::GcmKey& key, std::uint16_t volumes);
  bool holds(platform::crypto::GcmKey& key, std::uint16_t volumes,
             const format::ClosingTag& stored);

 private:
  platform::crypto::Sha256 digest_;
  std::uint64_t records_ = 0;
};

// The key accepted for an archive with this block, for the readers that come after the check.
void remember_key(const format::Encryption& encryption, const platform::crypto::Key& key);
std::optional<platform::crypto::Key> remembered_key(const format::Encryption& encryption);
// Wipes and forgets every remembered key: at the end of each operation of the front ends, so
// that no key outlives the work it was typed for.
void forget_keys();

}  // namespace tarvik::ops
