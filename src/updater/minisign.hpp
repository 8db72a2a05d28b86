#pragma once
// Minisign signatures as the update packages carry them: the "ED" algorithm
// (Ed25519 over the BLAKE2b-512 hash of the package) plus the global signature
// over the trusted comment. The legacy "Ed" form (the whole package signed
// directly) is refused: it needs the package in one piece.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

namespace tv::updater {

enum class MinisignError {
  bad_public_key,      // not the Base64 of a two-line minisign public-key file
  bad_signature_file,  // not a four-line .minisig text
  unsupported_algorithm,
  key_mismatch,  // signed by another key
  bad_signature,
  bad_global_signature,  // the trusted comment does not match its signature
};

std::string_view error_text(MinisignError error);

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// `pubkey`: the Base64 of the whole public-key file (white space around it is
// ignored).
std::expected<MinisignPublicKey, MinisignError> parse_public_key(std::string_view pubkey);
// The text of a .minisig file.
std::expected<MinisignSignature, MinisignError> parse_signature(std::string_view minisig);

// Checks a package fed piece by piece, as it arrives.
class MinisignVerifier {
 public:
  // Fails at once when the key ids differ.
  static std::expected<MinisignVerifier, MinisignError> create(const MinisignPublicKey& key,
                                                               MinisignSignature signature);

  void update(std::string_view piece);
  // Both signatures must hold. Call once.
  std::expected<void, MinisignError> finish();
  // Covered by the global signature once finish() succeeded.
  const std::string& trusted_comment() const { return signature_.trusted_comment; }

 private:
  MinisignVerifier(const MinisignPublicKey& key, MinisignSignature signature);

  MinisignPublicKey key_;
  MinisignSignature signature_;
  crypto_generichash_state hash_{};
};

// The value of the trusted comment's tab-separated field `name:value`
// ("timestamp:…\tfile:…\tversion:0.4.0\thashed"); none when it has none.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name);

// Standard Base64 (with padding) to bytes; none when it is not that.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tv::updater
