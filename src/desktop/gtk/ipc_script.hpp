#pragma once
#include <string_view>

namespace tv::desktop::gtk {

// Injected into every page before its own scripts: the transport behind the
// pages' bridge module (window.__TAVIREN_IPC__) and the link-click opener.
extern const std::string_view ipc_script;

}  // namespace tv::desktop::gtk
