// What an update costs on this machine: checking the signature of a 64 MiB
// package as it arrives (BLAKE2b-512, then Ed25519), and unpacking a package
// of 30 MiB in 1,000 files into a staging directory.

#include "updater/minisign.hpp"
#include "updater/package_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tv::updater;

// The verifier takes the package in chunks of this size, so the 64 MiB package makes 1,024
// update() calls per iteration.
constexpr std::size_t piece = 64 * 1024;

// The seed alone decides the bytes, so every run measures the same data. Only whole 8-byte words
// are filled and a remainder stays zero: a size of 31,457 gets 31,456 random bytes and one zero
// byte.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = random();
    std::memcpy(bytes.data() + i, &value, 8);
  }
  return bytes;
}

// A key pair and an "ED" signature of `package`, made in place.
std::pair<MinisignPublicKey, MinisignSignature> signed_with_new_key(const std::string& package) {
  // Must come before the key and random calls below. It returns 1 when the library is already
  // initialised, so only a negative result is a failure.
  if (sodium_init() < 0) std::abort();
  MinisignPublicKey key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_keypair(key.key.data(), secret.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  // The signature covers this 64-byte hash instead of the package itself, which is what lets a
  // verifier hash the package piece by piece.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(package.data()),
                     package.size(), nullptr, 0);
  MinisignSignature signature;
  signature.key_id = key.key_id;
  signature.trusted_comment = "bench";
  crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(), secret.data());
  // The second signature covers the 64 bytes of the first followed by the trusted comment, so it
  // has to be made last, and a later change to either would invalidate it.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  crypto_sign_detached(signature.global_signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(), secret.data());
  return {key, signature};
}

void VerifyPackage64MiB(benchmark::State& state) {
  const std::string package = random_bytes(64 << 20, 1);
  auto [key, signature] = signed_with_new_key(package);
  for (auto _ : state) {
    // A new verifier per iteration starts the hash afresh; its creation counts in the time, while
    // the package and keys are made once outside the loop.
    auto verifier = MinisignVerifier::create(key, signature);
    for (std::size_t at = 0; at < package.size(); at += piece)
      verifier->update(std::string_view(package).substr(at, piece));
    if (!verifier->finish()) state.SkipWithError("the signature did not verify");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(VerifyPackage64MiB)->Unit(benchmark::kMillisecond);

// Builds a gzipped tar in memory: one executable and `files` - 1 data files of equal size. The
// division rounds down, so 30 MiB in 1,000 files gives 31,457 bytes each.
std::string package_of_files(std::size_t files, std::size_t total) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  // libarchive does not grow this buffer. Random data barely compresses and each entry adds a
  // header and padding, hence the headroom: 30 MiB gets 30 + 7.5 + 1 = 38.5 MiB.
  std::vector<char> buffer(total + (total >> 2) + (1 << 20));
  std::size_t used = 0;
  archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
  auto add = [&](const std::string& path, const std::string& data, mode_t perm) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), path.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), perm);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    archive_write_header(writer.get(), entry.get());
    archive_write_data(writer.get(), data.data(), data.size());
  };
  add("bin/taviren-voice", random_bytes(total / files, 2), 0755);
  // Starts at 1 because the executable is the first file. The division groups files by hundreds:
  // number 250 becomes share/2/250.
  for (std::size_t i = 1; i < files; ++i) {
    add("share/" + std::to_string(i / 100) + "/" + std::to_string(i), random_bytes(total / files, 3 + i), 0644);
  }
  // Closing flushes the compressor and brings `used` to its final value, so it must precede the
  // copy.
  archive_write_close(writer.get());
  return std::string(buffer.data(), used);
}

void UnpackPackage30MiBIn1000Files(benchmark::State& state) {
  const std::string package = package_of_files(1000, 30 << 20);
  const fs::path staging = fs::temp_directory_path() / ("tv-bench-unpack-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::create_directories(staging);
    if (!unpack_package(package, staging)) state.SkipWithError("the package did not unpack");
    // Removal is not timed, but it must happen so that the next iteration unpacks into an empty
    // directory.
    state.PauseTiming();
    fs::remove_all(staging);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (30 << 20)));
}
BENCHMARK(UnpackPackage30MiBIn1000Files)->Unit(benchmark::kMillisecond);

}  // namespace
