#pragma once
// The part of a window its page draws, as the page reports it: boxes with
// rounded corners in the window's coordinates (CSS pixels). A window that
// cannot show transparency is cut to these, so what lies outside them stays
// the desktop's instead of a painted rectangle.
#include "json/read.hpp"

#include <optional>
#include <vector>

namespace tv::desktop {

struct ShapeBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;  // of every corner
};

struct ShapeRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// More boxes than a page has any use for are refused with the message.
inline constexpr std::size_t max_shape_boxes = 16;

// The boxes of a page's message, [{"x","y","width","height","radius"}, …];
// none when it is not such a list of finite numbers, sizes not negative.
std::optional<std::vector<ShapeBox>> read_shape_boxes(const json::Json& boxes);

// The part of a box inside a window of `width` × `height` (from 0,0), its
// radius held to half the part's shorter side. A page may report any size,
// and a shape's pixels cost time and memory by the box's size; nothing
// outside the window is drawn anyway.
ShapeBox within_window(const ShapeBox& box, double width, double height);

// The whole pixels covering a box with its corners rounded: a rectangle for
// the straight middle and one row each for the corners' rows. The radius is
// held to half the shorter side, as a page draws it.
std::vector<ShapeRect> shape_rects(const ShapeBox& box);

}  // namespace tv::desktop
