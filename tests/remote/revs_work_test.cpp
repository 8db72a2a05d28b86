// What a report of the service's revisions makes the remote task do, and the
// rules by which the service's preferences reach the settings.
#include "remote/sync.hpp"
#include "json/write.hpp"
#include "remote/remote_task.hpp"

#include <gtest/gtest.h>

namespace tv::remote {
namespace {

using Mode = PreferencesSyncMode;

Stored stored_with(std::optional<std::string> config_rev, std::optional<std::string> strings_rev,
                   std::optional<std::string> preferences_rev, bool pending) {
  // An argument given as nullopt leaves its member absent, which is not the same as an empty
  // revision. One changed field is enough to make the record count as pending.
  Stored s;
  if (config_rev) s.config = RemoteConfig{.rev = *config_rev};
  if (strings_rev) s.strings = StringsCache{*strings_rev, json::Json::object()};
  s.preferences_rev = std::move(preferences_rev);
  if (pending) s.pending_preferences.ai_tone = "casual";
  return s;
}

TEST(RevsWork, ChoiceByRevisionsAndStoredRecord) {
  struct Case {
    const char* name;
    // In the order config, strings, preferences. An empty text asks for no fetch, even when
    // nothing is stored for it.
    api::ClientRevs revs;
    Stored stored;
    RevsWork expected;
  };
  // For the preferences the order of the choice matters: pending changes come first, then 0 sends
  // all, and only then are the revisions compared. With 0 reported and 0 stored they are equal, so
  // comparing first would do nothing. Revisions are compared for equality, not for newer or older:
  // A differs from a, and so does a with a blank after it.
  const Case cases[] = {
      {"three empty texts do nothing", {"", "", ""}, stored_with("1", "1", "1", false), {}},
      {"equal revisions, nothing pending", {"1", "2", "3"}, stored_with("1", "2", "3", false), {}},
      {"no cached config fetches it",
       {"1", "", ""},
       stored_with(std::nullopt, "1", "1", false),
       {true, false, Mode::Nothing}},
      {"another config revision",
       {"2", "1", ""},
       stored_with("1", "1", std::nullopt, false),
       {true, false, Mode::Nothing}},
      {"no cached strings",
       {"", "1", ""},
       stored_with("1", std::nullopt, std::nullopt, false),
       {false, true, Mode::Nothing}},
      {"another strings revision",
       {"1", "2", ""},
       stored_with("1", "1", std::nullopt, false),
       {false, true, Mode::Nothing}},
      {"pending wins over 0",
       {"", "", "0"},
       stored_with(std::nullopt, std::nullopt, "0", true),
       {false, false, Mode::SendPending}},
      {"pending with empty revision",
       {"", "", ""},
       stored_with(std::nullopt, std::nullopt, std::nullopt, true),
       {false, false, Mode::SendPending}},
      {"0 sends all even when stored is 0",
       {"", "", "0"},
       stored_with(std::nullopt, std::nullopt, "0", false),
       {false, false, Mode::SendAll}},
      {"another preferences revision",
       {"", "", "5"},
       stored_with(std::nullopt, std::nullopt, "4", false),
       {false, false, Mode::Fetch}},
      {"no stored preferences revision",
       {"", "", "5"},
       stored_with(std::nullopt, std::nullopt, std::nullopt, false),
       {false, false, Mode::Fetch}},
      {"byte for byte", {"A", "a ", "x"}, stored_with("a", "a", "X", false), {true, true, Mode::Fetch}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(revs_work(c.revs, c.stored), c.expected) << c.name;
  }
}

// The rules are the reader's: what settings_with_synced applies of a reply
// is what its reader took.
TEST(SyncedSettings, EachFieldByItsRule) {
  using settings::Settings;
  struct Case {
    const char* name;
    // Kept as JSON so that each row passes through the reply reader, where the limits are applied;
    // a Preferences built by hand would skip them.
    json::Json synced;  // the reply's preferences
    std::function<void(Settings&)> expect;
  };
  const auto unchanged = [](Settings&) {};
  // Refused values leave the old setting in place, while a tailMs of 5000 is lowered to 2000. The
  // pair of 40 and 41 letters marks the longest operation name taken. A language with a leading
  // blank is refused, not trimmed to make it fit.
  const Case cases[] = {
      {"nothing present", json::Json::object(), unchanged},
      {"tailMs capped", {{"tailMs", 5000}}, [](Settings& s) { s.tail_ms = 2000; }},
      {"tailMs 0", {{"tailMs", 0}}, [](Settings& s) { s.tail_ms = 0; }},
      {"unknown tone", {{"aiTone", "neutral"}}, unchanged},
      {"casual tone", {{"aiTone", "casual"}}, [](Settings& s) { s.ai_tone = "casual"; }},
      {"operation name", {{"lastAiOperation", "clean-up"}}, [](Settings& s) { s.last_ai_operation = "clean-up"; }},
      {"operation with capital and underscore", {{"lastAiOperation", "Clean_up"}}, unchanged},
      {"empty operation", {{"lastAiOperation", ""}}, unchanged},
      {"41-letter operation", {{"lastAiOperation", std::string(41, 'a')}}, unchanged},
      {"40-letter operation",
       {{"lastAiOperation", std::string(40, 'a')}},
       [](Settings& s) { s.last_ai_operation = std::string(40, 'a'); }},
      {"valid language", {{"language", "en-US"}}, [](Settings& s) { s.language = "en-US"; }},
      {"language with a blank", {{"language", " en-US"}}, unchanged},
      {"not a language tag", {{"language", "english"}}, unchanged},
      {"flags and activation",
       {{"activation", "toggle"}, {"capitalizeFirst", false}, {"trailingPeriod", true}, {"productAnalytics", false}},
       [](Settings& s) {
         s.activation = settings::Activation::Toggle;
         s.capitalize_first = false;
         s.trailing_period = true;
         s.product_analytics = false;
       }},
  };
  Settings before;
  // Set beforehand so that a refused operation shows the old one kept; with none set, keeping and
  // clearing would look the same.
  before.last_ai_operation = "translate";
  for (const auto& c : cases) {
    // Starting from a copy of before, a row states only what changes, and the comparison of whole
    // settings shows that nothing else moved.
    Settings expected = before;
    c.expect(expected);
    auto reply = read_preferences_reply(json::write(json::Json{{"preferences", c.synced}, {"rev", "1"}}));
    // Even in the rows with refused values the reply itself must read, since such a member is
    // skipped alone.
    ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error();
    EXPECT_EQ(settings_with_synced(before, reply->preferences), expected) << c.name;
  }
}

}  // namespace
}  // namespace tv::remote
