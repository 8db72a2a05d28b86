// The menu-bar artwork as the tray item takes it: PNG bytes decoded into
// plain RGBA, and the animation strip cut into frames.
#include "tray/gtk/tray_images.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tv::tray::gtk {
namespace {

// 2 x 2, 8-bit RGBA: red, half-transparent green / transparent blue, (10,20,30,40).
constexpr unsigned char rgba_png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                      0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
                                      0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00,
                                      0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                                      0x1f, 0x08, 0x1b, 0x18, 0x40, 0x34, 0x97, 0x88, 0x9c, 0x06, 0x00, 0x36,
                                      0xa9, 0x04, 0xe1, 0x66, 0x07, 0x05, 0x49, 0x00, 0x00, 0x00, 0x00, 0x49,
                                      0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// 3 x 1, 8-bit RGB without alpha: (1,2,3), (4,5,6), (7,8,9).
constexpr unsigned char rgb_png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                                     0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02,
                                     0x00, 0x00, 0x00, 0x94, 0x82, 0x83, 0xe3, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44,
                                     0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x64, 0x62, 0x66, 0x61, 0x65, 0x63, 0xe7,
                                     0xe0, 0x04, 0x00, 0x00, 0xaf, 0x00, 0x2e, 0x99, 0xff, 0xe6, 0xa2, 0x00, 0x00,
                                     0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(DecodePng, GivesRgbaRowsWithoutPadding) {
  struct Case {
    std::span<const unsigned char> png;
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
  };
  for (const Case& c : {
           Case{rgba_png, 2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40}},
           // Without an alpha channel every pixel is opaque.
           Case{rgb_png, 3, 1, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
       }) {
    SCOPED_TRACE(c.width);
    auto image = decode_png(c.png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels, c.pixels);
  }
}

TEST(DecodePng, BytesThatAreNoWholePngAreAnError) {
  const unsigned char text[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  for (std::span<const unsigned char> bytes :
       {std::span<const unsigned char>(text), std::span<const unsigned char>(rgba_png).first(40),
        std::span<const unsigned char>()}) {
    SCOPED_TRACE(bytes.size());
    auto image = decode_png(bytes);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
  }
}

// Every byte tells where it sits in the strip.
std::uint8_t strip_byte(int x, int y, int channel) {
  return static_cast<std::uint8_t>((x * 4 + channel) * 7 + y * 13);
}

RgbaImage numbered_strip(int width, int height) {
  RgbaImage strip{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) strip.pixels.push_back(strip_byte(x, y, c));
  return strip;
}

TEST(CutFrames, FrameKIsItsOwnColumnOfTheStrip) {
  struct Case {
    int strip_width;
    int strip_height;
    std::size_t count;
    int frame_width;
  };
  for (const Case& c : {
           Case{1584, 44, strip_frame_count, 72},
           Case{6, 2, 3, 2},
           // The columns past count whole frames are left out.
           Case{1590, 44, strip_frame_count, 72},
       }) {
    SCOPED_TRACE(c.strip_width);
    auto frames = cut_frames(numbered_strip(c.strip_width, c.strip_height), c.count);
    ASSERT_EQ(frames.size(), c.count);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const auto& f = frames[k];
      ASSERT_EQ(f.width, c.frame_width);
      ASSERT_EQ(f.height, c.strip_height);
      ASSERT_EQ(f.pixels.size(), static_cast<std::size_t>(c.frame_width * c.strip_height * 4));
      std::vector<std::uint8_t> expected;
      for (int y = 0; y < c.strip_height; ++y)
        for (int x = 0; x < c.frame_width; ++x)
          for (int ch = 0; ch < 4; ++ch)
            expected.push_back(strip_byte(static_cast<int>(k) * c.frame_width + x, y, ch));
      ASSERT_EQ(f.pixels, expected) << "frame " << k;
    }
  }
}

}  // namespace
}  // namespace tv::tray::gtk
