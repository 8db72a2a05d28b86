// "remote.json": the exact bytes written, the member-by-member reader, the
// copy kept of a file not read whole, the round trip, and the save that keeps
// memory when the file cannot be written.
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
using ::testing::Not;

// Used both ways: the writer must give these bytes for a default Stored, and reading them must
// give Stored{} again. Absent members are written as null rather than left out, while the pending
// changes become an empty object.
constexpr std::string_view empty_file =
    R"({"config":null,"strings":null,"preferencesRev":null,"pendingPreferences":{}})";

// A record with something in every member.
Stored full_record() {
  Stored s;
  RemoteConfig c;
  c.rev = "c1";
  c.speech.endpoint = "https://speech.example/v1";
  c.speech.key = "the-key";
  // The largest 64-bit value, 2^64 - 1. A path through a double would round it to 2^64, so the
  // round trip shows that the number stays an integer all the way.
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
  // Sorting is by UTF-8 byte: A is 0x41, z is 0x7A and é starts with 0xC3, so é comes last
  // although it was given first. The objects inside z and inside its array are sorted in the same
  // way, b, a to a, b and y, x to x, y. A fixed order lets equal messages give equal bytes.
  s.strings = StringsCache{"r", json::Json::parse(R"({"é":1,"z":{"b":0.1,"a":[{"y":1,"x":2}]},"A":"\u0000"})")};
  EXPECT_EQ(
      remote_cache_json(s),
      R"({"config":null,"strings":{"rev":"r","messages":{"A":"\u0000","z":{"a":[{"x":2,"y":1}],"b":0.1},"é":1}},)"
      R"("preferencesRev":null,"pendingPreferences":{}})");
}

TEST(RemoteCacheRead, RoundTripGivesTheSameRecordAndTheSameBytes) {
  const Stored written = full_record();
  const std::string bytes = remote_cache_json(written);
  const CacheRead read = read_remote_cache_text(bytes);
  EXPECT_EQ(read.stored.config, written.config);
  EXPECT_EQ(read.stored.preferences_rev, written.preferences_rev);
  EXPECT_EQ(read.stored.pending_preferences, written.pending_preferences);
  EXPECT_TRUE(read.lost.empty());
  // No line above compares the strings; they are checked here, since both records must write the
  // same bytes, keys and number forms included.
  EXPECT_EQ(remote_cache_json(read.stored), bytes);
  EXPECT_EQ(read_remote_cache_text(empty_file).stored, Stored{});
}

// A pending change that can be read must reach the service: one bad member
// loses only itself.
TEST(RemoteCacheRead, OneBadMemberLosesOnlyItself) {
  struct Case {
    const char* text;
    std::vector<std::string> lost;
    bool config_kept;  // "config" holds rev "c1"
    bool tail_kept;    // the pending tailMs 700
  };
  // Where tailMs 700 stands beside a bad member, it has to survive. A member given twice is lost
  // even when both values agree, as with rev c1 twice; neither the first nor the last is taken.
  // 4294967296 is 2^32, one past what emptyRetries holds, and costs the whole config. Inside
  // pendingPreferences only the bad field goes, unless the object itself is null, an array or
  // repeated.
  const std::vector<Case> cases{
      {R"({"config":{"rev":"c1"},"strings":{"rev":"s1"},"pendingPreferences":{"tailMs":700}})",
       {"strings"},
       true,
       true},
      {R"({"config":{"announcements":[{"id":"a","message":"m"}]},"pendingPreferences":{"tailMs":700}})",
       {"config"},
       false,
       true},
      {R"({"config":{"rev":"c1"},"config":{"rev":"c2"},"pendingPreferences":{"tailMs":700}})",
       {"config"},
       false,
       true},
      {R"({"config":{"rev":"c1","rev":"c1"},"pendingPreferences":{"tailMs":700}})", {"config"}, false, true},
      {R"({"config":{"speech":{"key":"a","key":"b"}},"pendingPreferences":{"tailMs":700}})", {"config"}, false, true},
      {R"({"config":{"speech":{"emptyRetries":4294967296}},"pendingPreferences":{"tailMs":700}})",
       {"config"},
       false,
       true},
      {R"({"config":{"rev":null},"pendingPreferences":{"tailMs":700}})", {"config"}, false, true},
      {R"({"config":{"links":{"a":1}},"pendingPreferences":{"tailMs":700}})", {"config"}, false, true},
      {R"({"strings":{"rev":"s","messages":{},"rev":"s"},"pendingPreferences":{"tailMs":700}})",
       {"strings"},
       false,
       true},
      {R"({"config":{"rev":"c1"},"strings":{"rev":1,"messages":{}},"pendingPreferences":{"tailMs":700}})",
       {"strings"},
       true,
       true},
      {R"({"config":{"rev":"c1"},"preferencesRev":3,"pendingPreferences":{"tailMs":700}})",
       {"preferencesRev"},
       true,
       true},
      {R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":-1,"aiTone":"casual"}})",
       {"pendingPreferences.tailMs"},
       true,
       false},
      {R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":700,"aiTone":"casual","aiTone":"formal"}})",
       {"pendingPreferences.aiTone"},
       true,
       true},
      {R"({"config":{"rev":"c1"},"pendingPreferences":null})", {"pendingPreferences"}, true, false},
      {R"({"config":{"rev":"c1"},"pendingPreferences":[700]})", {"pendingPreferences"}, true, false},
      {R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":700},"pendingPreferences":{}})",
       {"pendingPreferences"},
       true,
       false},
      // Not one JSON object: nothing in it can be trusted.
      {R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":700}}x)",
       {"the whole file (not JSON)"},
       false,
       false},
      {R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":700}} {})",
       {"the whole file (not JSON)"},
       false,
       false},
      {R"({"config":{"rev":"c1"},"pendingPreferences":{"tailMs":7)", {"the whole file (not JSON)"}, false, false},
      {"\x89PNG\r\n\x1a\n\xff\xfe", {"the whole file (not JSON)"}, false, false},
      {R"([])", {"the whole file (not an object)"}, false, false},
      {"", {"the whole file (not JSON)"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CacheRead read = read_remote_cache_text(c.text);
    EXPECT_EQ(read.lost, c.lost);
    // has_value is tested first, because a lost config leaves the optional empty and reading rev
    // from it would be undefined.
    EXPECT_EQ(read.stored.config.has_value() && read.stored.config->rev == "c1", c.config_kept);
    EXPECT_EQ(read.stored.pending_preferences.tail_ms == 700u, c.tail_kept);
  }
  // The table looks only at tailMs, so this reads the field beside a refused one: -1 is left out
  // and aiTone still arrives.
  const CacheRead others = read_remote_cache_text(R"({"pendingPreferences":{"tailMs":-1,"aiTone":"casual"}})");
  EXPECT_EQ(others.stored.pending_preferences.ai_tone, "casual") << "the other pending fields stay";
}

TEST(RemoteCacheRead, WhatTheStrictReaderStillAccepts) {
  // Strict about types and repeated fields, the reader still lets unknown members pass at the top
  // and in config, takes null strings as absent and allows blanks after the closing brace. The
  // repeated b in links is no error, unlike a repeated rev, because its keys are data: /2 replaces
  // /1. The link faq stays here, though the reply reader drops a link without a leading slash.
  const CacheRead read = read_remote_cache_text(
      "{\"extra\":{\"deep\":[1,{\"x\":null}]},"
      "\"config\":{\"rev\":\"c1\",\"unknown\":1,\"links\":{\"a\":\"faq\",\"b\":\"/1\",\"b\":\"/2\"}},"
      "\"strings\":null,\"preferencesRev\":\"p\",\"pendingPreferences\":{\"aiTone\":\"casual\"}} \n\t\r");
  EXPECT_TRUE(read.lost.empty());
  const Stored& s = read.stored;
  ASSERT_TRUE(s.config);
  EXPECT_EQ(s.config->rev, "c1");
  EXPECT_EQ(s.config->links, (std::map<std::string, std::string>{{"a", "faq"}, {"b", "/2"}}))
      << "links are a map (last wins) and are not checked again";
  EXPECT_FALSE(s.strings);
  EXPECT_EQ(s.preferences_rev, "p");
  EXPECT_EQ(s.pending_preferences.ai_tone, "casual");

  // Keys inside messages are data as well, so the second a wins with 2, and the unknown x beside
  // them costs nothing.
  const CacheRead messages = read_remote_cache_text(R"({"strings":{"rev":"s","messages":{"a":1,"a":2},"x":0}})");
  ASSERT_TRUE(messages.stored.strings);
  EXPECT_EQ(messages.stored.strings->messages, json::Json::parse(R"({"a":2})"));
}

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened reads as
// empty text, so a missing copy fails the comparison with the non-empty case texts.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that cannot be read whole is kept beside as remote.json.invalid
// (never over an earlier copy) with a WARN, and outlives the next save.
TEST(RemoteCacheRead, AFileNotReadWholeIsKeptAsideWithAWarning) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> tail_ms;  // what the pending change reads as
  };
  const std::string good = remote_cache_json(full_record());
  // Only the first row is a JSON object within the size limit, so it reads 800 and the others read
  // nothing. The binary text starts with a zero byte, so its length 5 is given or the string would
  // end up empty. The last row is valid JSON, since trailing blanks are allowed; it fails by
  // length alone, exceeding the limit by good.size() bytes.
  const std::vector<Case> cases{
      {"one malformed member", R"({"config":{"rev":5},"pendingPreferences":{"tailMs":800}})", 800},
      {"truncated", good.substr(0, good.size() / 2), std::nullopt},
      {"binary", std::string("\0\x01\xff\xfe{", 5), std::nullopt},
      {"past the size limit", good + std::string(max_remote_cache_size, ' '), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = test::make_temp_dir();
    const auto path = dir / "remote.json";
    std::ofstream(path, std::ios::binary) << c.text;
    std::ostringstream out;
    // The sink keeps a reference to out, so the log has to be installed again without it before
    // this pass of the loop ends and out is destroyed.
    log::install(log::Settings{log::choose_filter("taviren_voice_lib=info"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    const Stored read = read_remote_cache(path);
    EXPECT_EQ(read.pending_preferences.tail_ms, c.tail_ms);
    EXPECT_THAT(out.str(), HasSubstr("WARN"));
    EXPECT_THAT(out.str(), HasSubstr("a copy is kept as remote.json.invalid"));
    EXPECT_THAT(out.str(), Not(HasSubstr("\"rev\":5"))) << "values are not logged";

    // The next save replaces the file; the copy keeps what it held.
    RemoteState state(path, read);
    state.update_stored([](Stored& s) { s.preferences_rev = "9"; });
    EXPECT_EQ(read_remote_cache(path).preferences_rev, "9");
    EXPECT_EQ(file_text(dir / "remote.json.invalid"), c.text);

    // A second broken file meets the copy already there. The text searched for below can come only
    // from this read, as the directory started without a copy.
    std::ofstream(path, std::ios::binary) << "{";
    (void)read_remote_cache(path);
    log::install(log::Settings{log::Filter(), false});
    EXPECT_THAT(out.str(), HasSubstr("an earlier remote.json.invalid is kept"));
    EXPECT_EQ(file_text(dir / "remote.json.invalid"), c.text);
    std::filesystem::remove_all(dir);
  }
}

TEST(RemoteCacheRead, AMissingFileIsTheDefaultWithoutAWord) {
  const auto dir = test::make_temp_dir();
  std::ostringstream out;
  log::install(log::Settings{log::choose_filter("taviren_voice_lib=info"), false},
               std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  EXPECT_EQ(read_remote_cache(dir / "remote.json"), Stored{});
  log::install(log::Settings{log::Filter(), false});
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "remote.json.invalid"));
  // Given the directory itself as the path, the reader also returns the default record. The log no
  // longer goes to out, so only the result is checked.
  EXPECT_EQ(read_remote_cache(dir), Stored{}) << "a directory";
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
  // The save fails inside this call, yet the call returns normally: the failure shows in the log
  // alone, and the change stays in memory for the checks below.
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
  // Each entry is 5 bytes in the reply, 1e15 and a comma, which makes 3 MB for 600,000. Written
  // back, the number is spelled out and takes 19 bytes with its comma, which makes 11.4 MB.
  for (int i = 0; i < 600'000; ++i) numbers.push_back(json::Json::parse("1e15"));
  store_remote_strings(state, StringsCache{"huge", json::Json{{"n", numbers}}});
  // The overrides are global to the process, so they are cleared before later tests look up a
  // text.
  ui_text::set_string_overrides(std::nullopt);
  // If the whole record fitted the limit, nothing would need to be left out and the checks below
  // would prove nothing.
  ASSERT_GT(remote_cache_json(state.stored()).size(), max_remote_cache_size);

  const Stored read = read_remote_cache(dir / "remote.json");
  EXPECT_EQ(read.preferences_rev, "p7");
  EXPECT_EQ(read.pending_preferences, record.pending_preferences);
  EXPECT_EQ(read.config, record.config);
  EXPECT_EQ(read.strings, std::nullopt);
  // Memory and file now differ: the running program keeps the large strings, while a start from
  // this file has none, and revs_work then asks for them when the service reports a strings
  // revision.
  EXPECT_EQ(state.strings()->rev, "huge");
  std::filesystem::remove_all(dir);
}

TEST(RemoteState, NewStringsBecomeTheNativeOverridesAndAreSaved) {
  const auto dir = test::make_temp_dir();
  RemoteState state(dir / "remote.json", Stored{});
  // A nested message is looked up by its path with dots, so quit inside tray answers to tray.quit.
  store_remote_strings(state, StringsCache{"s2", json::Json::parse(R"({"tray":{"quit":"Гарах!"}})")});
  EXPECT_EQ(ui_text::ui_text("tray.quit"), "Гарах!");
  EXPECT_EQ(read_remote_cache(dir / "remote.json").strings, state.strings());
  ui_text::set_string_overrides(std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::remote
