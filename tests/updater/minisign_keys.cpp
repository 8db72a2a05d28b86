#include "updater/minisign_keys.hpp"

#include "support/child_process.hpp"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tv::updater::test {

namespace fs = std::filesystem;

namespace {

void run(std::vector<std::string> argv) {
  if (tv::test::run_program({.argv = std::move(argv)}) != 0) throw std::runtime_error("minisign failed");
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

ToolKey make_tool_key(const fs::path& dir, const std::string& name) {
  ToolKey key{dir / (name + ".key"), {}};
  const fs::path pub = dir / (name + ".pub");
  run({"/usr/bin/minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", key.secret.string()});
  key.pubkey = base64(read_file(pub));
  return key;
}

std::string tool_sign(const ToolKey& key, const fs::path& dir, const std::string& package, bool legacy) {
  const fs::path file = dir / "package.tar.gz";
  const fs::path signature = dir / "package.tar.gz.minisig";
  write_file(file, package);
  std::vector<std::string> argv{"/usr/bin/minisign",
                                "-S",
                                "-s",
                                key.secret.string(),
                                "-m",
                                file.string(),
                                "-x",
                                signature.string(),
                                "-t",
                                "taviren voice test package"};
  if (legacy) argv.push_back("-l");
  run(std::move(argv));
  return read_file(signature);
}

}  // namespace tv::updater::test
