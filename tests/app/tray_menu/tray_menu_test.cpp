/*
 * Checks the tray menu's labels, its click handling and its embedded images without a real tray.
 * Label cases install string overrides, ask for the texts and compare all three. Click cases build
 * a fresh application on a fake backend, pass one id to the handler, drain the backend and then
 * read what it recorded: visibility, focus, page scripts and exit code. The image test decodes the
 * PNG data and looks at sizes and alpha.
 */
#include "app/tray_menu/tray_menu.hpp"

#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "support/fake_backend.hpp"
#include "app/tray_menu/tray_menu_items.hpp"
#include "tray/gtk/tray_images.hpp"
#include "ui_text/ui_text.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace tv::app::tray_menu {
namespace {

class MenuTexts : public ::testing::Test {
 protected:
  // The overrides are set through a free function and outlive a test, so they are cleared here
  // even when an assertion ended the test early.
  void TearDown() override { ui_text::set_string_overrides(std::nullopt); }
};

TEST_F(MenuTexts, FollowTheStringsAndTheAvailableVersion) {
  struct Case {
    const char* name;
    const char* overrides;  // the service's strings, none when null
    std::optional<std::string> version;
    TrayMenuTexts texts;
  };
  // Replacement must cover each placeholder yet not rescan inserted text: a version that is itself
  // "{version}" would otherwise be replaced without end. In the last case "open" is the number 5,
  // so that label alone falls back to its default while "Check" and "Exit" still apply.
  const Case cases[] = {
      {"defaults with an update", nullptr, "0.4.0", {"Нээх", "Шинэчлэх (0.4.0)", "Гарах"}},
      {"defaults without one", nullptr, std::nullopt, {"Нээх", "Шинэчлэл шалгах", "Гарах"}},
      {"the placeholder twice",
       R"({"tray":{"updateReady":"{version}: get {version}"}})",
       "0.5.1",
       {"Нээх", "0.5.1: get 0.5.1", "Гарах"}},
      {"no placeholder", R"({"tray":{"updateReady":"Update now"}})", "0.5.1", {"Нээх", "Update now", "Гарах"}},
      {"a version that reads like the placeholder", nullptr, "{version}", {"Нээх", "Шинэчлэх ({version})", "Гарах"}},
      {"server texts, one not a string",
       R"({"tray":{"open":5,"quit":"Exit","updateCheck":"Check"}})",
       std::nullopt,
       {"Нээх", "Check", "Exit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null case passes nullopt, which also removes the strings left by the case before it.
    ui_text::set_string_overrides(c.overrides ? std::optional(nlohmann::json::parse(c.overrides)) : std::nullopt);
    auto texts = tray_menu_texts(c.version);
    EXPECT_EQ(texts.open, c.texts.open);
    EXPECT_EQ(texts.update, c.texts.update);
    EXPECT_EQ(texts.quit, c.texts.quit);
  }
}

// The application on the fake toolkit, with the three windows hidden and the
// main and panel pages listening to "update://open".
struct MenuApp {
  explicit MenuApp(bool check_bound) {
    for (const auto& d : config::window_definitions()) backend->create_window(d, false);
    for (auto label : {"main", "ai-panel"}) {
      app->handle_invocation(label, "app://localhost", "event|listen", R"({"event":"update://open"})",
                             std::make_shared<desktop::Responder>([](desktop::Reply) {}));
    }
    if (check_bound) items->set_update_check([this] { ++checks; });
    // The program's quit may first let a dictation end.
    app->set_quit_handler([this](desktop::App& quitting) {
      ++quits;
      quitting.exit(0);
    });
  }

  // Declaration order matters: app takes its executor from io and shares backend, so both must be
  // initialised first.
  boost::asio::io_context io;
  std::shared_ptr<desktop::testing::FakeBackend> backend = std::make_shared<desktop::testing::FakeBackend>();
  std::shared_ptr<desktop::App> app = std::make_shared<desktop::App>(
      desktop::App::Parts{.backend = backend,
                          .tasks = io.get_executor(),
                          .command_gate = config::check_command,
                          .url_opener = {},
                          .main_window = "main"});
  // Without a toolkit item: the menu's texts go nowhere, the handler works alike.
  std::shared_ptr<TrayMenuItems> items = std::make_shared<TrayMenuItems>(nullptr, [this](std::function<void()> fn) {
    // The callback holds this, so a MenuApp must stay at one address while items can still call
    // it.
    app->post_to_main(std::move(fn));
  });
  int checks = 0;
  int quits = 0;
};

TEST(TrayMenuEvent, EachItemDoesItsOwnThing) {
  struct Case {
    std::string id;
    bool check_bound;
    bool main_shown;
    bool update_emitted;
    int checks;
    // Empty means no exit was requested, which differs from an exit with code 0.
    std::optional<int> exit_code;
  };
  const Case cases[] = {
      {"open", true, true, false, 0, std::nullopt},
      {"update", true, true, true, 1, std::nullopt},
      // Until the updates subsystem binds its check, no check starts.
      {"update", false, true, true, 0, std::nullopt},
      {"quit", true, false, false, 0, 0},
      // Ids compare exactly.
      {"Open", true, false, false, 0, std::nullopt},
      {"", true, false, false, 0, std::nullopt},
      {"settings", true, false, false, 0, std::nullopt},
  };
  auto update_script = desktop::event_script("update://open", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + (c.check_bound ? "" : " (no check bound)"));
    MenuApp menu(c.check_bound);
    on_tray_menu_event(*menu.app, *menu.items, c.id);
    // Work queued by the handler has to run before the expectations read its effects.
    menu.backend->drain();
    EXPECT_EQ(menu.backend->is_visible("main"), c.main_shown);
    EXPECT_EQ(menu.backend->focused.size(), c.main_shown ? 1u : 0u);
    using Scripts = std::vector<std::pair<std::string, std::string>>;
    Scripts scripts;
    for (const auto& s : menu.backend->scripts) scripts.emplace_back(s.label, s.script);
    Scripts expected;
    // The vectors compare in order: "ai-panel" comes first although "main" subscribed first.
    if (c.update_emitted) expected = {{"ai-panel", update_script}, {"main", update_script}};
    EXPECT_EQ(scripts, expected);
    EXPECT_EQ(menu.checks, c.checks);
    EXPECT_EQ(menu.backend->exit_code, c.exit_code);
    // This tests whether a code is present, not its value, so exit code 0 still expects one quit.
    EXPECT_EQ(menu.quits, c.exit_code ? 1 : 0) << "the quit goes through the program's quit handler";
  }
}

TEST(TrayArtwork, TheEmbeddedImagesDecodeAtTheirSizes) {
  auto artwork = embedded_tray_artwork();
  auto glyph = tray::gtk::decode_png(artwork.idle_glyph);
  // A failed decode must stop the test here, since the lines below dereference the result.
  ASSERT_TRUE(glyph) << glyph.error();
  EXPECT_EQ(glyph->width, 72);
  EXPECT_EQ(glyph->height, 44);
  // Transparent margins around a drawn mark.
  EXPECT_EQ(glyph->pixels[3], 0);
  bool drawn = false;
  // Pixels take four bytes with alpha last, so the alphas sit at 3, 7, 11 and so on; one fully
  // opaque pixel is enough.
  for (std::size_t alpha = 3; alpha < glyph->pixels.size(); alpha += 4)
    drawn = drawn || glyph->pixels[alpha] == 255;
  EXPECT_TRUE(drawn);

  auto strip = tray::gtk::decode_png(artwork.strip);
  ASSERT_TRUE(strip) << strip.error();
  EXPECT_EQ(strip->width, 1584);
  EXPECT_EQ(strip->height, 44);
}

}  // namespace
}  // namespace tv::app::tray_menu
