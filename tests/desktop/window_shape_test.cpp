#include "desktop/window_shape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tv::desktop {
namespace {

// The kept pixels of each row, as [first, end) columns; a row given twice
// fails the test.
std::map<int, std::pair<int, int>> rows_of(const std::vector<ShapeRect>& rects) {
  std::map<int, std::pair<int, int>> rows;
  for (const auto& r : rects) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      EXPECT_TRUE(rows.emplace(y, std::pair{r.x, r.x + r.width}).second) << "row " << y << " given twice";
    }
  }
  return rows;
}

// How far a point lies outside a box with rounded corners (negative: inside).
double outside_by(const ShapeBox& box, double px, double py) {
  double r = std::min({box.radius, box.width / 2, box.height / 2});
  double cx = std::clamp(px, box.x + r, box.x + box.width - r);
  double cy = std::clamp(py, box.y + r, box.y + box.height - r);
  return std::hypot(px - cx, py - cy) - r;
}

TEST(WindowShape, KeepsExactlyThePixelsWhoseCentresTheRoundedBoxCovers) {
  const std::vector<ShapeBox> boxes = {
      {.x = 12, .y = 100, .width = 240, .height = 51, .radius = 9999},  // the pill: radius held to half
      {.x = 12, .y = 100, .width = 240, .height = 52, .radius = 9999},
      {.x = 10, .y = 10, .width = 640, .height = 420, .radius = 16},  // the AI panel's card
      {.x = 0, .y = 0, .width = 30, .height = 80, .radius = 40},      // taller than wide
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(testing::Message() << box.width << "x" << box.height << " r" << box.radius);
    auto rows = rows_of(shape_rects(box));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(box.height));
    EXPECT_EQ(rows.begin()->first, box.y);
    for (const auto& [y, span] : rows) {
      const int mirrored = static_cast<int>(box.y + box.y + box.height - 1) - y;
      EXPECT_EQ(rows.at(mirrored), span) << "the bottom mirrors the top at row " << y;
      for (int x = static_cast<int>(box.x) - 1; x <= box.x + box.width; ++x) {
        double distance = outside_by(box, x + 0.5, y + 0.5);
        bool kept = x >= span.first && x < span.second;
        if (std::abs(distance) < 1e-9) continue;  // exactly on the edge: either way
        EXPECT_EQ(kept, distance < 0) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(WindowShape, CoversPartlyCoveredPixelsAndNothingForAnEmptyBox) {
  EXPECT_EQ(shape_rects({.x = 10.5, .y = 3.25, .width = 20, .height = 4.5, .radius = 0}),
            (std::vector<ShapeRect>{{10, 3, 21, 5}}));
  EXPECT_TRUE(shape_rects({.x = 5, .y = 5, .width = 0, .height = 30, .radius = 4}).empty());
  EXPECT_TRUE(shape_rects({.x = 5, .y = 5, .width = 30, .height = 0, .radius = 0}).empty());
}

TEST(WindowShape, ReadsOnlyAListOfWholeBoxes) {
  auto boxes = read_shape_boxes(json::Json::parse(R"([{"x":12,"y":21.5,"width":416,"height":51,"radius":9999}])"));
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->size(), 1u);
  EXPECT_EQ((*boxes)[0].y, 21.5);
  EXPECT_EQ((*boxes)[0].radius, 9999);
  auto none = read_shape_boxes(json::Json::array());
  ASSERT_TRUE(none) << "nothing drawn is a shape too";
  EXPECT_TRUE(none->empty());

  json::Json too_many = json::Json::array();
  for (std::size_t i = 0; i <= max_shape_boxes; ++i)
    too_many.push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"radius", 0}});
  for (const auto& refused : {
           json::Json::parse(R"({"x":0,"y":0,"width":1,"height":1,"radius":0})"),
           json::Json::parse(R"([[0,0,1,1,0]])"),
           json::Json::parse(R"([{"x":0,"y":0,"width":1,"height":1}])"),
           json::Json::parse(R"([{"x":"0","y":0,"width":1,"height":1,"radius":0}])"),
           json::Json::parse(R"([{"x":0,"y":0,"width":-1,"height":1,"radius":0}])"),
           json::Json::parse(R"([{"x":0,"y":0,"width":1,"height":-1,"radius":0}])"),
           json::Json::parse(R"([{"x":0,"y":0,"width":1,"height":1,"radius":-2}])"),
           json::Json::array({{{"x", 0}, {"y", 0}, {"width", INFINITY}, {"height", 1}, {"radius", 0}}}),
           too_many,
       }) {
    EXPECT_FALSE(read_shape_boxes(refused)) << refused.dump();
  }
}

// A page may report any box: a 200,000 px box with a 10,000 px radius took
// the main thread for over a minute, one of 2e9 px threw bad_alloc. Within
// the window each costs no more than the window's own rows.
TEST(WindowShape, ABoxIsBoundByTheWindow) {
  struct Case {
    const char* name;
    ShapeBox box;
    ShapeBox inside;
  };
  const double w = 440;
  const double h = 120;
  const std::vector<Case> cases{
      {"within", {12, 20, 416, 51, 9999}, {12, 20, 416, 51, 25.5}},
      {"huge, huge radius", {0, 0, 200'000, 200'000, 10'000}, {0, 0, w, h, 60}},
      {"past the range of an int", {-2e9, -2e9, 4e9, 4e9, 2e9}, {0, 0, w, h, 60}},
      {"far corner past the range of a double", {10, 10, 1.7e308, 1.7e308, 0}, {10, 10, w - 10, h - 10, 0}},
      {"hanging over the right edge", {400, 100, 100, 50, 30}, {400, 100, 40, 20, 10}},
      {"wholly outside", {500, 200, 10, 10, 5}, {w, h, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeBox inside = within_window(c.box, w, h);
    EXPECT_EQ(inside.x, c.inside.x);
    EXPECT_EQ(inside.y, c.inside.y);
    EXPECT_EQ(inside.width, c.inside.width);
    EXPECT_EQ(inside.height, c.inside.height);
    EXPECT_EQ(inside.radius, c.inside.radius);
    const auto rects = shape_rects(inside);
    EXPECT_LE(rects.size(), static_cast<std::size_t>(h));
    for (const auto& r : rects) {
      EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h)
          << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
  }
}

}  // namespace
}  // namespace tv::desktop
