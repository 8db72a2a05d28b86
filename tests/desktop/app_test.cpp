#include "desktop/app.hpp"

#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "support/fake_backend.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

namespace tv::desktop {
namespace {

struct Answer {
  std::optional<Reply> reply;
};

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    backend_ = std::make_shared<testing::FakeBackend>();
    app_ = std::make_shared<App>(App::Parts{.backend = backend_,
                                            .tasks = io_.get_executor(),
                                            .command_gate = config::check_command,
                                            .version = "0.3.1",
                                            .url_opener = {},
                                            .main_window = "main"});
    app_->set_invoke_handler([this](App&, Invocation inv) {
      handled_.push_back(inv.command);
      if (inv.command == "settings_get") {
        inv.responder->answer(nlohmann::ordered_json{{"ok", true}});
        return true;
      }
      return false;
    });
    for (const auto& d : config::window_definitions()) backend_->create_window(d, d.visible);
  }

  std::shared_ptr<Answer> call(std::string_view label, std::string command, std::string payload = "{}",
                               std::string_view origin = "app://localhost") {
    auto answer = std::make_shared<Answer>();
    app_->handle_invocation(label, origin, std::move(command), payload,
                            std::make_shared<Responder>([answer](Reply r) { answer->reply = std::move(r); }));
    return answer;
  }

  boost::asio::io_context io_;
  std::shared_ptr<testing::FakeBackend> backend_;
  std::shared_ptr<App> app_;
  std::vector<std::string> handled_;
};

TEST_F(AppTest, RefusedCallsNeverReachTheHandler) {
  auto refused = call("overlay", "settings_get");
  ASSERT_TRUE(refused->reply && !refused->reply->has_value());
  EXPECT_EQ(refused->reply->error(), "Command settings_get not allowed by ACL");
  auto foreign = call("main", "settings_get", "{}", "https://example.com");
  EXPECT_EQ(foreign->reply->error(), "Command settings_get not allowed by ACL");
  EXPECT_TRUE(handled_.empty());

  auto allowed = call("main", "settings_get");
  ASSERT_TRUE(allowed->reply && allowed->reply->has_value());
  EXPECT_EQ(handled_, std::vector<std::string>{"settings_get"});
}

// The injector asks from a thread of its own; an answer the main thread
// never gives (its loop has ended) is no focus rather than a wait for ever.
TEST_F(AppTest, TellsFromAnyThreadWhichOfItsWindowsHoldsTheFocus) {
  backend_->keyboard_window = "ai-panel";
  EXPECT_EQ(app_->focused_window(std::chrono::seconds(5)), "ai-panel") << "on the main thread";
  std::optional<std::string> answered;
  std::thread asking([&] { answered = app_->focused_window(std::chrono::seconds(5)); });
  while (backend_->drain() == 0) std::this_thread::yield();
  asking.join();
  EXPECT_EQ(answered, "ai-panel");
  std::thread unanswered([&] { answered = app_->focused_window(std::chrono::milliseconds(10)); });
  unanswered.join();
  EXPECT_EQ(answered, std::nullopt);
}

TEST(AppWithoutGate, RefusesEveryCommand) {
  auto app = std::make_shared<App>(App::Parts{.backend = std::make_shared<testing::FakeBackend>()});
  for (std::string command : {"app|version", "event|listen", "settings_get"}) {
    std::optional<Reply> reply;
    app->handle_invocation("main", "app://localhost", command, "{}",
                           std::make_shared<Responder>([&reply](Reply r) { reply = std::move(r); }));
    ASSERT_TRUE(reply && !reply->has_value()) << command;
    EXPECT_EQ(reply->error(), "Command " + command + " not allowed by ACL");
  }
}

TEST_F(AppTest, AGrantedNameNoHandlerKnowsIsNotFound) {
  auto answer = call("main", "sync_status");
  ASSERT_TRUE(answer->reply);
  EXPECT_EQ(answer->reply->error(), "command sync_status not found");
}

TEST_F(AppTest, VersionIsOpenToEveryWindow) {
  for (auto label : {"main", "overlay", "ai-panel"}) {
    auto answer = call(label, "app|version");
    ASSERT_TRUE(answer->reply && answer->reply->has_value()) << label;
    EXPECT_EQ(**answer->reply, "0.3.1");
  }
}

TEST_F(AppTest, EventsReachOnlyTheWindowsThatListen) {
  call("main", "event|listen", R"({"event":"history://changed"})");
  call("overlay", "event|listen", R"({"event":"session://overlay"})");
  app_->emit("history://changed", nlohmann::ordered_json{{"id", "1"}});
  app_->emit_to("overlay", "history://changed", nullptr);  // overlay does not listen to it
  app_->emit_to("overlay", "session://overlay", nlohmann::ordered_json{{"state", "listening"}});
  ASSERT_EQ(backend_->scripts.size(), 2u);
  EXPECT_EQ(backend_->scripts[0].label, "main");
  EXPECT_NE(backend_->scripts[0].script.find(R"("history://changed",{"id":"1"})"), std::string::npos);
  EXPECT_EQ(backend_->scripts[1].label, "overlay");

  call("main", "event|unlisten", R"({"event":"history://changed"})");
  app_->emit("history://changed", nullptr);
  app_->page_loaded("overlay");
  app_->emit("session://overlay", nullptr);
  EXPECT_EQ(backend_->scripts.size(), 2u);
}

TEST_F(AppTest, ListenWithoutAnEventNameIsRejected) {
  auto answer = call("main", "event|listen", "{}");
  ASSERT_TRUE(answer->reply && !answer->reply->has_value());
  EXPECT_NE(answer->reply->error().find("event"), std::string::npos);
}

TEST_F(AppTest, EmitFromAnotherThreadWaitsForTheMainThread) {
  call("main", "event|listen", R"({"event":"usage://changed"})");
  std::thread([&] { app_->emit("usage://changed", nullptr); }).join();
  EXPECT_TRUE(backend_->scripts.empty());
  EXPECT_EQ(backend_->drain(), 1);
  EXPECT_EQ(backend_->scripts.size(), 1u);
}

TEST_F(AppTest, PostToMainRunsInlineOnTheMainThread) {
  int runs = 0;
  app_->post_to_main([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  std::thread([&] { app_->post_to_main([&] { ++runs; }); }).join();
  EXPECT_EQ(runs, 1);
  backend_->drain();
  EXPECT_EQ(runs, 2);
}

TEST_F(AppTest, WindowOperationsFromAnotherThreadRunOnTheMainThread) {
  std::atomic<bool> done = false;
  std::expected<bool, DesktopError> visible;
  std::thread worker([&] {
    auto main = app_->window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->hide());
    visible = main->is_visible();
    EXPECT_EQ(app_->window("nowhere"), std::nullopt);
    done = true;
  });
  while (!done) backend_->drain();
  worker.join();
  ASSERT_TRUE(visible);
  EXPECT_FALSE(*visible);
}

TEST_F(AppTest, ShowMainWindowShowsThenFocuses) {
  backend_->hide("main");
  app_->show_main_window();
  EXPECT_TRUE(backend_->is_visible("main"));
  EXPECT_EQ(backend_->focused, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace tv::desktop
