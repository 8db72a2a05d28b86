#pragma once
// The GTK 3 + WebKitGTK backend: one shared web context serving the
// application's pages under their origin, one window with its own web view
// per definition, the command channel and events.
#include "desktop/app.hpp"
#include "desktop/backend.hpp"
#include "desktop/page_source.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tv::desktop::gtk {

struct GtkOptions {
  // Where the web views keep local storage and their cache.
  std::filesystem::path data_dir;
  std::string user_agent;
  PageSource pages;
  // The windows' icon (PNG); none when empty.
  std::span<const unsigned char> window_icon_png;
  // Names the program in the dialog of a failed set-up.
  std::string product_name;
  // The one window whose page may open links in the browser; none: no page.
  std::string links_window;
};

class GtkBackend final : public Backend {
 public:
  // Initialises GTK on the calling thread, which becomes the main thread.
  static std::expected<std::shared_ptr<GtkBackend>, std::string> create(GtkOptions options);
  ~GtkBackend() override;

  void attach(std::weak_ptr<App> app) { app_ = std::move(app); }
  const PageSource& pages() const { return options_.pages; }
  const std::string& product_name() const { return options_.product_name; }
  const std::string& links_window() const { return options_.links_window; }

  // Creates a window from its definition; hidden when visible is false.
  std::expected<void, std::string> create_window(const WindowDefinition& definition, bool visible) override;

  // Runs the event loop; on_ready runs once it is running. Returns the exit code.
  int run(std::function<void()> on_ready);

  bool on_main_thread() const override;
  bool post(std::function<void()> fn) override;
  std::vector<std::string> window_labels() const override;
  bool has_window(std::string_view label) const override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  void center(std::string_view label) override;
  bool is_visible(std::string_view label) const override;
  Size outer_size(std::string_view label) const override;
  void set_position(std::string_view label, Position position) override;
  double scale_factor(std::string_view label) const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<std::string> focused_window() const override;
  void run_script(std::string_view label, std::string script) override;
  void exit(int code) override;

  // One command call from the page of a window.
  void deliver(const std::string& label, const std::string& origin, std::string command, const std::string& args,
               std::shared_ptr<Responder> responder);
  // A close request or focus change of a window.
  void window_event(const std::string& label, WindowEvent& event);

  // For tests: the web view of a window.
  WebKitWebView* web_view(std::string_view label) const;
  GtkWidget* gtk_window(std::string_view label) const;

  struct WindowEntry;

 private:
  explicit GtkBackend(GtkOptions options);
  WindowEntry* find(std::string_view label) const;
  struct PostedWork;
  // Called by the work as it runs: its id is read under the lock that post()
  // holds until it has stored it (the work may start on the main thread
  // before g_idle_add_full has returned to another thread).
  void forget_posted(const PostedWork& work);
  // A visible window's page finished loading: once none is loading, the
  // hidden windows' pages load.
  void visible_page_loaded();

  struct DeferredLoad {
    std::string label;
    std::string url;
  };

  GtkOptions options_;
  std::thread::id main_thread_;
  // Posted work not yet run, by its source id: once the loop has ended it is
  // dropped, so a caller waiting for it is answered instead of left hanging.
  std::mutex posted_mutex_;
  bool running_ = true;  // under posted_mutex_
  std::set<unsigned> posted_;
  int exit_code_ = 0;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* first_view_ = nullptr;
  // The pages of windows shown at creation that are still loading; hidden
  // windows' pages wait for them so the first page a user sees loads alone.
  int visible_loads_ = 0;
  std::vector<DeferredLoad> deferred_loads_;
  std::weak_ptr<App> app_;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
};

}  // namespace tv::desktop::gtk
