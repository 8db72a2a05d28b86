/*
 * Finds and presses buttons of another process through the AT-SPI accessibility tree. Every search
 * goes through walk_process, which picks the desktop's applications by pid and goes through each
 * depth first until the visitor answers true. press_button ends the search at a button it can act
 * on, while button_names lets it run through the whole tree. press_when_shown polls the first and
 * needs the second only to word its error.
 */
#include "e2e/page_buttons.hpp"

#include <atspi/atspi.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace tv::e2e {
namespace {

// AT-SPI hands out the desktop and each child as a reference the caller owns; Node gives it back
// at the end of its scope.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Node = std::unique_ptr<AtspiAccessible, Unref>;

std::string trimmed(const char* text) {
  std::string_view view = text ? text : "";
  const auto first = view.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  // A visible character exists here, so the second search cannot fail: "  OK \n" has its first at
  // 2 and its last at 3, which keeps 2 characters.
  return std::string(view.substr(first, view.find_last_not_of(" \t\n") - first + 1));
}

std::string name_of(AtspiAccessible* node) {
  // The returned string belongs to the caller, and is null when the call fails: such a node gets
  // an empty name.
  gchar* name = atspi_accessible_get_name(node, nullptr);
  std::string out = trimmed(name);
  g_free(name);
  return out;
}

bool is_button(AtspiAccessible* node) { return atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_PUSH_BUTTON; }

bool enabled(AtspiAccessible* node) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  // A node whose states cannot be read counts as disabled.
  const bool on = states && atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
  if (states) g_object_unref(states);
  return on;
}

// Depth first through the tree below `node` until `visit` answers true.
bool walk(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit) {
  if (visit(node)) return true;
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    Node child(atspi_accessible_get_child_at_index(node, i, nullptr));
    // The page can change between the count and this call, so a child may be missing; its siblings
    // are still visited.
    if (child && walk(child.get(), visit)) return true;
  }
  return false;
}

// Walks the applications of process `pid`, read afresh: the pages change
// under the cache.
bool walk_process(pid_t pid, const std::function<bool(AtspiAccessible*)>& visit) {
  // Initialised once per test process; a failure is remembered and makes each later walk answer
  // false.
  static const bool ready = [] {
    const int started = atspi_init();
    return started == 0 || started == 1;  // 1: already started
  }();
  if (!ready) return false;
  Node desktop(atspi_get_desktop(0));
  if (!desktop) return false;
  const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < count; ++i) {
    Node app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!app || atspi_accessible_get_process_id(app.get(), nullptr) != static_cast<guint>(pid)) continue;
    atspi_accessible_clear_cache(app.get());
    if (walk(app.get(), visit)) return true;
  }
  return false;
}

}  // namespace

bool press_button(pid_t pid, std::string_view name) {
  bool pressed = false;
  walk_process(pid, [&](AtspiAccessible* node) {
    // Answering false goes on with the search, so a disabled button does not hide an enabled one
    // of the same name.
    if (!is_button(node) || name_of(node) != name || !enabled(node)) return false;
    AtspiAction* action = atspi_accessible_get_action_iface(node);
    if (!action) return false;
    // Index 0 is the button's first action. The walk ends here even if the action fails, and the
    // caller then gets false.
    pressed = atspi_action_do_action(action, 0, nullptr);
    g_object_unref(action);
    return true;
  });
  return pressed;
}

std::vector<std::string> button_names(pid_t pid) {
  std::vector<std::string> names;
  walk_process(pid, [&](AtspiAccessible* node) {
    if (is_button(node)) names.push_back(name_of(node));
    return false;
  });
  return names;
}

std::string page_text(std::string_view key) {
  // Parsed at the first call and kept. The key "tabs/settings" becomes the pointer
  // "/tabs/settings"; an unknown key throws.
  static const nlohmann::json strings = nlohmann::json::parse(std::ifstream(TV_PAGE_STRINGS));
  return strings.at(nlohmann::json::json_pointer("/" + std::string(key))).get<std::string>();
}

std::expected<void, std::string> press_when_shown(pid_t pid, std::string_view key, std::chrono::milliseconds limit,
                                                  const std::function<bool()>& ended) {
  const std::string name = page_text(key);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    if (press_button(pid, name)) return {};
    // Checked after the attempt, so even a limit of zero tries once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (ended()) return std::unexpected("the program ended before a button \"" + name + "\" showed");
  std::string shown;
  for (const auto& button : button_names(pid)) shown += (shown.empty() ? "" : " | ") + button;
  return std::unexpected("no button \"" + name + "\" among: " + shown);
}

}  // namespace tv::e2e
