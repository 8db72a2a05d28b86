// The menu-bar icon as set-up builds it, on a real display and event loop.
#include "app/tray_menu/tray_menu.hpp"

#include "desktop/gtk/gtk_backend.hpp"
#include "log/log.hpp"
#include "app/tray_menu/tray_menu_items.hpp"
#include "app/updates/menu_refresh.hpp"
#include "tray/gtk/tray_images.hpp"
#include "support/gtk_loop.hpp"
#include "tray/tray_indicator.hpp"
#include "ui_text/ui_text.hpp"
#include "updater/update_manager.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tv::app::tray_menu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::pump_until;
using tray::gtk::RgbaImage;

// A failed decode is recorded without stopping the test, and the caller gets an empty image, so a
// later pixel comparison still runs.
RgbaImage decoded(std::span<const unsigned char> png) {
  auto image = tray::gtk::decode_png(png);
  EXPECT_TRUE(image) << image.error();
  return image.value_or(RgbaImage{});
}

// What the item wrote for one of its frames.
RgbaImage frame_on_disk(const desktop::gtk::TrayItem& item, std::size_t index) {
  std::ifstream in(item.frame_file(index), std::ios::binary);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened yields no bytes, and decoded then receives an empty
  // span.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decoded(bytes);
}

// The application on GTK without windows, logging into a string meanwhile.
class TrayMenuGui : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's directory. Tests
  // within one process get the same path, which is why TearDown removes it.
  void SetUp() override { home_ = fs::temp_directory_path() / ("tv-tray-menu-" + std::to_string(::getpid())); }
  void TearDown() override {
    end_app();
    fs::remove_all(home_);
  }

  // The backend comes first because the App takes it as one of its parts. Only then can attach
  // hand the finished App back to the backend.
  void start_app() {
    auto backend = desktop::gtk::GtkBackend::create({.data_dir = home_, .user_agent = "test"});
    ASSERT_TRUE(backend) << backend.error();
    backend_ = *backend;
    app_ = std::make_shared<desktop::App>(desktop::App::Parts{
        .backend = backend_, .tasks = io_.get_executor(), .url_opener = {}, .main_window = "main"});
    backend_->attach(app_);
  }
  // Takes everything down in the reverse order of construction: the menu items, then the App they
  // were built on, then the backend. It also works when nothing was started, so the loops call it
  // before their first start_app.
  void end_app() {
    if (menu_.items) menu_.items->end();
    menu_ = {};
    app_.reset();
    backend_.reset();
  }

  // Builds the icon and returns what was logged meanwhile.
  std::string build(const TrayArtwork& artwork) {
    std::ostringstream out;
    log::install(log::Settings{log::choose_filter("taviren_voice_lib=info"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    auto built = build_tray_menu(*app_, artwork);
    EXPECT_TRUE(built) << built.error();
    if (built) menu_ = *built;
    // The sink writes into the local stream, so the logger has to be replaced before that stream
    // goes out of scope.
    log::install(log::Settings{log::Filter(), false});
    return out.str();
  }

  fs::path home_;
  // Declared before app_ and so destroyed after it, because the App was given this context's
  // executor. No test here runs the context.
  boost::asio::io_context io_;
  std::shared_ptr<desktop::gtk::GtkBackend> backend_;
  std::shared_ptr<desktop::App> app_;
  TrayMenu menu_;
};

TEST_F(TrayMenuGui, TheArtworkDecidesBetweenAnimationGlyphAndNoImage) {
  // Too short to hold even the eight-byte PNG signature, so it fails to decode as a strip or as a
  // glyph.
  const unsigned char broken[] = {'n', 'o', 'p', 'e'};
  auto embedded = embedded_tray_artwork();
  struct Case {
    const char* name;
    TrayArtwork artwork;
    bool animated;
    std::size_t frames;  // what the item holds; the idle glyph last
    bool warned;
  };
  // The glyph counts for more than the strip. With a good glyph and a broken strip the item still
  // holds one still frame and a warning is logged. With a broken glyph it holds no frame, although
  // the strip is good, and nothing is logged.
  const Case cases[] = {
      {"the embedded artwork", embedded, true, tray::gtk::strip_frame_count + 1, false},
      {"a strip that does not decode", {embedded.idle_glyph, broken}, false, 1, true},
      {"a glyph that does not decode", {broken, embedded.strip}, false, 0, false},
  };
  auto glyph = decoded(embedded.idle_glyph);
  auto first_frame = tray::gtk::cut_frames(decoded(embedded.strip), tray::gtk::strip_frame_count).front();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's icon must be gone before the next one is built from other artwork.
    // TearDown ends the last one.
    end_app();
    start_app();
    auto logged = build(c.artwork);

    EXPECT_EQ(menu_.indicator != nullptr, c.animated);
    auto items = menu_.items;
    ASSERT_TRUE(items);
    auto item = items->item();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->frame_count(), c.frames);
    // With no frames, c.frames - 1 would wrap round to the largest size_t, because the type is
    // unsigned.
    if (c.frames > 0) {
      // At rest the icon shows the glyph.
      EXPECT_EQ(item->shown_frame(), c.frames - 1);
      EXPECT_EQ(frame_on_disk(*item, c.frames - 1).pixels, glyph.pixels);
    }
    // The strip's frames come before the glyph, so index 0 is the first frame cut from the strip.
    if (c.animated) {
      EXPECT_EQ(frame_on_disk(*item, 0).pixels, first_frame.pixels);
    }
    EXPECT_EQ(item->title(), "Taviren Voice");
    EXPECT_EQ(item->item_text("open"), "Нээх");
    EXPECT_EQ(item->item_text("update"), "Шинэчлэл шалгах");
    EXPECT_EQ(item->item_text("quit"), "Гарах");

    // Only the text up to err= is compared, since the rest depends on the decoder's message. In
    // the other cases a single logged line is enough to fail.
    if (c.warned) {
      EXPECT_NE(logged.find("WARN taviren_voice_lib::startup::tray_menu: tray indicator unavailable err="),
                std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

TEST_F(TrayMenuGui, TextsFollowRefreshesFromAnyThreadAndClicksReachTheHandler) {
  start_app();
  build(embedded_tray_artwork());
  auto items = menu_.items;
  ASSERT_TRUE(items);
  auto item = items->item();
  int checks = 0;
  items->set_update_check([&] { ++checks; });

  // The join only shows that the call has returned. The new text may arrive later through the GTK
  // loop, so the test pumps until it is there.
  std::thread([&] { refresh_tray_menu(*items, "0.4.0"); }).join();
  ASSERT_TRUE(pump_until([&] { return item->item_text("update") == "Шинэчлэх (0.4.0)"; }))
      << item->item_text("update");
  // On the test's own thread the refresh takes effect before it returns: nothing is pumped before
  // the checks. Without a version the item goes back to offering a check.
  refresh_tray_menu(*items, std::nullopt);
  EXPECT_EQ(item->item_text("update"), "Шинэчлэл шалгах");
  EXPECT_EQ(item->item_text("open"), "Нээх");

  item->activate("update");
  EXPECT_EQ(checks, 1);

  // At program end the icon goes and takes its frame files along; later
  // refreshes do nothing.
  auto frame_dir = item->frame_file(0).parent_path();
  // The path was read first because it is out of reach once the item is gone. The test then drops
  // its own reference, so that it cannot keep the item and its files alive past end().
  item.reset();
  items->end();
  EXPECT_FALSE(items->item());
  EXPECT_FALSE(fs::exists(frame_dir));
  refresh_tray_menu(*items, "0.5.0");
  // The condition never holds, so this pumps for the whole 50 ms and gives anything the late
  // refresh posted a chance to run.
  pump_until([] { return false; }, 50ms);
}

// New UI strings refresh the menu, which keeps offering the update the
// manager's status holds.
TEST_F(TrayMenuGui, NewStringsKeepTheUpdateStatusInForce) {
  struct Case {
    const char* name;
    updater::UpdateStatus status;
    TrayMenuTexts texts;
  };
  // Only Available fills in the updateReady pattern: "Get {version}" becomes "Get 0.4.0".
  // Downloading carries the same version but shows the plain check text, as UpToDate does.
  const Case cases[] = {
      {"an update available", updater::status::Available{"0.4.0", "", false}, {"Open", "Get 0.4.0", "Quit"}},
      {"downloading it", updater::status::Downloading{"0.4.0", 0, std::nullopt}, {"Open", "Check", "Quit"}},
      {"up to date", updater::status::UpToDate{.checked_at = 1}, {"Open", "Check", "Quit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    end_app();
    start_app();
    build(embedded_tray_artwork());
    auto item = menu_.items->item();
    auto manager = std::make_shared<updater::UpdateManager>(
        updater::UpdateConfig{.api_base = "https://updates.invalid", .pubkey = " ", .current_version = "0.3.0"},
        updater::UpdateManager::Parts{});
    // The status is published and the strings are replaced before the refresh, which has to pick
    // up both.
    manager->publish_status(c.status);
    ui_text::set_string_overrides(nlohmann::json::parse(
        R"({"tray":{"open":"Open","quit":"Quit","updateCheck":"Check","updateReady":"Get {version}"}})"));
    std::thread([&] { updates::refresh_menu_with_update_status(*menu_.items, *manager); }).join();
    // The result is ignored on purpose: on a timeout the comparisons below fail and show the text
    // that was there.
    pump_until([&] { return item->item_text("update") == c.texts.update; }, 2s);
    // Whatever a refresh that should not be would have posted has run by now.
    test::pump_for(100ms);
    // The overrides are not held by the fixture and would carry over into later cases. The item
    // already has its texts, so the checks below still see the English ones.
    ui_text::set_string_overrides(std::nullopt);
    EXPECT_EQ(item->item_text("open"), c.texts.open);
    EXPECT_EQ(item->item_text("update"), c.texts.update);
    EXPECT_EQ(item->item_text("quit"), c.texts.quit);
  }
}

}  // namespace
}  // namespace tv::app::tray_menu
