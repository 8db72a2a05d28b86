#include "lib/dispatch.hpp"

#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "desktop/args.hpp"
#include "desktop/fake_backend.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>

namespace tv {
namespace {

using desktop::Reply;

struct SystemFake {
  std::vector<std::string> clipboard;
  int trust_requests = 0;
  std::vector<commands::system::SettingsPane> panes;
  std::expected<void, std::string> pane_result;
};

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tv-dispatch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto ports = std::make_shared<commands::system::SystemPorts>();
    ports->set_clipboard_text = [this](std::string_view text) -> std::expected<void, std::string> {
      fake_.clipboard.emplace_back(text);
      return {};
    };
    ports->accessibility_trusted = [] { return true; };
    ports->request_accessibility = [this] { ++fake_.trust_requests; };
    ports->open_settings_pane = [this](commands::system::SettingsPane pane) {
      fake_.panes.push_back(pane);
      return fake_.pane_result;
    };
    ports->autostart = std::make_shared<desktop::Autostart>(dir_ / "autostart" / "x.desktop", "/usr/bin/tv",
                                                            std::vector<std::string>{"--autostart"}, "Taviren Voice");
    router_ = make_command_router(ports);
    backend_ = std::make_shared<desktop::testing::FakeBackend>();
    app_ = std::make_shared<desktop::App>(desktop::App::Options{.backend = backend_,
                                                                .tasks = io_.get_executor(),
                                                                .invoke_handler = {},
                                                                .window_event_handler = {},
                                                                .url_opener = {}});
  }
  ~Dispatch() override { std::filesystem::remove_all(dir_); }

  // Dispatches and runs task commands to completion.
  Reply call(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    std::optional<Reply> reply;
    desktop::Invocation inv{.command = command,
                            .payload = std::move(payload),
                            .window_label = "main",
                            .responder = std::make_shared<desktop::Responder>([&](Reply r) { reply = r; })};
    EXPECT_TRUE(router_.dispatch(*app_, std::move(inv))) << command;
    io_.restart();
    io_.run();
    EXPECT_TRUE(reply) << command;
    return reply.value_or(std::unexpected(std::string("no answer")));
  }

  std::filesystem::path dir_;
  SystemFake fake_;
  boost::asio::io_context io_;
  desktop::CommandRouter router_;
  std::shared_ptr<desktop::testing::FakeBackend> backend_;
  std::shared_ptr<desktop::App> app_;
};

TEST_F(Dispatch, EveryGrantedCommandHasAHandler) {
  EXPECT_EQ(router_.size(), config::app_commands().size());
  for (auto name : config::app_commands()) EXPECT_TRUE(router_.contains(name)) << name;
  EXPECT_FALSE(router_.contains("Settings_get"));
}

struct ArgCase {
  std::string command;
  nlohmann::json payload;
  std::string rejection;
};

class DispatchArgs : public Dispatch, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(DispatchArgs, RejectsBeforeTheHandlerRuns) {
  auto reply = call(GetParam().command, GetParam().payload);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), GetParam().rejection);
  EXPECT_TRUE(fake_.clipboard.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "autostart"));
}

const nlohmann::json key_all = {{"vk", 65}, {"down", true}, {"ctrl", false},
                                {"alt", false}, {"shift", false}, {"meta", false}};

nlohmann::json key_with(const char* field, nlohmann::json value) {
  auto key = key_all;
  if (value.is_discarded()) {
    key.erase(field);
  } else {
    key[field] = value;
  }
  return {{"key", key}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchArgs,
    ::testing::Values(
        ArgCase{"history_list", nlohmann::json::object(), "invalid args for command history_list: missing key `query`"},
        ArgCase{"history_list", nullptr, "invalid args for command history_list: missing key `query`"},
        ArgCase{"history_list", {{"query", "text"}},
                "invalid args `query` for command history_list: expected an object, found a string"},
        ArgCase{"history_update", {{"id", "1"}, {"processedtext", "x"}},
                "invalid args for command history_update: missing key `processedText`"},
        ArgCase{"autostart_set", {{"on", "true"}},
                "invalid args `on` for command autostart_set: expected a boolean, found a string"},
        ArgCase{"copy_to_clipboard", {{"text", 5}},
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
        ArgCase{"usage_state", {{"localOffsetMinutes", 2147483648ll}},
                "invalid args `localOffsetMinutes` for command usage_state: integer 2147483648 out of range for a "
                "signed 32-bit integer"},
        ArgCase{"usage_state", {{"localOffsetMinutes", -2147483649ll}},
                "invalid args `localOffsetMinutes` for command usage_state: integer -2147483649 out of range for a "
                "signed 32-bit integer"},
        ArgCase{"shortcut_set", {{"action", "basic"}},
                "invalid args for command shortcut_set: missing key `accelerator`"},
        // Read by a task: rejected after dispatch has returned.
        ArgCase{"settings_update", {{"Settings", nlohmann::json::object()}},
                "invalid args for command settings_update: missing key `settings`"}));

TEST_F(Dispatch, WellFormedCallsOfAbsentSubsystemsAreNotAvailable) {
  for (auto [command, payload] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"settings_get", {{"unrelated", 1}}},
           {"shortcuts_page_key", key_with("vk", 4294967295u)},
           {"usage_state", {{"localOffsetMinutes", -480}}},
           {"history_list", {{"query", nlohmann::json::object()}}}}) {
    auto reply = call(command, payload);
    ASSERT_FALSE(reply.has_value()) << command;
    EXPECT_EQ(reply.error(), "not available") << command;
  }
}

TEST_F(Dispatch, AutostartReplyIsTheStateReadBack) {
  EXPECT_EQ(call("autostart_get"), Reply(false));
  EXPECT_EQ(call("autostart_set", {{"on", true}}), Reply(true));
  EXPECT_EQ(call("autostart_get"), Reply(true));
  EXPECT_EQ(call("autostart_set", {{"on", false}}), Reply(false));
  EXPECT_EQ(call("autostart_set", {{"on", false}}), Reply(false));
}

TEST_F(Dispatch, ClipboardTakesTheTextAsIs) {
  EXPECT_EQ(call("copy_to_clipboard", {{"text", ""}}), Reply(nullptr));
  EXPECT_EQ(call("copy_to_clipboard", {{"text", "Сайн уу"}}), Reply(nullptr));
  EXPECT_EQ(fake_.clipboard, (std::vector<std::string>{"", "Сайн уу"}));
}

TEST_F(Dispatch, AccessibilityRequestAsksAndOpensTheSettingsEvenWhenTrusted) {
  EXPECT_EQ(call("accessibility_status"), Reply(true));
  EXPECT_EQ(fake_.trust_requests, 0);
  EXPECT_EQ(call("accessibility_request"), Reply(nullptr));
  EXPECT_EQ(fake_.trust_requests, 1);
  fake_.pane_result = std::unexpected(std::string("no settings tool"));
  EXPECT_EQ(call("open_mic_settings"), Reply(std::unexpected(std::string("no settings tool"))));
  EXPECT_EQ(fake_.panes, (std::vector{commands::system::SettingsPane::accessibility,
                                      commands::system::SettingsPane::microphone}));
}

struct Unregistered {};

TEST_F(Dispatch, AMissingStateNamesTheParameterAndTheCommand) {
  desktop::Invocation inv{.command = "sync_status", .payload = {}, .window_label = "main", .responder = nullptr};
  auto state = desktop::read_state<Unregistered>(*app_, inv, "local");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "state `local` needed by command sync_status is not registered");
  app_->manage(std::make_shared<Unregistered>());
  EXPECT_TRUE(desktop::read_state<Unregistered>(*app_, inv, "local"));
}

}  // namespace
}  // namespace tv
