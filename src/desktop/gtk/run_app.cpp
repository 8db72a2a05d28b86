#include "desktop/gtk/run_app.hpp"

#include "desktop/gtk/desktop_services.hpp"
#include "desktop/gtk/failure_dialog.hpp"

#include "log/log.hpp"

#include <memory>

namespace tv::desktop::gtk {

namespace {
const log::Target logger{"taviren_voice_lib"};
}  // namespace

std::expected<int, std::string> run_app(Builder builder, GtkOptions options,
                                        std::function<void(App&, RunEvent)> on_run_event) {
  auto backend = GtkBackend::create(std::move(options));
  if (!backend) return std::unexpected(backend.error());
  auto app = std::make_shared<App>(App::Parts{.backend = *backend,
                                              .tasks = builder.tasks,
                                              .command_gate = std::move(builder.command_gate),
                                              .version = std::move(builder.version),
                                              .url_opener = std::move(builder.url_opener),
                                              .main_window = std::move(builder.main_window)});
  (*backend)->attach(app);

  for (auto& plugin : builder.plugins) {
    auto started = plugin.start(*app);
    if (!started) return std::unexpected("plugin " + plugin.name + ": " + started.error());
    if (started->exit_now) return started->exit_code;
  }

  auto setup = std::move(builder.setup);
  const std::string product_name = (*backend)->product_name();
  // A failed set-up ends with 1 however its dialog ends: the loop's own
  // signal handlers may end the loop with 0 meanwhile.
  auto setup_failed = std::make_shared<bool>(false);
  int code = (*backend)->run([app, setup, on_run_event, product_name, setup_failed] {
    if (setup) {
      if (auto done = setup(*app); !done) {
        logger.error(fmt::format("Failed to setup app: {}", done.error()));
        *setup_failed = true;
        show_setup_failure(product_name, done.error());
        app->backend().exit(1);
        return;
      }
    }
    // Read while the web process starts (nothing is painted before this
    // callback returns): the settings service takes a while to answer.
    follow_dark_preference();
    if (on_run_event) on_run_event(*app, RunEvent::ready);
  });
  if (on_run_event) on_run_event(*app, RunEvent::exit);
  return *setup_failed ? 1 : code;
}

}  // namespace tv::desktop::gtk
