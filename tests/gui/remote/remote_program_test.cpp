// The program's remote configuration on the real toolkit, against a tenant
// of the dev service: what set-up fetches reaches the pages through the
// commands, "remote.json" keeps the recogniser's key, and a setting changed
// signed out waits there as a pending preference.
#include "app/dispatch.hpp"
#include "app/plugins.hpp"
#include "app/setup.hpp"
#include "support/dev_service.hpp"
#include "support/gtk_loop.hpp"
#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::eval;
using test::pump_until;
using ::testing::HasSubstr;
using ::testing::Not;

// The reply of a command invoked by a page, as JSON text, or "rejected:<text>".
std::string invoke_in_page(WebKitWebView* view, const std::string& command, const std::string& args = "{}") {
  // The script runs as the body of an async function, so it can await the command. Success and
  // rejection both turn into strings, which lets a caller compare either without handling an
  // error. args is pasted in as JavaScript source, so an object literal with unquoted keys works
  // as well as strict JSON.
  auto text = eval(view, "return await window.testPage.invoke('" + command + "', " + args +
                             ").then(v => JSON.stringify(v), e => 'rejected:' + e);");
  return text.value_or("no answer");
}

class RemoteProgram : public test::ProgramTest {
 protected:
  RemoteProgram() : ProgramTest("tv-gui-remote-") {}

  // Anything the service should answer during set-up has to be staged before this call. The
  // addresses go into the environment before the app is created, and the plugins start before
  // set_up() runs.
  void start() {
    ::setenv("TAVIREN_API_URL", service_.base_url().c_str(), 1);
    ::setenv("TAVIREN_WEB_URL", service_.base_url().c_str(), 1);
    create_app();
    // A fatal assertion inside create_app() only leaves that function, so the failure has to be
    // checked here to stop the rest from running without an app.
    if (HasFatalFailure()) return;
    const std::vector<std::string> args{"taviren-voice"};
    instance_ = claim_instance(args);
    ASSERT_FALSE(instance_.exit_status);
    autostart_ = make_autostart();
    deep_links_ = make_deep_links(args);
    launches_ = instance_.launches;
    for (auto& plugin : program_plugins(autostart_)) ASSERT_TRUE(plugin.start(*app_)) << plugin.name;
    auto set = set_up();
    ASSERT_TRUE(set) << set.error();
    // Both pages must have marked themselves ready before a test invokes commands in them.
    for (const char* label : {"main", "overlay"}) {
      ASSERT_TRUE(pump_until([&] {
        return eval(view(label), "return document.body && document.body.dataset.ready === 'true';") == "true";
      })) << label;
    }
  }

  // The environment belongs to the whole process, so addresses left set would carry over to later
  // tests.
  void TearDown() override {
    ::unsetenv("TAVIREN_API_URL");
    ::unsetenv("TAVIREN_WEB_URL");
    ProgramTest::TearDown();
  }

  fs::path data_dir() const { return home_ / "data" / "app"; }
  WebKitWebView* view(std::string_view label) { return backend_->web_view(label); }

  // A file that cannot be opened gives an empty string, so a polling condition can call this
  // before the file has been written.
  std::string cache_file() const {
    std::ifstream in(data_dir() / "remote.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::DevService service_;
  InstanceClaim instance_;
};

TEST_F(RemoteProgram, TheFetchedConfigurationAndStringsReachThePagesButNotTheKey) {
  service_.control(
      "PUT", "/remote/config",
      {{"rev", "c5"}, {"speech", {{"key", "gui-speech-key"}}}, {"links", {{"help", "/help-from-service"}}}});
  service_.control("PUT", "/remote/strings", {{"rev", "s5"}, {"messages", {{"tray", {{"quit", "Гарах!"}}}}}});
  start();

  // A ready page does not mean the fetch has finished, so the command is repeated until the staged
  // revision shows up.
  ASSERT_TRUE(
      pump_until([&] { return invoke_in_page(view("main"), "remote_config").find("c5") != std::string::npos; }));
  const std::string config = invoke_in_page(view("main"), "remote_config");
  EXPECT_THAT(config, HasSubstr(R"("links":{"help":"/help-from-service"})"));
  EXPECT_THAT(config, Not(HasSubstr("gui-speech-key")));
  // A command that yields null is serialised as the text "null", which here means that no strings
  // have arrived yet.
  ASSERT_TRUE(pump_until([&] { return invoke_in_page(view("overlay"), "remote_strings") != "null"; }));
  EXPECT_EQ(invoke_in_page(view("overlay"), "remote_strings"), R"({"tray":{"quit":"Гарах!"}})");
  EXPECT_THAT(cache_file(), HasSubstr("gui-speech-key"));
  EXPECT_EQ(service_.requests("GET", "/v1/app/config").at(0).query["platform"], "linux");
}

TEST_F(RemoteProgram, ASettingChangedSignedOutWaitsInTheCacheFile) {
  start();
  ASSERT_TRUE(pump_until([&] { return fs::exists(data_dir() / "remote.json"); }));
  std::string settings = invoke_in_page(view("main"), "settings_get");
  // This guards the replacement below: regex_replace returns its input unchanged when nothing
  // matches, and the update would then change nothing.
  ASSERT_THAT(settings, HasSubstr(R"("aiTone":"formal")"));
  const std::string changed = std::regex_replace(settings, std::regex(R"("aiTone":"formal")"),
                                                 R"("aiTone":"casual")");
  ASSERT_THAT(invoke_in_page(view("main"), "settings_update", "{settings: " + changed + "}"), HasSubstr("casual"));
  // The searched text includes the closing brace, so it matches only if aiTone is the sole pending
  // preference, although the page sent the whole settings object back.
  EXPECT_TRUE(pump_until(
      [&] { return cache_file().find(R"("pendingPreferences":{"aiTone":"casual"})") != std::string::npos; }));
}

}  // namespace
}  // namespace tv
