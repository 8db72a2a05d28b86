#pragma once
// The toolkit backend of a gui test that needs windows but not the program's
// set-up: the built-in pages, the web data under `data_dir`.
#include "config/assets.hpp"
#include "desktop/gtk/gtk_backend.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tv::test {

inline std::expected<std::shared_ptr<desktop::gtk::GtkBackend>, std::string> make_test_backend(
    const std::filesystem::path& data_dir) {
  return desktop::gtk::GtkBackend::create({.data_dir = data_dir,
                                           .user_agent = "test",
                                           .pages = config::page_source(),
                                           .window_icon_png = {},
                                           .product_name = "Taviren Voice"});
}

}  // namespace tv::test
