/*
 * Sends page commands through the command router and compares the replies and side effects. The
 * fixture builds the parts, makes the router from a copy of them and records in one SystemFake
 * what the platform would have done. A call goes straight to the router with a payload already
 * read, or through the application with the payload as text. Both ways wait on a future, since
 * some commands answer from a task on the runtime. A reply holds JSON on success and a plain
 * string on failure.
 */
#include "app/dispatch.hpp"
#include "remote/state.hpp"

#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "desktop/app_emitter.hpp"
#include "desktop/args.hpp"
#include "support/fake_backend.hpp"
#include "keyboard/shortcuts.hpp"
#include "settings/settings.hpp"
#include "speech/direct/config.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "app/dictation/session_config.hpp"
#include "state/local.hpp"
#include "sync/sync_state.hpp"
#include "usage/usage_log.hpp"
#include "updater/update_manager.hpp"
#include "support/log_capture.hpp"
#include "support/memory_token_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

namespace tv {
namespace {

using desktop::Reply;

// Shared between the tests and the callbacks of the fixture: a test sets the failures before a
// call and reads the recorded lists and counts after it. With open_error set the opener returns
// early, so failed_exit has an effect only when open_error is empty.
struct SystemFake {
  std::vector<session::SessionConfig> configs;
  int patches = 0;
  std::vector<std::string> opened;
  std::optional<std::string> open_error;   // the opener cannot start
  std::optional<std::string> failed_exit;  // the opener started, then failed
  std::vector<std::string> clipboard;
  int trust_requests = 0;
  std::vector<commands::system::SettingsPane> panes;
  // A default std::expected<void, ...> holds success, so the panes open until a test assigns an
  // error.
  std::expected<void, std::string> pane_result;
};

// The dispatcher over real parts: the local store on a real SQLite file, the
// shortcuts without a keyboard tap, an account that is signed out, an update
// manager without a key (no check reaches the network); the platform's are
// fakes.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files. A parameterised test's name contains a slash, as in RejectsBeforeTheHandlerRuns/0,
    // which puts its directory one level deeper.
    dir_ = std::filesystem::temp_directory_path() /
           ("tv-dispatch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can be used again, so files of an earlier run may still be here.
    std::filesystem::remove_all(dir_);
    backend_ = std::make_shared<desktop::testing::FakeBackend>();
    app_ = std::make_shared<desktop::App>(desktop::App::Parts{
        .backend = backend_,
        .tasks = runtime_.executor(),
        .command_gate = config::check_command,
        .version = {},
        .url_opener = [this](std::string_view url,
                             desktop::FailedExit failed_exit) -> std::expected<void, std::string> {
          // Recorded ahead of both failures, so a test can compare the address that was tried with
          // the one the page is given.
          fake_.opened.emplace_back(url);
          if (fake_.open_error) return std::unexpected(*fake_.open_error);
          // The opener did start, so the call still succeeds and the failure is reported through
          // the callback alone.
          if (fake_.failed_exit) failed_exit(*fake_.failed_exit);
          return {};
        }});
    // The handler looks at router_ when a call arrives. It can be set here, before SetUp has made
    // the router, and it follows when a test puts another router in place.
    app_->set_invoke_handler(
        [this](desktop::App& app, desktop::Invocation inv) { return router_.dispatch(app, std::move(inv)); });
  }
  ~Dispatch() override {
    backend_->drain();  // posted work holds the app: run it as the main loop would
    // The application, the router and the parts let go of their shared objects while the runtime
    // they use still exists. The directory is removed last, when no task of the runtime can be
    // working in it any more.
    app_.reset();
    router_ = {};
    parts_ = {};
    runtime_.shutdown();
    std::filesystem::remove_all(dir_);
  }

  void SetUp() override {
    auto clock = std::make_shared<const runtime::SystemClock>();
    auto local = state::init_state_db(runtime_, dir_, clock);
    // The store is dereferenced for many of the parts below, so set-up has to stop here if it
    // could not be opened.
    ASSERT_TRUE(local);
    // Key messages go nowhere: the tests here look at the shortcuts' state, not at a session that
    // would follow the keys.
    auto keyboard = std::make_shared<keyboard::KeyboardState>([](keyboard::KeyMsg) {}, [] {});
    auto [basic, ai_shortcut] = keyboard::startup_accelerators("Ctrl+Alt", "Ctrl+Alt+KeyA");
    auto speech = std::make_shared<speech::direct::SpeechState>();
    speech->direct = std::make_shared<const speech::direct::DirectConfig>();
    auto kv = kv::KvStore::open(dir_ / "kv.json");
    // The service address is on the loopback interface, so a request would not leave the machine.
    // The web address is the prefix that the page tests expect in what the opener was given.
    auto api = std::make_shared<api::ApiClient>(
        api::ApiConfig{.api_base = "http://127.0.0.1:9", .web_base = "https://web.example", .version = "0.3.1"},
        "installation", net::HttpClient{});
    auto auth = auth::AuthManager::make(
        auth::AuthManager::Parts{.api = api,
                                 .token_store = std::make_shared<auth::MemoryTokenStore>(),
                                 .kv = kv,
                                 .clock = clock,
                                 .executor = runtime_.executor(),
                                 .blocking = &runtime_.blocking()});
    auto sync = std::make_shared<sync::SyncState>();
    auto events = desktop::app_emitter(*app_);
    // The areas share one local store, one account manager and one API client. That is what lets a
    // test change a shortcut through its own command and then find it in the answer of
    // settings_get.
    parts_ = CommandParts{
        .system = {.set_clipboard_text = [this](std::string_view text) -> std::expected<void, std::string> {
                     fake_.clipboard.emplace_back(text);
                     return {};
                   },
                   .accessibility_trusted = [] { return true; },
                   .request_accessibility = [this] { ++fake_.trust_requests; },
                   .open_settings_pane =
                       [this](commands::system::SettingsPane pane) {
                         // The pane is recorded even when the result is an error, so a failed
                         // opening still shows which pane was asked for.
                         fake_.panes.push_back(pane);
                         return fake_.pane_result;
                       },
                   .typing_pastes = [] { return true; },
                   .autostart = std::make_shared<desktop::Autostart>(
                       dir_ / "autostart" / "x.desktop", "/usr/bin/tv", std::vector<std::string>{"--autostart"},
                       "Taviren Voice")},
        .settings = {.local = *local,
                     .configure_session =
                         [this](const settings::Settings& s) {
                           // Stores the configuration derived from the settings and not the
                           // settings themselves, so a test sees the corrected values a session
                           // would get.
                           fake_.configs.push_back(app::dictation::session_config_from_settings(s));
                         },
                     .send_preferences = [this](const remote::Preferences&) { ++fake_.patches; }},
        .history = {.local = *local},
        .usage = {.usage = std::make_shared<usage::UsageLog>(std::vector<usage::DictationRecord>{}),
                  .local = *local,
                  .cloud = std::make_shared<speech::hybrid::CloudSpeechState>()},
        .shortcuts = {.shortcuts = std::make_shared<keyboard::Shortcuts>(keyboard, basic, ai_shortcut),
                      .local = *local},
        .auth = {.api = api, .auth = auth},
        .web = {.api = api,
                .auth = auth,
                .links = [](std::string_view) -> std::optional<std::string> { return std::nullopt; }},
        .remote = {.state = std::make_shared<remote::RemoteState>(dir_ / "remote.json", remote::Stored{})},
        .sync = {.local = *local, .sync = sync, .api = api, .auth = auth},
        .speech = {.state = speech,
                   .auth = auth,
                   .local = *local,
                   .mic = []() -> runtime::Task<speech::mic::MicResult> {
                     // The microphone fails at once with a fixed kind, which gives mic_check a
                     // definite answer without a device.
                     co_return std::unexpected(speech::SpeechErrorKind::audio_capture);
                   },
                   .clock = clock,
                   .events = events},
        // The AI panel's finish is tested with its own parts.
        .ai = {.panel = std::make_shared<ai::PanelState>(),
               .local = *local,
               .api = api,
               .auth = auth,
               .events = events,
               .clock = clock,
               .finish = [](ai::PanelChoice) -> runtime::Task<void> { co_return; }},
        .updates = {.manager = std::make_shared<updater::UpdateManager>(
                        updater::UpdateConfig{
                            .api_base = "https://updates.invalid", .pubkey = " ", .current_version = "0.3.1"},
                        updater::UpdateManager::Parts{.clock = clock})}};
    // The router gets a copy, so parts_ stays complete for tests that look into it or take parts
    // out of further copies. The pointers in both lead to the same objects.
    auto router = make_command_router(parts_);
    ASSERT_TRUE(router) << router.error();
    router_ = std::move(*router);
  }

  // Dispatches and waits for the answer, also of a task command.
  Reply call(const std::string& command, const nlohmann::json& payload = nlohmann::json::object()) {
    // Shared with the responder because wait_for may give up first: an answer that comes late must
    // still find a living promise.
    auto answer = std::make_shared<std::promise<Reply>>();
    auto reply = answer->get_future();
    // This goes directly to the router, past the application. The payload is written out and read
    // again, so it is in the form the handlers expect.
    desktop::Invocation inv{.command = command,
                            .payload = desktop::read_payload(payload.dump()),
                            .window_label = "main",
                            .responder = std::make_shared<desktop::Responder>(
                                [answer](Reply r) { answer->set_value(std::move(r)); })};
    EXPECT_TRUE(router_.dispatch(*app_, std::move(inv))) << command;
    return wait_for(command, std::move(reply));
  }

  // A page's call as the application receives it: the payload as text.
  Reply call_from_page(const std::string& command, std::string_view payload) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto reply = answer->get_future();
    app_->handle_invocation("main", "app://localhost", command, payload,
                            std::make_shared<desktop::Responder>(
                                [answer](Reply r) { answer->set_value(std::move(r)); }));
    return wait_for(command, std::move(reply));
  }

  // Bounds the wait, so that a command which never answers fails its test instead of hanging the
  // run. The error it returns lets the caller's comparison go on. The future is taken by value
  // because get() can be called only once.
  Reply wait_for(const std::string& command, std::future<Reply> reply) {
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << command << " was not answered";
      return std::unexpected(std::string("no answer"));
    }
    return reply.get();
  }

  std::filesystem::path dir_;
  // Declared ahead of the runtime, the router and the application, and so destroyed after them:
  // their callbacks write to it.
  SystemFake fake_;
  runtime::Runtime runtime_;
  CommandParts parts_;
  desktop::CommandRouter router_;
  std::shared_ptr<desktop::testing::FakeBackend> backend_;
  std::shared_ptr<desktop::App> app_;
};

TEST_F(Dispatch, EveryGrantedCommandHasAHandler) {
  // Equal counts together with the loop below mean that no granted command lacks a handler and no
  // handler exists without a grant, as long as the granted names are distinct.
  EXPECT_EQ(router_.size(), config::app_commands().size());
  for (auto name : config::app_commands()) EXPECT_TRUE(router_.contains(name)) << name;
  // Names are compared with their case.
  EXPECT_FALSE(router_.contains("Settings_get"));
}

// One call that has to fail before its handler runs. The rejection is compared as a whole, since
// the page receives exactly this text.
struct ArgCase {
  std::string command;
  nlohmann::json payload;
  std::string rejection;
};

// Each case gets a fixture of its own, so the check for side effects starts from a clean state
// every time.
class DispatchArgs : public Dispatch, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(DispatchArgs, RejectsBeforeTheHandlerRuns) {
  auto reply = call(GetParam().command, GetParam().payload);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), GetParam().rejection);
  // Traces that handlers of the commands in the table would leave: a copied text, an autostart
  // entry, a new session configuration, another accelerator. None may exist after a rejection.
  EXPECT_TRUE(fake_.clipboard.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "autostart"));
  EXPECT_TRUE(fake_.configs.empty());
  EXPECT_EQ(parts_.shortcuts.shortcuts->status().basic.accelerator, "Ctrl+Alt");
}

// A complete key record that is valid as it stands. A case spoils one field of it, so the
// rejection can only be about that field.
const nlohmann::json key_all = {{"vk", 65},     {"down", true},   {"ctrl", false},
                                {"alt", false}, {"shift", false}, {"meta", false}};

// Gives the payload for a key with one field changed or, for a discarded value, removed. Discarded
// serves as the mark because null is itself a value a field could hold. For example, a discarded
// meta leaves the other five fields, while -1 for vk leaves all six.
nlohmann::json key_with(const char* field, nlohmann::json value) {
  auto key = key_all;
  if (value.is_discarded()) {
    key.erase(field);
  } else {
    key[field] = value;
  }
  return {{"key", key}};
}

// A missing argument is reported against the command, a bad value against the argument by name,
// and a null payload counts as one without arguments. The numbers lie just outside their types:
// 4294967296 is one above the largest unsigned 32-bit integer, 2147483648 one above the largest
// signed one and -2147483649 one below the smallest. The keys processedtext and Settings show that
// names are matched with their case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchArgs,
    ::testing::Values(
        ArgCase{"history_list", nlohmann::json::object(),
                "invalid args for command history_list: missing key `query`"},
        ArgCase{"history_list", nullptr, "invalid args for command history_list: missing key `query`"},
        ArgCase{"history_list",
                {{"query", "text"}},
                "invalid args `query` for command history_list: expected an object, found a string"},
        ArgCase{"history_update",
                {{"id", "1"}, {"processedtext", "x"}},
                "invalid args for command history_update: missing key `processedText`"},
        ArgCase{"autostart_set",
                {{"on", "true"}},
                "invalid args `on` for command autostart_set: expected a boolean, found a string"},
        ArgCase{"copy_to_clipboard",
                {{"text", 5}},
                "invalid args `text` for command copy_to_clipboard: expected a string, found an integer"},
        ArgCase{"shortcuts_page_key", key_with("meta", nlohmann::json(nlohmann::json::value_t::discarded)),
                "invalid args `key` for command shortcuts_page_key: missing field `meta`"},
        ArgCase{"shortcuts_page_key", key_with("vk", nlohmann::json(nlohmann::json::value_t::discarded)),
                "invalid args `key` for command shortcuts_page_key: missing field `vk`"},
        ArgCase{"shortcuts_page_key", key_with("vk", -1),
                "invalid args `key` for command shortcuts_page_key: integer -1 out of range for an unsigned 32-bit "
                "integer"},
        ArgCase{"shortcuts_page_key", key_with("vk", 4294967296u),
                "invalid args `key` for command shortcuts_page_key: integer 4294967296 out of range for an unsigned "
                "32-bit integer"},
        ArgCase{"shortcuts_page_key", key_with("vk", 1.5),
                "invalid args `key` for command shortcuts_page_key: expected an unsigned 32-bit integer, found a "
                "fractional number"},
        ArgCase{"shortcuts_page_key", key_with("down", 1),
                "invalid args `key` for command shortcuts_page_key: expected a boolean, found an integer"},
        ArgCase{"usage_state",
                {{"localOffsetMinutes", 2147483648ll}},
                "invalid args `localOffsetMinutes` for command usage_state: integer 2147483648 out of range for a "
                "signed 32-bit integer"},
        ArgCase{"usage_state",
                {{"localOffsetMinutes", -2147483649ll}},
                "invalid args `localOffsetMinutes` for command usage_state: integer -2147483649 out of range for a "
                "signed 32-bit integer"},
        ArgCase{"shortcut_set",
                {{"action", "basic"}},
                "invalid args for command shortcut_set: missing key `accelerator`"},
        ArgCase{"shortcut_set",
                {{"action", "Basic"}, {"accelerator", "Ctrl+Shift"}},
                "invalid args `action` for command shortcut_set: unknown variant `Basic`, expected `basic` or `ai`"},
        ArgCase{"history_update",
                {{"id", "1"}, {"processedText", 5}},
                "invalid args `processedText` for command history_update: expected a string, found an integer"},
        ArgCase{"open_web", {{"route", "/faq"}}, "invalid args for command open_web: missing key `path`"},
        // Read by a task: rejected after dispatch has returned.
        ArgCase{"settings_update",
                {{"Settings", nlohmann::json::object()}},
                "invalid args for command settings_update: missing key `settings`"}));

TEST_F(Dispatch, UpdateCommandsAnswerFromTheUpdateManager) {
  EXPECT_EQ(call("update_status"), Reply(json::Json::parse(R"({"state":"idle"})")));
  // The blank key makes the check fail as not configured. It is an ordinary reply with a state and
  // a code, while the install with nothing to install is an error.
  EXPECT_EQ(call("update_check"),
            Reply(json::Json::parse(R"({"state":"failed","code":"not-configured","version":null})")));
  EXPECT_EQ(call("update_install"), Reply(std::unexpected(std::string("no-update"))));
}

// A part missing from an area ends set-up with its name, before a page could
// call a command that needs it; start at login alone may be missing, its
// commands say so.
TEST_F(Dispatch, AMissingPartIsRefusedAtSetUpByName) {
  // A case clears one part and names the refusal expected for it.
  struct Case {
    std::function<void(CommandParts&)> drop;
    std::string refusal;
  };
  const std::vector<Case> cases{
      {[](CommandParts& p) { p.system.open_settings_pane = nullptr; },
       "the system commands are missing their part `open_settings_pane`"},
      {[](CommandParts& p) { p.settings.local = nullptr; }, "the settings commands are missing their part `local`"},
      {[](CommandParts& p) { p.settings.send_preferences = nullptr; },
       "the settings commands are missing their part `send_preferences`"},
      {[](CommandParts& p) { p.history.local = nullptr; }, "the history commands are missing their part `local`"},
      {[](CommandParts& p) { p.usage.cloud = nullptr; }, "the usage commands are missing their part `cloud`"},
      {[](CommandParts& p) { p.shortcuts.shortcuts = nullptr; },
       "the shortcut commands are missing their part `shortcuts`"},
      {[](CommandParts& p) { p.auth.api = nullptr; }, "the auth commands are missing their part `api`"},
      {[](CommandParts& p) { p.web.links = nullptr; }, "the web commands are missing their part `links`"},
      {[](CommandParts& p) { p.remote.state = nullptr; }, "the remote commands are missing their part `state`"},
      {[](CommandParts& p) { p.sync.auth = nullptr; }, "the sync commands are missing their part `auth`"},
      {[](CommandParts& p) { p.speech.mic = nullptr; }, "the speech commands are missing their part `mic`"},
      {[](CommandParts& p) { p.ai.finish = nullptr; }, "the AI commands are missing their part `finish`"},
      {[](CommandParts& p) { p.ai.events = nullptr; }, "the AI commands are missing their part `events`"},
      {[](CommandParts& p) { p.updates.manager = nullptr; }, "the update commands are missing their part `manager`"},
  };
  for (const auto& c : cases) {
    // A fresh copy of the complete parts for each case, so that only the part cleared here can be
    // the reason for the refusal.
    CommandParts parts = parts_;
    c.drop(parts);
    auto router = make_command_router(std::move(parts));
    ASSERT_FALSE(router) << c.refusal;
    EXPECT_EQ(router.error(), c.refusal);
  }
  CommandParts without_autostart = parts_;
  without_autostart.system.autostart = nullptr;
  auto router = make_command_router(std::move(without_autostart));
  ASSERT_TRUE(router) << router.error();
  // Put in place of the fixture's router so that call() reaches the one without autostart.
  router_ = std::move(*router);
  EXPECT_EQ(call("autostart_get"), Reply(std::unexpected(std::string("start at login is not available"))));
}

// Without fetched data the strings are null, but the configuration is a full object with empty
// values, so its fields can be read either way.
TEST_F(Dispatch, RemoteCommandsAnswerTheDefaultsBeforeAnythingWasFetched) {
  EXPECT_EQ(call("remote_strings"), Reply(nullptr));
  EXPECT_EQ(call("remote_config"),
            Reply(nlohmann::ordered_json::parse(
                R"({"rev":"","speechLanguages":[],"links":{},"announcements":[],"minApiVersion":null})")));
}

TEST_F(Dispatch, SettingsAreReadAndStoredThroughTheLocalStore) {
  // An argument the command does not know is ignored. The expected reply is written from default
  // settings, as nothing has been stored yet.
  EXPECT_EQ(call("settings_get", {{"unrelated", 1}}), Reply(json::Json::parse(settings::settings_json({}))));

  // One update covers three treatments: the language is stored, the tail is stored as given
  // although it is over the session's cap, and the shortcut is left at its old value.
  auto stored = call("settings_update",
                     {{"settings", {{"language", "en-US"}, {"tailMs", 5000}, {"basicShortcut", "Ctrl+Shift"}}}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*stored)["language"], "en-US");
  EXPECT_EQ((*stored)["tailMs"], 5000);
  EXPECT_EQ((*stored)["basicShortcut"], "Ctrl+Alt") << "shortcuts change only through their own command";
  ASSERT_EQ(fake_.configs.size(), 1u);
  // The cap applies to the session only: 5000 stays in the store and 2000 reaches the session.
  EXPECT_EQ(fake_.configs[0].tail_ms, 2000u);
  EXPECT_EQ(fake_.patches, 1);
  // The update's reply is the stored state, so reading the settings again must give the same.
  EXPECT_EQ(call("settings_get"), stored);

  auto refused = call("settings_update", {{"settings", {{"tailMs", "long"}}}});
  ASSERT_FALSE(refused);
  // Only the beginning is compared, because the rest depends on how the reader words the wrong
  // type. The read that follows shows that the refused update changed nothing.
  EXPECT_TRUE(refused.error().starts_with("invalid args `settings` for command settings_update: "))
      << refused.error();
  EXPECT_EQ(call("settings_get"), stored);
}

TEST_F(Dispatch, HistoryCommandsAnswerFromTheDatabase) {
  EXPECT_EQ(call("history_list", {{"query", nlohmann::json::object()}}),
            Reply(json::Json::parse(R"({"items":[],"nextCursor":null})")));
  // An id that is not in the database is answered with false, not with an error.
  EXPECT_EQ(call("history_update", {{"id", "absent"}, {"processedText", nullptr}}), Reply(false));
  EXPECT_EQ(call("history_delete", {{"id", "absent"}}), Reply(false));
  // A negative limit is turned down while the arguments are read, as the prefix of the error
  // shows.
  auto refused = call("history_list", {{"query", {{"limit", -1}}}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `query` for command history_list: ")) << refused.error();
}

TEST_F(Dispatch, ANewShortcutIsBoundAndKeptInTheSettings) {
  EXPECT_EQ(call("shortcuts_get"),
            Reply(json::Json::parse(R"({"basic":{"accelerator":"Ctrl+Alt","registered":false},)"
                                    R"("ai":{"accelerator":"Ctrl+Alt+KeyA","registered":false},"source":"x11",)"
                                    R"("escapeCancels":false})")));
  // Matches the AI shortcut Ctrl+Alt+KeyA although the case differs, so the same keys cannot be
  // bound twice by spelling them another way.
  EXPECT_EQ(call("shortcut_set", {{"action", "basic"}, {"accelerator", "ctrl+alt+keya"}}),
            Reply(std::unexpected(std::string("duplicate"))));
  auto set = call("shortcut_set", {{"action", "basic"}, {"accelerator", "ctrl+shift"}});
  ASSERT_TRUE(set) << set.error();
  // The reply has the canonical spelling and not the lower-case one that was sent; the settings
  // below keep the same form.
  EXPECT_EQ((*set)["basic"]["accelerator"], "Ctrl+Shift");
  EXPECT_EQ((*call("settings_get"))["basicShortcut"], "Ctrl+Shift");
  // The reply does not tell that the shortcuts are paused: it equals the one from before. The next
  // line therefore reads the pause from the keyboard's own state.
  EXPECT_EQ(call("shortcuts_pause", {{"paused", true}}), set);
  EXPECT_TRUE(parts_.shortcuts.shortcuts->keyboard().snapshot().paused);
  // The largest unsigned 32-bit integer is still accepted; one more is among the rejected
  // arguments above.
  EXPECT_EQ(call("shortcuts_page_key", key_with("vk", 4294967295u)), Reply(nullptr));
  EXPECT_EQ(call("shortcuts_page_focus", {{"focused", true}}), Reply(nullptr));
}

TEST_F(Dispatch, AccountCommandsWhileSignedOut) {
  EXPECT_EQ(call("auth_status"), Reply(json::Json::parse(R"({"state":"signedOut"})")));
  // Two slashes at the start would name another host in a URL, so beginning with a slash is not
  // enough for a path.
  EXPECT_EQ(call("open_web", {{"path", "//evil.example"}}), Reply(std::unexpected(std::string("invalid path"))));
  EXPECT_EQ(call("open_page", {{"key", "nowhere"}}), Reply(std::unexpected(std::string("unknown page"))));
  // Signed out, the account pages open without a handoff.
  EXPECT_EQ(call("open_page", {{"key", "account"}}), Reply(nullptr));
  EXPECT_EQ(call("open_web", {{"path", "/faq?x=1"}}), Reply(nullptr));
  EXPECT_EQ(call("auth_login"), Reply(nullptr));
  // The two refused calls opened nothing, which leaves the account page, the FAQ page and the
  // sign-in, in that order.
  ASSERT_EQ(fake_.opened.size(), 3u);
  EXPECT_EQ(fake_.opened[0], "https://web.example/account");
  EXPECT_EQ(fake_.opened[1], "https://web.example/faq?x=1");
  // The state that follows is not known to the test, so only the part before it is compared.
  EXPECT_TRUE(fake_.opened[2].starts_with("https://web.example/auth/desktop?state=")) << fake_.opened[2];
  // The sign-in stays pending after the command has answered: opening the browser is only its
  // first half.
  EXPECT_TRUE(parts_.auth.auth->pending_login());
}

// The page waited for ever when the browser could not be started, and the
// service's other pages did nothing visible: a missing xdg-open and one that
// ends in failure both hand the page the address to open by hand, with the
// error, and leave a line without the address's query (the sign-in's state, a
// handoff's token).
TEST_F(Dispatch, ABrowserThatCannotBeStartedHandsThePageTheAddress) {
  // The event reaches the page as a script run in its window, so the window has to exist and the
  // page has to listen before a command fails.
  ASSERT_TRUE(app_->create_window(*config::window_definition("main"), true));
  EXPECT_EQ(call_from_page("event|listen", R"({"event":"auth://nobrowser"})"), Reply(nullptr));
  struct Opener {
    const char* name;
    std::optional<std::string> open_error;
    std::optional<std::string> failed_exit;
    Reply reply;
    std::string error;
  };
  // The two failures differ in the reply. A missing opener is known at once and the command fails
  // with its error, while one that exits with a failure had started, so the command answers null
  // and the page learns of it from the event alone.
  const std::vector<Opener> openers{
      {"xdg-open missing", "failed to start xdg-open: No such file or directory", std::nullopt,
       Reply(std::unexpected(std::string("failed to start xdg-open: No such file or directory"))),
       "failed to start xdg-open: No such file or directory"},
      {"xdg-open exits non-zero", std::nullopt, "xdg-open failed with exit status 3", Reply(nullptr),
       "xdg-open failed with exit status 3"},
  };
  struct Command {
    const char* name;
    nlohmann::json payload;
    bool service_page;  // another page than the sign-in's: no sign-in failed
  };
  const std::vector<Command> commands{
      {"auth_login", nlohmann::json::object(), false},
      {"open_page", {{"key", "account"}}, true},
      {"open_web", {{"path", "/faq?x=1"}}, true},
  };
  for (const auto& o : openers) {
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(o.name) + ", " + c.name);
      // Clears what the previous combination left, so that the counts of one below belong to this
      // call.
      fake_.opened.clear();
      fake_.open_error = o.open_error;
      fake_.failed_exit = o.failed_exit;
      backend_->scripts.clear();
      testing::LogCapture log;
      EXPECT_EQ(call(c.name, c.payload), o.reply);
      // The event is posted to the main loop, so the posted work has to run before the scripts are
      // counted.
      backend_->drain();
      ASSERT_EQ(backend_->scripts.size(), 1u);
      ASSERT_EQ(fake_.opened.size(), 1u);
      const std::string& address = fake_.opened[0];
      const std::string& script = backend_->scripts[0].script;
      EXPECT_NE(script.find("auth://nobrowser"), std::string::npos);
      EXPECT_NE(script.find(o.error), std::string::npos) << script;
      EXPECT_NE(script.find(address), std::string::npos) << "the address the browser was given: " << script;
      // The mark is there for the two commands that open other pages and absent for the sign-in,
      // so the page can tell whether a sign-in failed.
      EXPECT_EQ(script.find("servicePage") != std::string::npos, c.service_page) << script;
      EXPECT_THAT(log.lines(), ::testing::ElementsAre("WARN taviren_voice_lib::auth: could not open the page in a "
                                                      "browser err=" +
                                                      o.error + " page=" + address.substr(0, address.find('?'))));
    }
  }
}

TEST_F(Dispatch, MicCheckRejectsWithTheCaptureCode) {
  // The error is the code of the kind that the fixture's microphone returns.
  EXPECT_EQ(call("mic_check"), Reply(std::unexpected(std::string("audio-capture"))));
}

TEST_F(Dispatch, SpeechTestNeedsASignedInUserAndStopAlwaysAnswersNull) {
  EXPECT_EQ(call("speech_test_start"), Reply(std::unexpected(std::string("signed-out"))));
  // Stopping is answered the same way when no test is running, so a page need not know whether one
  // is.
  EXPECT_EQ(call("speech_test_stop"), Reply(nullptr));
}

TEST_F(Dispatch, AutostartReplyIsTheStateReadBack) {
  EXPECT_EQ(call("autostart_get"), Reply(false));
  EXPECT_EQ(call("autostart_set", {{"on", true}}), Reply(true));
  EXPECT_EQ(call("autostart_get"), Reply(true));
  EXPECT_EQ(call("autostart_set", {{"on", false}}), Reply(false));
  // Switching off what is already off gives false again and no error.
  EXPECT_EQ(call("autostart_set", {{"on", false}}), Reply(false));
}

TEST_F(Dispatch, ClipboardTakesTheTextAsIs) {
  // Empty text is passed on like any other and not skipped; the list below has it as its first
  // entry.
  EXPECT_EQ(call("copy_to_clipboard", {{"text", ""}}), Reply(nullptr));
  EXPECT_EQ(call("copy_to_clipboard", {{"text", "Сайн уу"}}), Reply(nullptr));
  EXPECT_EQ(fake_.clipboard, (std::vector<std::string>{"", "Сайн уу"}));
}

TEST_F(Dispatch, TypingPastesAnswersWithThePlatformsWord) { EXPECT_EQ(call("typing_pastes"), Reply(true)); }

TEST_F(Dispatch, AccessibilityRequestAsksAndOpensTheSettingsEvenWhenTrusted) {
  EXPECT_EQ(call("accessibility_status"), Reply(true));
  // Asking for the status does not prompt for access; only the request below does.
  EXPECT_EQ(fake_.trust_requests, 0);
  EXPECT_EQ(call("accessibility_request"), Reply(nullptr));
  EXPECT_EQ(fake_.trust_requests, 1);
  // Set after the accessibility request, so only the microphone pane fails. Its error reaches the
  // page unchanged.
  fake_.pane_result = std::unexpected(std::string("no settings tool"));
  EXPECT_EQ(call("open_mic_settings"), Reply(std::unexpected(std::string("no settings tool"))));
  EXPECT_EQ(fake_.panes, (std::vector{commands::system::SettingsPane::accessibility,
                                      commands::system::SettingsPane::microphone}));
}

// The payload is text here because a JSON object built in code could not hold the same key twice
// or be cut short.
struct PageCall {
  std::string command;
  std::string payload;
  Reply reply;
};

// A member given twice fails the record that holds it; an argument given
// twice keeps its last value; a payload that is not JSON has no arguments.
TEST_F(Dispatch, PayloadsAreReadStrictly) {
  // The first update repeats language within the settings record and is refused whole. The second
  // lacks its closing brace, so its settings count as missing. In the clipboard call the repeated
  // key is the argument itself, and the later value wins.
  for (const auto& [command, payload, reply] : std::vector<PageCall>{
           {"settings_update", R"({"settings":{"language":"en-US","tailMs":0,"language":"mn-MN"}})",
            std::unexpected("invalid args `settings` for command settings_update: duplicate field `language`")},
           {"history_list", R"({"query":{"limit":5,"limit":6}})",
            std::unexpected("invalid args `query` for command history_list: duplicate field `limit`")},
           {"settings_update", R"({"settings":{"language":"en-US"})",
            std::unexpected("invalid args for command settings_update: missing key `settings`")},
           {"copy_to_clipboard", R"({"text":"first","text":"last"})", nullptr}}) {
    EXPECT_EQ(call_from_page(command, payload), reply) << payload;
  }
  EXPECT_EQ(fake_.clipboard, std::vector<std::string>{"last"});
  // Neither refused update was stored in part: the settings are still the defaults, and no session
  // configuration was made.
  EXPECT_EQ(call("settings_get"), Reply(json::Json::parse(settings::settings_json({}))));
  EXPECT_TRUE(fake_.configs.empty());
}

}  // namespace
}  // namespace tv
