#pragma once
// How the program presents itself to the desktop toolkit: its pages, window
// icon, name and user agent.
#include "desktop/gtk/gtk_backend.hpp"

#include <filesystem>

namespace tv::app::windows {

// The web views keep their storage and cache under data_dir.
desktop::gtk::GtkOptions program_gtk_options(std::filesystem::path data_dir);

}  // namespace tv::app::windows
