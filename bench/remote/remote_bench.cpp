// The start-up read of "remote.json" and the "remote_strings" reply, with
// the full strings table cached beside a configuration of 100 announcements
// and 50 languages.

#include "json/write.hpp"
#include "remote/cache.hpp"
#include "remote/state.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tv::remote;

Stored large_record() {
  std::ifstream in(TV_DEFAULT_STRINGS, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  Stored stored;
  stored.strings = StringsCache{"42", tv::json::Json::parse(text.str())};
  RemoteConfig config;
  config.rev = "17";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    config.announcements.push_back({"a" + n, "info", "Шинэ хувилбар гарлаа, шинэчилнэ үү " + n, "/news/" + n,
                                    "Дэлгэрэнгүй", "2026-01-01T00:00:00Z", "2026-12-31T23:59:59Z"});
  }
  for (int i = 0; i < 50; ++i)
    config.speech_languages.push_back({"l" + std::to_string(i) + "-XX", "Хэл " + std::to_string(i)});
  config.links = {{"help", "/faq"}, {"download", "/download"}};
  stored.config = std::move(config);
  stored.preferences_rev = "9";
  return stored;
}

// A cache file written next to the benchmark's temporary files.
struct CacheFile {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "tv-bench-remote.json";
  Stored stored = large_record();
  CacheFile() { std::ofstream(path, std::ios::binary) << remote_cache_json(stored); }
  ~CacheFile() { std::filesystem::remove(path); }
};

void ReadRemoteCache(benchmark::State& state) {
  CacheFile file;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file.path));
  for (auto _ : state) {
    Stored read = read_remote_cache(file.path);
    if (!read.strings) state.SkipWithError("the cache file did not read back");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(ReadRemoteCache)->Unit(benchmark::kMicrosecond);

// The reply: the messages copied out under the state's lock and written as
// the JSON text the page receives.
void RemoteStringsReply(benchmark::State& state) {
  CacheFile file;
  RemoteState remote(file.path, read_remote_cache(file.path));
  for (auto _ : state) {
    std::optional<StringsCache> strings = remote_strings_snapshot(remote);
    std::string reply = tv::json::write(strings ? strings->messages : tv::json::Json(nullptr));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(RemoteStringsReply)->Unit(benchmark::kMicrosecond);

}  // namespace
