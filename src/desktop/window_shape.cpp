#include "desktop/window_shape.hpp"

#include <algorithm>
#include <cmath>

namespace tv::desktop {

namespace {

std::optional<double> finite_number(const json::Json& box, const char* name) {
  auto member = box.find(name);
  if (member == box.end() || !member->is_number()) return std::nullopt;
  double value = member->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<ShapeBox>> read_shape_boxes(const json::Json& boxes) {
  if (!boxes.is_array() || boxes.size() > max_shape_boxes) return std::nullopt;
  std::vector<ShapeBox> read;
  for (const auto& box : boxes) {
    if (!box.is_object()) return std::nullopt;
    auto x = finite_number(box, "x");
    auto y = finite_number(box, "y");
    auto width = finite_number(box, "width");
    auto height = finite_number(box, "height");
    auto radius = finite_number(box, "radius");
    if (!x || !y || !width || !height || !radius || *width < 0 || *height < 0 || *radius < 0) return std::nullopt;
    read.push_back({*x, *y, *width, *height, *radius});
  }
  return read;
}

ShapeBox within_window(const ShapeBox& box, double width, double height) {
  // Summed in the clamp, so a far corner past the range of a double stays at the edge.
  const double left = std::clamp(box.x, 0.0, width);
  const double top = std::clamp(box.y, 0.0, height);
  const double right = std::clamp(box.x + box.width, left, width);
  const double bottom = std::clamp(box.y + box.height, top, height);
  ShapeBox inside{left, top, right - left, bottom - top, 0};
  inside.radius = std::min({box.radius, inside.width / 2, inside.height / 2});
  return inside;
}

std::vector<ShapeRect> shape_rects(const ShapeBox& box) {
  // Partly covered pixels count: the page's edge is drawn smoothed across them.
  const int left = static_cast<int>(std::floor(box.x));
  const int top = static_cast<int>(std::floor(box.y));
  const int width = static_cast<int>(std::ceil(box.x + box.width)) - left;
  const int height = static_cast<int>(std::ceil(box.y + box.height)) - top;
  if (width <= 0 || height <= 0) return {};
  const double radius = std::min({box.radius, width / 2.0, height / 2.0});
  const int corner_rows = static_cast<int>(std::ceil(radius));

  std::vector<ShapeRect> rects;
  // A corner row's inset: where the arc crosses the row's middle, so a pixel
  // is kept when the arc covers at least half of it across.
  auto inset_of = [&](int row) {
    double above_centre = radius - (row + 0.5);
    double reach = std::sqrt(std::max(0.0, radius * radius - above_centre * above_centre));
    return static_cast<int>(std::lround(radius - reach));
  };
  for (int row = 0; row < corner_rows; ++row) {
    int inset = inset_of(row);
    rects.push_back({left + inset, top + row, width - 2 * inset, 1});
  }
  if (height > 2 * corner_rows) rects.push_back({left, top + corner_rows, width, height - 2 * corner_rows});
  for (int row = corner_rows - 1; row >= 0; --row) {
    // The bottom rows mirror the top ones; a box shorter than two radii has
    // its rows met in the middle already.
    int y = top + height - 1 - row;
    if (y < top + corner_rows) continue;
    int inset = inset_of(row);
    rects.push_back({left + inset, y, width - 2 * inset, 1});
  }
  std::erase_if(rects, [](const ShapeRect& r) { return r.width <= 0; });
  return rects;
}

}  // namespace tv::desktop
