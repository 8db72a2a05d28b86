#include "updater/minisign.hpp"
#include "updater/minisign_keys.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace tv::updater {
namespace {

using test::base64;

std::expected<void, MinisignError> verify(const std::string& pubkey, const std::string& minisig,
                                          const std::string& package) {
  auto key = parse_public_key(pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(minisig);
  if (!signature) return std::unexpected(signature.error());
  auto verifier = MinisignVerifier::create(*key, std::move(*signature));
  if (!verifier) return std::unexpected(verifier.error());
  // Pieces of odd sizes, as a download hands them over.
  for (std::size_t at = 0; at < package.size(); at += 7) verifier->update(std::string_view(package).substr(at, 7));
  return verifier->finish();
}

std::string replace_line(const std::string& text, std::size_t index,
                         const std::function<std::string(std::string)>& edit) {
  std::string out;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string current = text.substr(start, end - start);
    out += (line == index ? edit(current) : current) + "\n";
    start = end + 1;
    ++line;
  }
  return out;
}

std::string flip_in_base64(const std::string& line) {
  auto bytes = *decode_base64(line);
  bytes[bytes.size() - 1] ^= 0x01;
  return base64(bytes);
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tv::test::make_temp_dir();
    key_ = test::make_tool_key(dir_, "release");
    signature_ = test::tool_sign(key_, dir_, package_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  test::ToolKey key_;
  std::string package_ = std::string(10'000, 'p') + "the package's last bytes";
  std::string signature_;
};

TEST_F(MinisignTest, AcceptsThePackageTheToolSigned) {
  EXPECT_EQ(key_.pubkey.size(), 152U);
  EXPECT_TRUE(verify(key_.pubkey, signature_, package_));
  // White space around the built-in key is not part of it.
  EXPECT_TRUE(verify(" \n" + key_.pubkey + "\n", signature_, package_));
}

TEST_F(MinisignTest, RefusesEveryAlteredOrForeignPiece) {
  auto other = test::make_tool_key(dir_, "other");
  std::string flipped_package = package_;
  flipped_package[5000] ^= 0x01;

  struct Case {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string package;
    MinisignError error;
  };
  const Case cases[] = {
      {"a flipped package byte", key_.pubkey, signature_, flipped_package, MinisignError::bad_signature},
      {"an altered trusted comment", key_.pubkey,
       replace_line(signature_, 2, [](std::string line) { return line + "!"; }), package_,
       MinisignError::bad_global_signature},
      {"a flipped global signature", key_.pubkey, replace_line(signature_, 3, flip_in_base64), package_,
       MinisignError::bad_global_signature},
      {"a flipped package signature", key_.pubkey, replace_line(signature_, 1, flip_in_base64), package_,
       MinisignError::bad_signature},
      {"another key", key_.pubkey, test::tool_sign(other, dir_, package_), package_, MinisignError::key_mismatch},
      {"the legacy algorithm", key_.pubkey, test::tool_sign(key_, dir_, package_, true), package_,
       MinisignError::unsupported_algorithm},
      {"bad Base64 in the signature", key_.pubkey,
       replace_line(signature_, 1, [](std::string line) { return line.substr(1); }), package_,
       MinisignError::bad_signature_file},
      {"a key of 151 characters", key_.pubkey.substr(0, 151), signature_, package_, MinisignError::bad_public_key},
      {"a key that is not Base64", std::string(152, '!'), signature_, package_, MinisignError::bad_public_key},
      {"a key of another file", base64("untrusted comment: x\n"), signature_, package_,
       MinisignError::bad_public_key},
  };
  for (const auto& c : cases) {
    auto verified = verify(c.pubkey, c.signature, c.package);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

TEST(TrustedField, FindsATabSeparatedNameAndValue) {
  const std::string_view comment = "timestamp:1700000000\tfile:tv-0.4.0.tar.gz\tversion:0.4.0\thashed";
  EXPECT_EQ(trusted_field(comment, "version"), "0.4.0");
  EXPECT_EQ(trusted_field(comment, "timestamp"), "1700000000");
  EXPECT_EQ(trusted_field(comment, "hashed"), std::nullopt);
  EXPECT_EQ(trusted_field(comment, "versio"), std::nullopt);
  EXPECT_EQ(trusted_field("timestamp:1\tfile:tv-0.4.0.tar.gz", "version"), std::nullopt);
  EXPECT_EQ(trusted_field("version:", "version"), "");
  EXPECT_EQ(trusted_field("", "version"), std::nullopt);
}

}  // namespace
}  // namespace tv::updater
