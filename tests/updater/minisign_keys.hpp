#pragma once
// Minisign key pairs and signatures made at test time with the minisign tool
// (no committed secret key).
#include <filesystem>
#include <string>

namespace tv::updater::test {

struct ToolKey {
  std::filesystem::path secret;
  std::string pubkey;  // the Base64 of the public-key file, as the program is built with
};

// A new pair without password in `dir`.
ToolKey make_tool_key(const std::filesystem::path& dir, const std::string& name);
// The .minisig text of `package` ("ED"; "Ed" when `legacy`).
std::string tool_sign(const ToolKey& key, const std::filesystem::path& dir, const std::string& package,
                      bool legacy = false);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string base64(const std::string& bytes);

}  // namespace tv::updater::test
