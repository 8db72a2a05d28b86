#include "ui_text/ui_text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tv::ui_text {
namespace {

class UiTextTest : public ::testing::Test {
 protected:
  void TearDown() override { set_string_overrides(std::nullopt); }
};

struct Lookup {
  const char* key;
  const char* text;
};

TEST_F(UiTextTest, DefaultsOrTheKeyItself) {
  const Lookup cases[] = {
      {"tray.open", "Нээх"},
      {"tray.quit", "Гарах"},
      {"tray.updateReady", "Шинэчлэх ({version})"},  // placeholder left to the caller
      {"tray.tooltip", "Taviren Voice"},
      {"tray.tooltipListening", "Taviren Voice — бичиж байна…"},
      {"tray.tooltipBusy", "Taviren Voice — боловсруулж байна…"},
      {"history.sync.synced", ""},                                         // an empty text is a text
      {"tray", "tray"},                                                    // ends at a group
      {"tray.nothing", "tray.nothing"},                                    // member the group lacks
      {"errors.mic-permission-missing", "errors.mic-permission-missing"},  // platform group
      {"", ""},
      {"tray.", "tray."},
      {".tray.open", ".tray.open"},
      {"tray..open", "tray..open"},
      {"Tray.Open", "Tray.Open"},  // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(ui_text(c.key), c.text) << c.key;
}

TEST_F(UiTextTest, OverridesGoPathByPath) {
  set_string_overrides(nlohmann::json::parse(R"({"tray":{"open":"Open it","quit":7,"tooltip":null,
    "tooltipBusy":{"x":"y"}}})"));
  const Lookup cases[] = {
      {"tray.open", "Open it"},
      {"tray.quit", "Гарах"},  // a number falls back to the default
      {"tray.tooltip", "Taviren Voice"},
      {"tray.tooltipBusy", "Taviren Voice — боловсруулж байна…"},
      {"tray.updateCheck", "Шинэчлэл шалгах"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui_text(c.key), c.text) << c.key;

  set_string_overrides(std::nullopt);
  EXPECT_EQ(ui_text("tray.open"), "Нээх");
}

TEST_F(UiTextTest, OverridesThatAreNotAnObjectAreIgnored) {
  set_string_overrides(nlohmann::json::array({"tray"}));
  EXPECT_EQ(ui_text("tray.open"), "Нээх");
}

TEST(JsonPathText, WalksObjectsOnly) {
  auto doc = nlohmann::json::parse(R"({"a":{"b":"x","":{"":"empty"},"n":1,"arr":["z"]},"":"root"})");
  EXPECT_EQ(json_path_text(doc, "a.b"), "x");
  EXPECT_EQ(json_path_text(doc, "a..").value_or("-"), "empty");
  EXPECT_EQ(json_path_text(doc, "").value_or("-"), "root");
  EXPECT_FALSE(json_path_text(doc, "a.n"));
  EXPECT_FALSE(json_path_text(doc, "a.arr.0"));
  EXPECT_FALSE(json_path_text(doc, "a.b.c"));
  EXPECT_FALSE(json_path_text(nlohmann::json("x"), ""));
}

TEST_F(UiTextTest, ManyFirstLookupsAtOnceAgree) {
  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = ui_text("tray.open"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), std::set<std::string>{"Нээх"});
}

}  // namespace
}  // namespace tv::ui_text
