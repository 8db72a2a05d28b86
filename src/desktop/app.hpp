#pragma once
// The application handle: windows, events and the hop to the main thread.
// Usable from any thread; whatever touches the toolkit runs on the main
// thread (inline when the caller is already there).
#include "desktop/backend.hpp"
#include "desktop/command_gate.hpp"
#include "desktop/invocation.hpp"
#include "desktop/url_opener.hpp"
#include "desktop/window_event.hpp"
#include "events/emitter.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tv::desktop {

enum class DesktopError { window_not_found, event_loop_gone };
std::string_view error_text(DesktopError error);

class App;

// A window by label. Every call is carried out on the main thread; callers on
// other threads wait for it, so never call these from work the main thread is
// itself waiting for.
class Window {
 public:
  Window(std::weak_ptr<App> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  std::expected<void, DesktopError> show() const;
  std::expected<void, DesktopError> hide() const;
  std::expected<void, DesktopError> set_focus() const;
  std::expected<void, DesktopError> center() const;
  std::expected<bool, DesktopError> is_visible() const;
  std::expected<Size, DesktopError> outer_size() const;
  std::expected<void, DesktopError> set_position(Position position) const;
  std::expected<double, DesktopError> scale_factor() const;
  std::expected<std::optional<Monitor>, DesktopError> primary_monitor() const;

 private:
  template <class F>
  auto on_main(F f) const -> std::expected<decltype(f(std::declval<Backend&>())), DesktopError>;

  std::weak_ptr<App> app_;
  std::string label_;
};

using InvokeHandler = std::function<bool(App&, Invocation)>;
using WindowEventHandler = std::function<void(App&, std::string_view label, WindowEvent&)>;
using UrlOpener = std::function<std::expected<void, std::string>(std::string_view url, FailedExit failed_exit)>;
using QuitHandler = std::function<void(App&)>;

class App final : public events::Emitter, public std::enable_shared_from_this<App> {
 public:
  struct Parts {
    std::shared_ptr<Backend> backend;
    boost::asio::any_io_executor tasks;  // where task commands run
    CommandGate command_gate;            // asked before every command, the framework's own too
    std::string version;                 // the answer to cmd_app_version
    UrlOpener url_opener;
    // The window a second launch, the menu and a sign-in bring forward; none:
    // show_main_window does nothing.
    std::string main_window;
  };
  explicit App(Parts parts);

  // The pages' commands and the windows' events go to these once the
  // program's set-up has made what they reach. Main thread, before the first
  // window is made: until then a command is "not found" and an event goes
  // nowhere.
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  void set_window_event_handler(WindowEventHandler handler) { window_event_handler_ = std::move(handler); }
  // What a quit does: the program may finish work under way first, then
  // calls exit. Main thread; until it is set a quit exits at once with 0.
  void set_quit_handler(QuitHandler handler) { quit_handler_ = std::move(handler); }

  // Runs fn on the main thread: inline when already there, else queued.
  void post_to_main(std::function<void()> fn);
  bool on_main_thread() const;
  boost::asio::any_io_executor executor() const { return tasks_; }
  Backend& backend() { return *backend_; }

  // Creates a window from its definition (on the main thread).
  std::expected<void, std::string> create_window(const WindowDefinition& definition, bool visible);
  // The window with this label, if it exists.
  std::optional<Window> window(std::string_view label);
  // Shows the main window, then gives it the focus; a failure of one does
  // not stop the other.
  void show_main_window();

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override;

  // The error when the opener cannot start; a later failure of the opener
  // (it started but could not open the address) goes to failed_exit.
  std::expected<void, std::string> open_url(std::string_view url, FailedExit failed_exit = {}) const;
  void exit(int code);
  // A quit the user or the desktop asked for (the menu, a launch that asks
  // to quit, SIGTERM, SIGINT): goes to the quit handler on the main thread.
  void quit();

  // Toolkit side: one call from a page. Asks the command gate, answers
  // the framework's own commands and hands the rest to the invoke handler.
  void handle_invocation(std::string_view window_label, std::string_view origin, std::string command,
                         std::string_view payload_json, std::shared_ptr<Responder> responder);
  // Toolkit side: a window event, given to the window-event handler.
  void handle_window_event(std::string_view label, WindowEvent& event);
  // Our window that holds the keyboard focus, if one does. From another
  // thread it asks the main thread and waits at most `limit` for the answer
  // (none then).
  std::optional<std::string> focused_window(std::chrono::milliseconds limit) const;
  // Toolkit side: a page (re)loaded in the window; its listeners are gone.
  void page_loaded(std::string_view label);
  bool listens(std::string_view label, std::string_view event) const;

 private:
  void deliver(std::optional<std::string> label, std::string event, std::string script);

  std::shared_ptr<Backend> backend_;
  boost::asio::any_io_executor tasks_;
  CommandGate command_gate_;
  std::string version_;
  UrlOpener url_opener_;
  std::string main_window_;
  InvokeHandler invoke_handler_;
  WindowEventHandler window_event_handler_;
  QuitHandler quit_handler_;
  // Window label -> events its page listens to; main thread only.
  std::map<std::string, std::set<std::string>, std::less<>> listeners_;
};

// The script that hands an event to the page's transport.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace tv::desktop
