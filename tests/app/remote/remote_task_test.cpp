// The remote task against the dev service: configuration and strings at
// start and on new revisions, the preferences exchange and what it leaves in
// "remote.json", the settings and the pages' events.
#include "remote_harness.hpp"

#include "commands/settings/settings_commands.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "remote/fetch.hpp"
#include "runtime/time.hpp"
#include "ui_text/ui_text.hpp"
#include "util/base64url.hpp"

#include <gmock/gmock.h>
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <sstream>
#include <thread>

namespace tv::remote {
namespace {

using namespace std::chrono_literals;
using test::RemoteHarness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Stored under revision "c2", which the tests below look for. Its "speech" key is the part that
// has to stay away from the pages, while "speechLanguages" is harmless and only looks similar.
const nlohmann::json service_config = {
    {"rev", "c2"},
    {"speech", {{"endpoint", "https://speech.example/v1/recognize"}, {"key", "service-key"}}},
    {"speechLanguages", {{{"code", "mn-MN"}, {"name", "Монгол"}}}},
    {"links", {{"help", "/faq"}}},
    {"announcements", nlohmann::json::array()},
    {"minApiVersion", "0.1.0"}};

class RemoteTask : public ::testing::Test {
 protected:
  // The string overrides are set through a free function and outlive the harness, so a test that
  // loads "Гар" for "tray.quit" would otherwise change the texts seen by the tests after it.
  ~RemoteTask() override { ui_text::set_string_overrides(std::nullopt); }
  RemoteHarness h;
};

// Nobody is signed in here, so the configuration request has to work without a token and
// identifies itself by the installation id alone.
TEST_F(RemoteTask, StartupWithoutCachedStringsFetchesBothSavesAndAnnounces) {
  h.service.control("PUT", "/remote/config", service_config);
  h.service.control("PUT", "/remote/strings", {{"rev", "s1"}, {"messages", {{"tray", {{"quit", "Гар"}}}}}});
  h.handle({signal::Startup{}});

  auto config = h.service.requests("GET", "/v1/app/config");
  ASSERT_EQ(config.size(), 1u);
  // Platform and version are the ones the harness puts in task_parts().
  EXPECT_EQ(config[0].raw_query, "platform=linux&version=0.3.1");
  EXPECT_FALSE(config[0].has_header("authorization"));
  EXPECT_EQ(config[0].header("x-installation-id"), "install-1");
  EXPECT_EQ(h.service.requests("GET", "/v1/app/strings").at(0).raw_query, "locale=mn");

  EXPECT_EQ(remote_config_snapshot(*h.state).rev, "c2");
  EXPECT_EQ(ui_text::ui_text("tray.quit"), "Гар");
  // The order counts: the payload checks below take sent()[0] as the configuration and sent()[1]
  // as the strings.
  EXPECT_THAT(h.event_names(), ElementsAre("remote://config", "remote://strings"));
  // Configuration and strings both changed, yet the host's refresh callback ran once for the whole
  // start.
  EXPECT_EQ(h.menu_refreshes, 1);

  // The pages never see the recogniser's key; the cache file keeps it.
  const std::string page = json::write(h.events->sent()[0].payload);
  // The closing quote in the pattern keeps it from matching "speechLanguages", which the pages may
  // receive.
  EXPECT_THAT(page, Not(HasSubstr(R"("speech":)")));
  EXPECT_THAT(page, Not(HasSubstr("service-key")));
  EXPECT_THAT(h.file(), HasSubstr(R"("key":"service-key")"));
  // The pages get the bare messages; the revision "s1" stays in the stored state.
  EXPECT_EQ(h.events->sent()[1].payload, json::Json::parse(R"({"tray":{"quit":"Гар"}})"));

  // Reading the state back shows that both replies reached "remote.json" and not just memory.
  h.reload();
  EXPECT_EQ(remote_config_snapshot(*h.state).speech.key, "service-key");
  EXPECT_EQ(remote_strings_snapshot(*h.state)->rev, "s1");
}

TEST_F(RemoteTask, StartupWithCachedStringsFetchesOnlyTheConfiguration) {
  // The cached messages are empty on purpose: having a cache at all is what spares the fetch at
  // start, whatever it holds.
  h.state->update_stored([](Stored& s) { s.strings = StringsCache{"s0", json::Json::object()}; });
  h.handle({signal::Startup{}});
  EXPECT_EQ(h.service.requests("GET", "/v1/app/config").size(), 1u);
  EXPECT_THAT(h.service.requests("GET", "/v1/app/strings"), IsEmpty());
}

TEST_F(RemoteTask, AChangedConfigIsEmittedOnceAnEqualOneChangesNothing) {
  h.service.control("PUT", "/remote/config", service_config);
  // The members of the revisions are configuration, strings and preferences, in that order. This
  // run stores "c2" and emits the one event expected below.
  h.handle({signal::Revs{{"c2", "", ""}}});
  const std::string saved = h.file();
  // "c3" differs from the stored "c2", so the task asks again, but the reply equals what it has.
  // The second request is therefore counted while the event list and the file stay the same.
  h.handle({signal::Revs{{"c3", "", ""}}});  // the service still serves c2
  EXPECT_EQ(h.service.requests("GET", "/v1/app/config").size(), 2u);
  EXPECT_THAT(h.event_names(), ElementsAre("remote://config"));
  EXPECT_EQ(h.file(), saved);
}

TEST_F(RemoteTask, StringsAreStoredAndAnnouncedEvenWhenUnchanged) {
  // The service's strings are at revision "1", so "2" and "3" both differ from what is stored and
  // each causes a fetch. The second reply is identical to the first and is announced all the same,
  // unlike an equal configuration.
  h.handle({signal::Revs{{"", "2", ""}}, signal::Revs{{"", "3", ""}}});
  EXPECT_THAT(h.event_names(), ElementsAre("remote://strings", "remote://strings"));
  // What is recorded is the revision inside the reply, not the one the signal reported.
  EXPECT_EQ(remote_strings_snapshot(*h.state)->rev, "1");
}

TEST_F(RemoteTask, FailedOrRefusedRepliesChangeNothing) {
  h.service.control("PUT", "/remote/config", service_config);
  h.handle({signal::Startup{}});
  // Taken after a good start, so the file already holds a configuration and strings that a bad
  // reply could damage.
  const std::string saved = h.file();
  h.events->clear();

  h.service.script({{"path", "/v1/app/config"}, {"status", 503}});
  h.service.script({{"path", "/v1/app/strings"}, {"status", 503}});
  h.handle({signal::Revs{{"c9", "s9", ""}}});
  // Three replies that arrive with success but do not read as strings: a revision that is a
  // number, messages that are an array, and no messages at all. Each must leave the stored strings
  // alone.
  for (const char* strings : {R"({"rev":5,"messages":{}})", R"({"rev":"5","messages":[]})", R"({"rev":"5"})"}) {
    h.service.script({{"path", "/v1/app/strings"}, {"json", nlohmann::json::parse(strings)}});
    h.handle({signal::Revs{{"", "s9", ""}}});
  }
  EXPECT_THAT(h.event_names(), IsEmpty());
  EXPECT_EQ(h.file(), saved);

  // A configuration reply that is not an object is the default configuration.
  h.service.script({{"path", "/v1/app/config"}, {"json", nlohmann::json::array()}});
  // Unlike malformed strings, this reply replaces what was stored: "c2" gives way to the defaults,
  // and because that is a change it is emitted.
  h.handle({signal::Revs{{"c9", "", ""}}});
  EXPECT_EQ(remote_config_snapshot(*h.state), RemoteConfig{});
  EXPECT_THAT(h.event_names(), ElementsAre("remote://config"));
}

TEST_F(RemoteTask, AChangeMadeSignedOutWaitsAcrossARestartAndIsSentAfterSignIn) {
  // With no session nothing can be sent, so the change is kept as pending in "remote.json", which
  // is what lets it outlast the restart below.
  h.handle({signal::Preferences{{.ai_tone = "casual"}}});
  EXPECT_THAT(h.service.requests("PATCH", "/v1/users/me/preferences"), IsEmpty());
  EXPECT_THAT(h.file(), HasSubstr(R"("pendingPreferences":{"aiTone":"casual"})"));

  h.reload();
  h.sign_in();
  const auto revs = *std::get<auth::SignedIn>(h.manager->auth_snapshot()).account.revs;
  // The account's revisions are the trigger: on this signal the task finds the pending change and
  // sends it with a PATCH.
  h.handle({signal::Revs{revs}});

  auto sent = h.service.requests("PATCH", "/v1/users/me/preferences");
  ASSERT_EQ(sent.size(), 1u);
  // Only the changed member is sent, not the whole set of preferences.
  EXPECT_EQ(sent[0].body, R"({"aiTone":"casual"})");
  EXPECT_THAT(sent[0].header("authorization"), HasSubstr("Bearer "));
  const Stored stored = stored_snapshot(*h.state);
  EXPECT_TRUE(stored.pending_preferences.empty());
  // The revision comes from the reply to the PATCH; the account itself was at "1" when it signed
  // in.
  EXPECT_EQ(stored.preferences_rev, "2");
  EXPECT_EQ(h.local->settings.get().ai_tone, "casual");
  EXPECT_EQ(h.saved_settings().ai_tone, "casual");
  EXPECT_THAT(h.event_names(), ::testing::Contains("settings://changed"));
  // The running session was handed the new settings exactly once.
  ASSERT_EQ(h.configured.size(), 1u);
}

TEST_F(RemoteTask, RefusedPendingChangesAreDroppedUnauthorisedOnesKept) {
  h.sign_in();
  // A 401 says something about the session and not about the change, so the change stays pending
  // for a later attempt.
  h.service.script({{"method", "PATCH"}, {"path", "/v1/users/me/preferences"}, {"status", 401}});
  h.handle({signal::Preferences{{.tail_ms = 900}}});
  EXPECT_EQ(stored_snapshot(*h.state).pending_preferences.tail_ms, 900u);

  // A 400 means the service will not take the change itself. Keeping it would have it refused
  // again on each exchange, so it is dropped.
  h.service.script({{"method", "PATCH"}, {"path", "/v1/users/me/preferences"}, {"status", 400}});
  h.handle({signal::Preferences{{.tail_ms = 1000}}});
  EXPECT_EQ(h.service.requests("PATCH", "/v1/users/me/preferences").back().body, R"({"tailMs":1000})")
      << "the later value replaced the pending one";
  const Stored stored = stored_snapshot(*h.state);
  EXPECT_TRUE(stored.pending_preferences.empty());
  // A refused exchange yields no revision to record.
  EXPECT_EQ(stored.preferences_rev, std::nullopt);
  // The signal only queues a value for the service: neither 900 nor 1000 was written to the
  // settings, and dropping the change does not touch them either.
  EXPECT_EQ(h.local->settings.get().tail_ms, 600u);
  EXPECT_THAT(h.file(), HasSubstr(R"("pendingPreferences":{})"));
}

TEST_F(RemoteTask, FetchAndSendAllApplyTheServicesPreferences) {
  h.sign_in();
  h.service.control("PUT", "/remote/preferences",
                    {{"preferences", {{"tailMs", 5000}, {"aiTone", "neutral"}, {"language", "en-US"}}},
                     {"rev", "7"}});
  h.handle({signal::Revs{{"", "", "7"}}});
  EXPECT_EQ(h.service.requests("GET", "/v1/users/me/preferences").size(), 1u);
  settings::Settings s = h.local->settings.get();
  // The service's values pass through the limits of the settings: 5000 is cut to 2000 and
  // "neutral" ends up as "formal", while "en-US" is taken as it is.
  EXPECT_EQ(s.tail_ms, 2000u);
  EXPECT_EQ(s.ai_tone, "formal");
  EXPECT_EQ(s.language, "en-US");
  EXPECT_EQ(h.saved_settings(), s);
  EXPECT_EQ(stored_snapshot(*h.state).preferences_rev, "7");

  // Equal preferences: no save, no event, the revision still recorded.
  h.events->clear();
  // A reported revision of "0" makes the task send all its preferences instead of fetching, even
  // though "7" is stored.
  h.handle({signal::Revs{{"", "", "0"}}});
  auto sent = h.service.requests("PATCH", "/v1/users/me/preferences");
  ASSERT_EQ(sent.size(), 1u);
  // The value sent is the local one after the cut, 2000, not the 5000 that the service first gave.
  EXPECT_EQ(sent[0].json()["tailMs"], 2000);
  EXPECT_THAT(h.event_names(), IsEmpty());
  EXPECT_EQ(stored_snapshot(*h.state).preferences_rev, "8");
}

// Only a 400 to pending changes drops something; every other failure waits
// for the next signal, logged, and so does an exchange with nothing to send.
TEST_F(RemoteTask, FailedExchangesAreLoggedAndChangeNothing) {
  h.sign_in();
  // With "4" stored, the cases choose the path by what the account reports: "5" leads to a fetch,
  // "0" to sending everything, and "4" to no exchange.
  h.state->update_stored([](Stored& s) { s.preferences_rev = "4"; });
  const std::string saved = h.file();
  const settings::Settings before = h.local->settings.get();
  struct Case {
    const char* name;
    api::ClientRevs revs;  // what the account reports
    const char* method;
    int status;        // of the scripted reply; 0: none scripted
    std::size_t sent;  // a 401 is sent again after a refresh
    bool logged;
  };
  const Case cases[] = {
      {"400 to a fetch", {"", "", "5"}, "GET", 400, 1, true},
      {"400 to sending all", {"", "", "0"}, "PATCH", 400, 1, true},
      {"401 to a fetch", {"", "", "5"}, "GET", 401, 2, true},
      {"401 to sending all", {"", "", "0"}, "PATCH", 401, 2, true},
      {"503 to a fetch", {"", "", "5"}, "GET", 503, 1, true},
      {"nothing pending", {"", "", "4"}, "PATCH", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are counted per case, so those of the sign-in and of earlier cases have to go
    // first.
    h.service.clear_requests();
    if (c.status != 0) {
      h.service.script({{"method", c.method}, {"path", "/v1/users/me/preferences"}, {"status", c.status}});
    }
    std::ostringstream out;
    log::install(log::Settings{log::choose_filter("taviren_voice_lib=debug"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    // The empty preferences signal follows each exchange and has nothing to send. In "400 to
    // sending all" the count therefore stays at one PATCH.
    h.handle({signal::Revs{c.revs}, signal::Preferences{}});
    // The sink refers to `out`, which ends with this pass of the loop, so the log has to be moved
    // off it first.
    log::install(log::Settings{log::Filter(), false});
    // A scripted reply stays in force until it is removed, and would otherwise answer the next
    // case as well.
    h.service.unscript(c.method, "/v1/users/me/preferences");

    EXPECT_EQ(h.service.requests(c.method, "/v1/users/me/preferences").size(), c.sent);
    EXPECT_EQ(out.str().find("DEBUG taviren_voice_lib::remote: preferences sync postponed err=") !=
                  std::string::npos,
              c.logged)
        << out.str();
    EXPECT_EQ(h.file(), saved);
    EXPECT_EQ(h.local->settings.get(), before);
    EXPECT_THAT(h.event_names(), IsEmpty());
  }
}

// A 401 to the exchange most often means only that the token died early:
// the tokens are refreshed and the exchange is sent again with the new one.
TEST_F(RemoteTask, AnExchangeRefusedWithA401IsSentAgainAfterARefresh) {
  struct Case {
    const char* name;
    nlohmann::json refresh;  // scripted reply of "/v1/auth/refresh"; null: the service's own
    std::size_t sent;
    bool applied;
  };
  const Case cases[] = {
      {"refreshed", nullptr, 2, true},
      {"refresh refused: signed out", {{"status", 401}}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own tenant, since the second one ends signed out.
    RemoteHarness r;
    r.sign_in();
    r.service.control("PUT", "/remote/preferences", {{"preferences", {{"aiTone", "casual"}}}, {"rev", "7"}});
    // Only the first GET is refused; the repeat after the refresh gets the service's own reply
    // with revision "7".
    r.service.script_once({{"method", "GET"}, {"path", "/v1/users/me/preferences"}, {"status", 401}});
    if (!c.refresh.is_null()) {
      auto refresh = c.refresh;
      refresh["path"] = "/v1/auth/refresh";
      r.service.script(refresh);
    }
    // sign_in() refreshes the tokens itself, so without this the count of refresh requests below
    // would be two.
    r.service.clear_requests();
    r.handle({signal::Revs{{"", "", "7"}}});

    auto sent = r.service.requests("GET", "/v1/users/me/preferences");
    ASSERT_EQ(sent.size(), c.sent);
    if (sent.size() == 2) {
      // The repeat must carry the new token; sending the refused one again would prove nothing.
      EXPECT_NE(sent[0].header("authorization"), sent[1].header("authorization"));
    }
    // One refresh in both cases: a refused refresh is not tried again, it ends the session.
    EXPECT_EQ(r.service.requests("POST", "/v1/auth/refresh").size(), 1u);
    EXPECT_EQ(r.local->settings.get().ai_tone == "casual", c.applied);
    EXPECT_EQ(stored_snapshot(*r.state).preferences_rev,
              c.applied ? std::optional<std::string>("7") : std::nullopt);
    EXPECT_EQ(std::holds_alternative<auth::SignedOut>(r.manager->auth_snapshot()), !c.applied);
  }
}

// A preference the service sends that this build cannot take (a newer
// service's activation mode, text that is not UTF-8) is left out with a WARN
// naming it, never its value: the members beside it apply and the revision
// is recorded, so the same revision is not fetched again.
TEST_F(RemoteTask, AServicePreferenceThatDoesNotReadCostsOnlyItself) {
  struct Case {
    const char* name;
    std::string member;  // beside "productAnalytics":false,"aiTone":"casual"
    const char* field;
    std::string value;  // never in the log
  };
  // The second member is an ordinary literal because a raw one would keep \xFF as four characters.
  // The byte 0xFF cannot occur in UTF-8.
  const Case cases[] = {
      {"activation of a newer service", R"("activation":"doubleTap")", "activation", "doubleTap"},
      {"text that is not UTF-8", "\"language\":\"en-\xFF\"", "language", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteHarness r;
    r.sign_in();
    // Put together as text, since a JSON library would refuse to write the invalid byte; base64
    // then carries it unchanged through the script.
    const std::string body = R"({"preferences":{"productAnalytics":false,)" + c.member +
                             R"(,"aiTone":"casual"},"rev":"7"})";
    r.service.script(
        {{"method", "GET"}, {"path", "/v1/users/me/preferences"}, {"bodyBase64", util::base64url_encode(body)}});
    std::ostringstream out;
    log::install(log::Settings{log::choose_filter("taviren_voice_lib=debug"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    // The same revision is reported twice. The first signal records "7" despite the unreadable
    // member, so the second finds nothing new, which gives one GET and one event.
    r.handle({signal::Revs{{"", "", "7"}}, signal::Revs{{"", "", "7"}}});
    log::install(log::Settings{log::Filter(), false});

    EXPECT_EQ(r.service.requests("GET", "/v1/users/me/preferences").size(), 1u);
    // Starts from the defaults and changes only the two readable members, so the comparison also
    // shows that the unreadable one kept its default.
    settings::Settings expected;
    expected.product_analytics = false;
    expected.ai_tone = "casual";
    EXPECT_EQ(r.local->settings.get(), expected);
    EXPECT_EQ(r.saved_settings(), expected);
    EXPECT_THAT(r.event_names(), ElementsAre("settings://changed"));
    EXPECT_EQ(stored_snapshot(*r.state).preferences_rev, "7");
    EXPECT_THAT(out.str(), HasSubstr("WARN taviren_voice_lib::remote: a preference from the service could not be "
                                     "read and is left out field=" +
                                     std::string(c.field) + " err="));
    EXPECT_THAT(out.str(), Not(HasSubstr("preferences sync postponed")));
    EXPECT_THAT(out.str(), Not(HasSubstr(c.value)));
  }
}

TEST_F(RemoteTask, SignedOutClearsOnlyTheRevisionAndThePendingChanges) {
  h.service.control("PUT", "/remote/config", service_config);
  h.handle({signal::Startup{}, signal::Preferences{{.trailing_period = true}}});
  // Set by hand because no exchange took place: the preference change above was made signed out
  // and only became pending.
  h.state->update_stored([](Stored& s) { s.preferences_rev = "4"; });
  h.handle({signal::SignedOut{}});
  // The checks run on what the file holds, so clearing the values in memory alone would not pass.
  h.reload();
  const Stored stored = stored_snapshot(*h.state);
  EXPECT_EQ(stored.config->rev, "c2");
  EXPECT_EQ(stored.strings->rev, "1");
  EXPECT_EQ(stored.preferences_rev, std::nullopt);
  EXPECT_TRUE(stored.pending_preferences.empty());
}

// A setting the user saves while the service's preferences are applied is
// neither lost nor written back over the synced ones.
TEST_F(RemoteTask, SyncedPreferencesAndAConcurrentSettingsUpdateBothSurvive) {
  std::promise<void> held;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  // The database is held, so the user's save stays in progress.
  auto blocker = std::async(std::launch::async, [&] {
    h.run(h.local->db.call([&](SQLite::Database&) -> std::expected<void, db::DbError> {
      held.set_value();
      release_future.wait();
      return {};
    }));
  });
  // Without this wait the user's save could reach the database before the blocker and finish at
  // once, leaving nothing concurrent to test.
  held.get_future().wait();

  // A full copy from before the sync, with the old tone in it. Writing it back whole after the
  // sync would undo "casual", and applying the sync to an older copy would undo the injection
  // method.
  settings::Settings requested = h.local->settings.get();
  requested.inject_method = settings::InjectMethod::Type;
  auto update = std::async(std::launch::async, [&] {
    return h.run(commands::settings_update(
        *h.local, requested, [](const settings::Settings&) {}, [](const Preferences&) {}));
  });
  std::this_thread::sleep_for(50ms);  // the update is now saving
  auto settings_parts = h.settings_parts();
  auto apply = std::async(std::launch::async, [&] {
    h.run(app::remote::apply_synced_preferences(*h.local, Preferences{.ai_tone = "casual"}, settings_parts));
  });
  std::this_thread::sleep_for(50ms);
  // Both operations are under way by now; releasing the database lets them finish in whatever
  // order they settle on.
  release.set_value();
  blocker.get();
  ASSERT_TRUE(update.get());
  apply.get();

  // Memory and "voice.db" are both checked, as an overwrite could hit one and spare the other.
  for (const settings::Settings& s : {h.local->settings.get(), h.saved_settings()}) {
    EXPECT_EQ(s.inject_method, settings::InjectMethod::Type);
    EXPECT_EQ(s.ai_tone, "casual");
  }
}

TEST_F(RemoteTask, ASessionRestoredByTheFirstRefreshReachesTheTaskAsRevs) {
  // As set-up does: the watch's receiver is made before the refresh runs.
  auto auth = h.manager->subscribe();
  // The session changes before the watch is started, so the watch has to report a change that is
  // already waiting in its receiver.
  h.sign_in();
  auto [sender, receiver] = runtime::unbounded_channel<RemoteSignal>();
  spawn_remote_auth_watch(h.runtime.executor(), std::move(auth), RemoteSignals{std::move(sender)});
  // The limit turns a signal that does not come into a failure instead of a hang. The result has
  // two layers to check: the time limit, then whether the channel delivered a value.
  auto received = h.run(runtime::with_timeout(5s, receiver.recv()));
  ASSERT_TRUE(received && *received);
  ASSERT_TRUE(std::holds_alternative<signal::Revs>(**received));
  EXPECT_EQ(std::get<signal::Revs>(**received).revs, (api::ClientRevs{"1", "1", "1"}));
}

}  // namespace
}  // namespace tv::remote
