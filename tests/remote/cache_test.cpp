// "remote.json": the exact bytes written, the strict reader, the round trip,
// and the save that keeps memory when the file cannot be written.
#include "remote/cache.hpp"
#include "remote/state.hpp"

#include "log/log.hpp"
#include "support/temp_dir.hpp"
#include "ui_text/ui_text.hpp"

#include <gmock/gmock.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>

namespace tv::remote {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view empty_file =
    R"({"config":null,"strings":null,"preferencesRev":null,"pendingPreferences":{}})";

// A record with something in every member.
Stored full_record() {
  Stored s;
  RemoteConfig c;
  c.rev = "c1";
  c.speech.endpoint = "https://speech.example/v1";
  c.speech.key = "the-key";
  c.speech.requestTimeoutMs = 18446744073709551615u;
  c.speech_languages = {{"mn-MN", "Монгол"}};
  c.links = {{"help", "/faq"}};
  c.announcements = {{"a", "info", "hi\n", "/x", std::nullopt, "2026-01-01T00:00:00Z"}};
  s.config = c;
  s.strings = StringsCache{"s1",
                           json::Json::parse(R"({"tray":{"quit":"Q","open":"O"},"b":[1,2.5,true,null],"a":"x"})")};
  s.preferences_rev = "p7";
  s.pending_preferences.tail_ms = 800;
  s.pending_preferences.activation = settings::Activation::Toggle;
  return s;
}

TEST(RemoteCacheJson, TheEmptyRecordHasExactBytes) { EXPECT_EQ(remote_cache_json(Stored{}), empty_file); }

TEST(RemoteCacheJson, MessagesAreWrittenInByteOrderAtEveryDepth) {
  Stored s;
  s.strings = StringsCache{"r", json::Json::parse(R"({"é":1,"z":{"b":0.1,"a":[{"y":1,"x":2}]},"A":"\u0000"})")};
  EXPECT_EQ(
      remote_cache_json(s),
      R"({"config":null,"strings":{"rev":"r","messages":{"A":"\u0000","z":{"a":[{"x":2,"y":1}],"b":0.1},"é":1}},)"
      R"("preferencesRev":null,"pendingPreferences":{}})");
}

TEST(RemoteCacheRead, RoundTripGivesTheSameRecordAndTheSameBytes) {
  const Stored written = full_record();
  const std::string bytes = remote_cache_json(written);
  const Stored read = read_remote_cache_text(bytes);
  EXPECT_EQ(read.config, written.config);
  EXPECT_EQ(read.preferences_rev, written.preferences_rev);
  EXPECT_EQ(read.pending_preferences, written.pending_preferences);
  EXPECT_EQ(remote_cache_json(read), bytes);
  EXPECT_EQ(read_remote_cache_text(empty_file), Stored{});
}

TEST(RemoteCacheRead, OneBadValueSetsTheWholeFileAside) {
  const std::string good_config = R"("config":{"rev":"c1"})";
  const std::string pending = R"("pendingPreferences":{"tailMs":700})";
  const char* invalid[] = {
      R"({"config":{"rev":"c1"},"strings":{"rev":"s1"},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"announcements":[{"id":"a","message":"m"}]},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"rev":"c1"},"config":{"rev":"c2"},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"rev":"c1","rev":"c1"},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"speech":{"key":"a","key":"b"}},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"speech":{"emptyRetries":4294967296}},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"rev":null},"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"links":{"a":1}},"pendingPreferences":{"tailMs":700}})",
      R"({"strings":{"rev":"s","messages":{},"rev":"s"},"pendingPreferences":{"tailMs":700}})",
      R"({"strings":{"rev":1,"messages":{}},"pendingPreferences":{"tailMs":700}})",
      R"({"pendingPreferences":null})",
      R"({"pendingPreferences":{"tailMs":-1}})",
      R"({"preferencesRev":3,"pendingPreferences":{"tailMs":700}})",
      R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":700}}x)",
      R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":700}} {})",
      R"([])",
      "",
  };
  for (const char* text : invalid) EXPECT_EQ(read_remote_cache_text(text), Stored{}) << text;
}

TEST(RemoteCacheRead, WhatTheStrictReaderStillAccepts) {
  const Stored s = read_remote_cache_text(
      "{\"extra\":{\"deep\":[1,{\"x\":null}]},"
      "\"config\":{\"rev\":\"c1\",\"unknown\":1,\"links\":{\"a\":\"faq\",\"b\":\"/1\",\"b\":\"/2\"}},"
      "\"strings\":null,\"preferencesRev\":\"p\",\"pendingPreferences\":{\"aiTone\":\"casual\"}} \n\t\r");
  ASSERT_TRUE(s.config);
  EXPECT_EQ(s.config->rev, "c1");
  EXPECT_EQ(s.config->links, (std::map<std::string, std::string>{{"a", "faq"}, {"b", "/2"}}))
      << "links are a map (last wins) and are not checked again";
  EXPECT_FALSE(s.strings);
  EXPECT_EQ(s.preferences_rev, "p");
  EXPECT_EQ(s.pending_preferences.ai_tone, "casual");

  const Stored messages = read_remote_cache_text(R"({"strings":{"rev":"s","messages":{"a":1,"a":2},"x":0}})");
  ASSERT_TRUE(messages.strings);
  EXPECT_EQ(messages.strings->messages, json::Json::parse(R"({"a":2})"));
}

TEST(RemoteCacheRead, MissingOrUnreadableFileIsTheDefault) {
  const auto dir = test::make_temp_dir();
  EXPECT_EQ(read_remote_cache(dir / "remote.json"), Stored{});
  EXPECT_EQ(read_remote_cache(dir), Stored{}) << "a directory";
  std::ofstream(dir / "remote.json") << remote_cache_json(full_record());
  EXPECT_EQ(read_remote_cache(dir / "remote.json").preferences_rev, "p7");
  std::ofstream(dir / "remote.json", std::ios::app) << std::string(max_remote_cache_size, ' ');
  EXPECT_EQ(read_remote_cache(dir / "remote.json"), Stored{}) << "a valid record padded past the size limit";
  std::filesystem::remove_all(dir);
}

TEST(RemoteState, ASaveThatFailsLogsAWarningAndMemoryKeepsTheChange) {
  const auto dir = test::make_temp_dir();
  // A plain file where the directory should be: no one, root included, can write below it.
  std::ofstream(dir / "data") << "";
  const auto cache = dir / "data" / "remote.json";
  std::ostringstream out;
  log::install(log::Settings{log::choose_filter("taviren_voice_lib=info"), false},
               std::make_shared<spdlog::sinks::ostream_sink_mt>(out));

  RemoteState state(cache, Stored{});
  state.update_stored([](Stored& s) { s.preferences_rev = "9"; });
  log::install(log::Settings{log::Filter(), false});

  EXPECT_EQ(state.stored().preferences_rev, "9");
  EXPECT_THAT(out.str(), HasSubstr("WARN"));
  EXPECT_THAT(out.str(), HasSubstr("taviren_voice_lib::remote"));
  EXPECT_THAT(out.str(), HasSubstr("could not save the server config cache"));
  EXPECT_THAT(out.str(), HasSubstr("err"));
  std::filesystem::remove_all(dir);
}

// A 3 MB strings reply became an 11.4 MB file, which the next start dropped
// whole, unsent preference changes and revision included.
TEST(RemoteState, StringsTooLargeForTheFileAreLeftOutAndTheRestIsKept) {
  const auto dir = test::make_temp_dir();
  Stored record = full_record();
  RemoteState state(dir / "remote.json", record);
  json::Json numbers = json::Json::array();
  for (int i = 0; i < 600'000; ++i) numbers.push_back(json::Json::parse("1e15"));
  store_remote_strings(state, StringsCache{"huge", json::Json{{"n", numbers}}});
  ui_text::set_string_overrides(std::nullopt);
  ASSERT_GT(remote_cache_json(state.stored()).size(), max_remote_cache_size);

  const Stored read = read_remote_cache(dir / "remote.json");
  EXPECT_EQ(read.preferences_rev, "p7");
  EXPECT_EQ(read.pending_preferences, record.pending_preferences);
  EXPECT_EQ(read.config, record.config);
  EXPECT_EQ(read.strings, std::nullopt);
  EXPECT_EQ(state.strings()->rev, "huge");
  std::filesystem::remove_all(dir);
}

TEST(RemoteState, NewStringsBecomeTheNativeOverridesAndAreSaved) {
  const auto dir = test::make_temp_dir();
  RemoteState state(dir / "remote.json", Stored{});
  store_remote_strings(state, StringsCache{"s2", json::Json::parse(R"({"tray":{"quit":"Гарах!"}})")});
  EXPECT_EQ(ui_text::ui_text("tray.quit"), "Гарах!");
  EXPECT_EQ(read_remote_cache(dir / "remote.json").strings, state.strings());
  ui_text::set_string_overrides(std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::remote
