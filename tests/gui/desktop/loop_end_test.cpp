// How the event loop ends: work posted from other threads leaves nothing to
// remove twice, the signals of a logout are quits the application handles,
// and a set-up failure's dialog ends on them.
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "desktop/app.hpp"
#include "desktop/gtk/gtk_backend.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_backend.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tv::desktop::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Work posted from a worker thread can start on the main thread before the
// poster has stored its source id; the id was then kept as unrun and
// removed a second time at the end ("Source ID … was not found").
TEST(LoopEnd, WorkPostedFromAnotherThreadIsNotRemovedAgainAtTheEnd) {
  const fs::path dir = test::make_temp_dir();
  auto created = test::make_test_backend(dir);
  ASSERT_TRUE(created) << created.error();
  GtkBackend& backend = **created;
  static std::atomic<int> criticals{0};
  guint handler = g_log_set_handler(
      "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; }, nullptr);

  constexpr int posts = 20000;
  std::atomic<int> ran{0};
  std::thread poster;
  int code = backend.run([&] {
    poster = std::thread([&] {
      for (int i = 0; i < posts; ++i) backend.post([&] { ++ran; });
      backend.post([&] { backend.exit(0); });
    });
  });
  poster.join();
  g_log_remove_handler("GLib", handler);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ran.load(), posts);
  EXPECT_EQ(criticals.load(), 0);
  fs::remove_all(dir);
}

// SIGTERM (a logout) and SIGINT are quits like the menu's: they reach the
// application's quit handler, which decides when the loop ends (after a
// dictation under way, or at the next quit).
TEST(LoopEnd, SigtermAndSigintGoToTheQuitHandler) {
  const fs::path dir = test::make_temp_dir();
  auto created = test::make_test_backend(dir);
  ASSERT_TRUE(created) << created.error();
  auto app = std::make_shared<App>(App::Parts{
      .backend = *created, .tasks = {}, .command_gate = {}, .version = {}, .url_opener = {}, .main_window = {}});
  (*created)->attach(app);
  int quits = 0;
  app->set_quit_handler([&quits](App& quitting) {
    if (++quits == 2) quitting.exit(3);
  });
  int code = (*created)->run([] {
    std::raise(SIGTERM);
    std::raise(SIGINT);
  });
  EXPECT_EQ(quits, 2);
  EXPECT_EQ(code, 3);
  fs::remove_all(dir);
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A session's end sends SIGTERM (a terminal, SIGINT): the dialog must not keep
// the program alive until SIGKILL, and the failure stays the exit status.
TEST(LoopEnd, TheStartUpFailureDialogEndsOnSigtermAndSigintWithStatusOne) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path home = test::make_temp_dir();
    // A database path that is a directory fails the set-up.
    fs::create_directories(home / "data" / "mn.taviren.voice" / "voice.db");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const fs::path log = home / "program.log";
    test::ChildProcess program({.argv = {TV_PROGRAM},
                                .env = {{"HOME", home.string()},
                                        {"XDG_DATA_HOME", (home / "data").string()},
                                        {"XDG_CONFIG_HOME", (home / "config").string()},
                                        {"XDG_RUNTIME_DIR", (home / "runtime").string()}},
                                .output = log});
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (text_of(log).find("Failed to setup app") == std::string::npos && !program.try_wait() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(text_of(log).find("Failed to setup app"), std::string::npos) << text_of(log);
    std::this_thread::sleep_for(300ms);  // the dialog's own loop runs
    program.signal(signal);
    auto status = program.wait_for(10s);
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace tv::desktop::gtk
