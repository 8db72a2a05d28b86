/*
 * Carries window calls, events and page commands between arbitrary threads and the main thread
 * that owns the backend. Calls that need an answer go through wait_on_main, which blocks the
 * caller; the others go through post_to_main and return without a result. Page commands arrive in
 * handle_invocation, which also fills listeners_; deliver reads that map later to decide which
 * windows get an event's script. listeners_ has no lock, so everything that touches it must run on
 * the main thread.
 */
#include "desktop/app.hpp"


namespace tv::desktop {

std::string_view error_text(DesktopError error) {
  switch (error) {
    case DesktopError::window_not_found: return "window not found";
    case DesktopError::event_loop_gone: return "the event loop has ended";
  }
  return "unknown error";
}

namespace {

// With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw from
// dump.
std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// `limit`: how long to wait at most; an answer not come by then counts as
// the loop being gone (it may end before it runs the call).
template <class R>
std::expected<R, DesktopError> wait_on_main(Backend& backend, std::function<R()> fn,
                                            std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  // Queueing here and then waiting would block the very thread that has to run fn.
  if (backend.on_main_thread()) return fn();
  // std::promise cannot be copied, so the queued lambda shares it. Sharing also keeps it alive
  // when a timed wait gives up and fn runs afterwards.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  if (!backend.post([promise, fn = std::move(fn)] { promise->set_value(fn()); })) {
    return std::unexpected(DesktopError::event_loop_gone);
  }
  if (limit && future.wait_for(*limit) != std::future_status::ready) {
    return std::unexpected(DesktopError::event_loop_gone);
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(DesktopError::event_loop_gone);  // the loop ended before running it
  }
}

}  // namespace

// Checks that the window exists and calls f in the same main-thread hop, so no other main-thread
// work can close the window in between. The inner result tells a missing window from a failed hop:
// a bool when f returns void, otherwise an optional around f's value.
template <class F>
auto Window::on_main(F f) const -> std::expected<decltype(f(std::declval<Backend&>())), DesktopError> {
  using R = decltype(f(std::declval<Backend&>()));
  // Holding the App for the whole wait keeps the backend reference below valid.
  auto app = app_.lock();
  if (!app) return std::unexpected(DesktopError::event_loop_gone);
  auto& backend = app->backend();
  std::string label = label_;
  if constexpr (std::is_void_v<R>) {
    auto done = wait_on_main<bool>(backend, [&backend, label, f] {
      if (!backend.has_window(label)) return false;
      f(backend);
      return true;
    });
    if (!done) return std::unexpected(done.error());
    if (!*done) return std::unexpected(DesktopError::window_not_found);
    return {};
  } else {
    auto result = wait_on_main<std::optional<R>>(backend, [&backend, label, f]() -> std::optional<R> {
      if (!backend.has_window(label)) return std::nullopt;
      return f(backend);
    });
    if (!result) return std::unexpected(result.error());
    if (!*result) return std::unexpected(DesktopError::window_not_found);
    return std::move(**result);
  }
}

std::expected<void, DesktopError> Window::show() const {
  return on_main([l = label_](Backend& b) { b.show(l); });
}
std::expected<void, DesktopError> Window::hide() const {
  return on_main([l = label_](Backend& b) { b.hide(l); });
}
std::expected<void, DesktopError> Window::set_focus() const {
  return on_main([l = label_](Backend& b) { b.focus(l); });
}
std::expected<void, DesktopError> Window::center() const {
  return on_main([l = label_](Backend& b) { b.center(l); });
}
std::expected<bool, DesktopError> Window::is_visible() const {
  return on_main([l = label_](Backend& b) { return b.is_visible(l); });
}
std::expected<Size, DesktopError> Window::outer_size() const {
  return on_main([l = label_](Backend& b) { return b.outer_size(l); });
}
std::expected<void, DesktopError> Window::set_position(Position position) const {
  return on_main([l = label_, position](Backend& b) { b.set_position(l, position); });
}
std::expected<double, DesktopError> Window::scale_factor() const {
  return on_main([l = label_](Backend& b) { return b.scale_factor(l); });
}
// Here the value is itself optional: on_main's outer empty optional means no such window, the
// inner one means the backend named no primary monitor.
std::expected<std::optional<Monitor>, DesktopError> Window::primary_monitor() const {
  return on_main([](Backend& b) { return b.primary_monitor(); });
}

// The App must be owned by a shared_ptr: deliver, exit and quit call shared_from_this, which
// throws otherwise. The backend must not be null, as it is used without a check.
App::App(Parts parts)
    : backend_(std::move(parts.backend)),
      tasks_(std::move(parts.tasks)),
      command_gate_(std::move(parts.command_gate)),
      version_(std::move(parts.version)),
      url_opener_(std::move(parts.url_opener)),
      main_window_(std::move(parts.main_window)) {}

bool App::on_main_thread() const { return backend_->on_main_thread(); }

// On the main thread fn has finished when this returns, and so runs ahead of work already queued.
// From other threads the result of post is ignored, so a refused call is dropped silently.
void App::post_to_main(std::function<void()> fn) {
  if (backend_->on_main_thread()) {
    fn();
    return;
  }
  backend_->post(std::move(fn));
}

std::expected<void, std::string> App::create_window(const WindowDefinition& definition, bool visible) {
  // The definition is captured by reference, which relies on this wait having no time limit.
  auto created = wait_on_main<std::expected<void, std::string>>(*backend_, [this, &definition, visible] {
    return backend_->create_window(definition, visible);
  });
  if (!created) return std::unexpected(std::string(error_text(created.error())));
  return *created;
}

// A failed hop and a missing window both give nullopt. The returned Window holds the App weakly
// and may outlive the real window; its calls check again and then report window_not_found.
std::optional<Window> App::window(std::string_view label) {
  auto exists = wait_on_main<bool>(*backend_, [this, l = std::string(label)] { return backend_->has_window(l); });
  if (!exists || !*exists) return std::nullopt;
  return Window(weak_from_this(), std::string(label));
}

void App::show_main_window() {
  post_to_main([this] {
    if (main_window_.empty() || !backend_->has_window(main_window_)) return;
    backend_->show(main_window_);
    backend_->focus(main_window_);
  });
}

// Dumping the name as JSON quotes and escapes it for use as a script literal: event "saved" with
// {"id":1} ends in __dispatch("saved",{"id":1}). The && guard makes the script do nothing in a
// page that lacks the transport object.
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return "window.__TAVIREN_IPC__&&window.__TAVIREN_IPC__.__dispatch(" + json_text(std::string(event)) + "," +
         json_text(payload) + ");";
}

// The script is already built by the caller, so later changes to the payload have no effect. No
// label means every window; an event no page listens to is dropped, not kept for later.
void App::deliver(std::optional<std::string> label, std::string event, std::string script) {
  post_to_main(
      [self = shared_from_this(), label = std::move(label), event = std::move(event), script = std::move(script)] {
        for (const auto& window : self->backend_->window_labels()) {
          if (label && *label != window) continue;
          if (self->listens(window, event)) self->backend_->run_script(window, script);
        }
      });
}

void App::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  deliver(std::nullopt, std::string(event), event_script(event, payload));
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  deliver(std::string(label), std::string(event), event_script(event, payload));
}

std::expected<void, std::string> App::open_url(std::string_view url, FailedExit failed_exit) const {
  if (!url_opener_) return std::unexpected("no URL opener");
  return url_opener_(url, std::move(failed_exit));
}

void App::exit(int code) {
  post_to_main([self = shared_from_this(), code] { self->backend_->exit(code); });
}

void App::quit() {
  post_to_main([self = shared_from_this()] {
    if (self->quit_handler_) {
      self->quit_handler_(*self);
    } else {
      self->backend_->exit(0);
    }
  });
}

bool App::listens(std::string_view label, std::string_view event) const {
  auto it = listeners_.find(label);
  // The map compares transparently and takes a string_view; the set inside does not, so it needs a
  // std::string.
  return it != listeners_.end() && it->second.contains(std::string(event));
}

void App::page_loaded(std::string_view label) {
  auto it = listeners_.find(label);
  if (it != listeners_.end()) it->second.clear();
}

void App::handle_window_event(std::string_view label, WindowEvent& event) {
  if (window_event_handler_) window_event_handler_(*this, label, event);
}

// Empty can mean no focused window, a refused post or an expired limit. On the main thread the
// call runs inline and the limit plays no part.
std::optional<std::string> App::focused_window(std::chrono::milliseconds limit) const {
  // The backend pointer is copied into the lambda because the call may still run after the limit
  // has passed, when this App may be gone.
  auto focused = wait_on_main<std::optional<std::string>>(
      *backend_, [backend = backend_] { return backend->focused_window(); }, limit);
  return focused ? *focused : std::nullopt;
}

// Every path answers the responder here except one: when the invoke handler returns true,
// answering is left to it.
void App::handle_invocation(std::string_view window_label, std::string_view origin, std::string command,
                            std::string_view payload_json, std::shared_ptr<Responder> responder) {
  // Without a gate every command is refused, the framework's own included.
  auto allowed = command_gate_ ? command_gate_(command, {window_label, origin})
                               : std::unexpected("Command " + command + " not allowed by ACL");
  if (!allowed) {
    responder->answer(std::unexpected(allowed.error()));
    return;
  }
  // Read strictly: record readers refuse a member given twice.
  auto payload = read_payload(payload_json);
  const json::Json& args = payload->value();

  if (command == cmd_listen || command == cmd_unlisten) {
    auto it = args.is_object() ? args.find("event") : args.end();
    // One message covers a payload that is no object, an absent `event` and an `event` that is not
    // a string.
    if (!args.is_object() || it == args.end() || !it->is_string()) {
      responder->answer(std::unexpected("invalid args for command " + command + ": missing key `event`"));
      return;
    }
    // Listening twice stores the event once, so a single unlisten ends it. Unlistening to an
    // unknown event changes nothing and still succeeds.
    auto& events = listeners_[std::string(window_label)];
    if (command == cmd_listen) {
      events.insert(it->get<std::string>());
    } else {
      events.erase(it->get<std::string>());
    }
    responder->answer(nullptr);
    return;
  }
  if (command == cmd_app_version) {
    responder->answer(nlohmann::ordered_json(version_));
    return;
  }

  // The command and the responder are copied, not moved, because the "not found" answer below
  // still needs them.
  Invocation invocation{.command = command,
                        .payload = std::move(payload),
                        .window_label = std::string(window_label),
                        .responder = responder};
  if (!invoke_handler_ || !invoke_handler_(*this, std::move(invocation))) {
    responder->answer(std::unexpected("command " + command + " not found"));
  }
}

}  // namespace tv::desktop
