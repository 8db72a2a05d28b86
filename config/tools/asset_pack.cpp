// Build-time packer of the pages: reads a folder of built pages and writes a C++
// source with every file Brotli-compressed, the nonce placeholders written into
// the HTML pages and the SHA-256 hashes of the scripts.
//
//   asset_pack <pages folder> <output.cpp>
#include "config/nonce_placeholders.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string compress(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Sets the nonce attribute of an opening tag (replacing one that is there).
std::string with_nonce(std::string tag, std::string_view placeholder) {
  auto at = tag.find(" nonce=");
  if (at != std::string::npos) {
    auto quote = tag[at + 7];
    auto end = tag.find(quote, at + 8);
    tag.erase(at, end + 1 - at);
  }
  auto close = tag.size() - 1;  // the '>'
  tag.insert(close, std::string(" nonce=\"") + std::string(placeholder) + "\"");
  return tag;
}

struct Html {
  std::string text;
  std::vector<std::string> inline_hashes;
};

// Inline <style> and <script> elements get the placeholders; the hash of every
// inline script is kept for the page's policy.
Html mark_inline_elements(const std::string& html) {
  Html out;
  size_t pos = 0;
  while (pos < html.size()) {
    auto lt = html.find('<', pos);
    if (lt == std::string::npos) break;
    out.text.append(html, pos, lt - pos);
    auto gt = html.find('>', lt);
    if (gt == std::string::npos) {
      pos = lt;
      break;
    }
    std::string tag = html.substr(lt, gt + 1 - lt);
    std::string lower = tag;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    bool is_style = lower.starts_with("<style") && (lower.size() > 6 && (lower[6] == '>' || lower[6] == ' '));
    bool is_script = lower.starts_with("<script") && (lower[7] == '>' || lower[7] == ' ') &&
                     lower.find(" src=") == std::string::npos;
    if (is_style) {
      out.text += with_nonce(tag, tv::config::style_nonce_placeholder);
    } else if (is_script) {
      out.text += with_nonce(tag, tv::config::script_nonce_placeholder);
      auto end = html.find("</script", gt + 1);
      if (end == std::string::npos) end = html.size();
      out.inline_hashes.push_back(sha256_source(std::string_view(html).substr(gt + 1, end - gt - 1)));
    } else {
      out.text += tag;
    }
    pos = gt + 1;
  }
  out.text.append(html, std::min(pos, html.size()));
  return out;
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  out << '"';
  size_t column = 0;
  for (unsigned char c : bytes) {
    out << "\\x" << hex[c >> 4] << hex[c & 15];
    if (++column == 64) {
      out << "\"\n\"";
      column = 0;
    }
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_pack <pages folder> <output.cpp>\n";
    return 2;
  }
  fs::path root = argv[1];
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back("/" + fs::relative(entry.path(), root).generic_string(), entry.path());
  }
  std::sort(files.begin(), files.end());

  // Compressing at the highest quality takes seconds: skip it when no page
  // file changed since the output was written.
  std::string stamp = "// pages:";
  for (const auto& [key, path] : files) {
    stamp += " " + key + ":" + std::to_string(fs::file_size(path)) + ":" +
             std::to_string(fs::last_write_time(path).time_since_epoch().count());
  }
  fs::path target = argv[2];
  if (fs::exists(target)) {
    std::ifstream existing(target);
    std::string first;
    std::getline(existing, first);
    if (first == stamp) return 0;
  }

  std::ostringstream out;
  out << stamp
      << "\n// Generated by asset_pack from the built pages. Do not edit.\n"
         "#include \"config/packed_assets.hpp\"\n\nnamespace tv::config {\nnamespace {\n\n";
  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [key, path] = files[i];
    std::string bytes = read_all(path);
    if (key.ends_with(".html")) {
      auto html = mark_inline_elements(bytes);
      bytes = std::move(html.text);
      page_hashes.emplace_back(key, std::move(html.inline_hashes));
    } else if (key.ends_with(".js")) {
      script_hashes.push_back(sha256_source(bytes));
    }
    out << "constexpr char asset_" << i << "[] =\n";
    write_bytes(out, compress(bytes));
    out << ";\n\n";
  }
  out << "constexpr PackedAsset assets[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "  {\"" << files[i].first << "\", {asset_" << i << ", sizeof(asset_" << i << ") - 1}},\n";
  }
  if (files.empty()) out << "  {\"\", {}},\n";
  out << "};\n\nconstexpr std::string_view script_hash_list[] = {\n";
  for (const auto& h : script_hashes) out << "  \"" << h << "\",\n";
  if (script_hashes.empty()) out << "  \"\",\n";
  out << "};\n\n";
  for (size_t i = 0; i < page_hashes.size(); ++i) {
    out << "constexpr std::string_view page_hashes_" << i << "[] = {";
    for (const auto& h : page_hashes[i].second) out << "\"" << h << "\", ";
    out << "\"\"};\n";
  }
  out << "constexpr PageHashes page_hash_list[] = {\n";
  for (size_t i = 0; i < page_hashes.size(); ++i) {
    out << "  {\"" << page_hashes[i].first << "\", {page_hashes_" << i << ", " << page_hashes[i].second.size()
        << "}},\n";
  }
  if (page_hashes.empty()) out << "  {\"\", {}},\n";
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const PackedAsset> packed_assets() { return {assets, " << files.size() << "}; }\n"
      << "std::span<const std::string_view> packed_script_hashes() { return {script_hash_list, "
      << script_hashes.size() << "}; }\n"
      << "std::span<const PageHashes> packed_page_hashes() { return {page_hash_list, " << page_hashes.size()
      << "}; }\n\n}  // namespace tv::config\n";

  // Only touch the output when it changes, so an unchanged page build recompiles nothing.
  std::string text = out.str();
  if (fs::exists(target) && read_all(target) == text) return 0;
  std::ofstream file(target, std::ios::binary | std::ios::trunc);
  file << text;
  return file ? 0 : 1;
}
