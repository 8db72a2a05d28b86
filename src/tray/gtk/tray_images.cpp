/*
 * Turns PNG bytes into pixel buffers with gdk-pixbuf and slices a wide strip into equal frames.
 * decode_png returns rows packed without padding, and cut_frames computes its byte offsets on that
 * basis, so a strip from elsewhere must be packed the same way. Both return copies that hold no
 * reference to their source.
 */
#include "tray/gtk/tray_images.hpp"

#include "desktop/gtk/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tv::tray::gtk {

using desktop::gtk::GObjectPtr;

namespace {

// Takes over the error: the message is copied before the error is freed, so the caller must not
// use it again. The fallback covers a failure that set no error.
std::string take_message(GError* error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const unsigned char> png) {
  GError* error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) return std::unexpected(take_message(error, "no PNG loader"));
  bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
  // Closed even after a failed write, which the loader requires.
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  if (!written || !closed) return std::unexpected(take_message(error, "the PNG could not be decoded"));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded) return std::unexpected("the PNG has no image");

  // Gives a new pixbuf with four channels whether or not the PNG had alpha. FALSE means no colour
  // is turned transparent.
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return std::unexpected("the PNG is not 8-bit RGBA");
  RgbaImage image{gdk_pixbuf_get_width(rgba.get()), gdk_pixbuf_get_height(rgba.get()), {}};
  auto row_bytes = static_cast<std::size_t>(image.width) * 4;
  auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  image.pixels.reserve(row_bytes * static_cast<std::size_t>(image.height));
  // The stride may be longer than the pixels of a row, so rows are copied one by one and the
  // padding is left behind.
  for (int row = 0; row < image.height; ++row) {
    const guchar* start = pixels + stride * static_cast<std::size_t>(row);
    image.pixels.insert(image.pixels.end(), start, start + row_bytes);
  }
  return image;
}

std::vector<RgbaImage> cut_frames(const RgbaImage& strip, std::size_t count) {
  // Count must not be zero. A width that does not divide evenly leaves the extra columns at the
  // right out of every frame.
  auto frame_width = static_cast<std::size_t>(strip.width) / count;
  auto strip_row = static_cast<std::size_t>(strip.width) * 4;
  auto frame_row = frame_width * 4;
  std::vector<RgbaImage> frames;
  frames.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    RgbaImage frame{static_cast<int>(frame_width), strip.height, {}};
    frame.pixels.reserve(frame_row * static_cast<std::size_t>(strip.height));
    for (int r = 0; r < strip.height; ++r) {
      // For a strip 2200 pixels wide and 22 frames, a frame row is 400 bytes and a strip row 8800,
      // so row 2 of frame 3 starts at 17600 + 1200 = 18800.
      auto start = strip.pixels.begin() +
                   static_cast<std::ptrdiff_t>(strip_row * static_cast<std::size_t>(r) + frame_row * k);
      frame.pixels.insert(frame.pixels.end(), start, start + static_cast<std::ptrdiff_t>(frame_row));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace tv::tray::gtk
