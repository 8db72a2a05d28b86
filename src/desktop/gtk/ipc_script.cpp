#include "desktop/gtk/ipc_script.hpp"

#include "config/bridge_transport.hpp"

namespace tv::desktop::gtk {

const std::string_view ipc_script = config::bridge_transport_js;

}  // namespace tv::desktop::gtk
