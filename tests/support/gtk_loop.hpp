#pragma once
// Driving the GTK loop from a gui test's own thread, and scripts in a page.
#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tv::test {

// Runs the loop until the condition holds or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds span) {
  pump_until([] { return false; }, span);
}

// Runs an async function body in the page and returns its result as text;
// a script that throws is a test failure. The reply may come after the limit
// (or never): the callback then owns the result, so it never writes into a
// returned frame.
inline std::optional<std::string> eval(WebKitWebView* view, const std::string& body,
                                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  struct Result {
    bool finished = false;
    std::optional<std::string> text;
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> owner(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **owner;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res,
                                                                                &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          r.text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          ADD_FAILURE() << "script failed: " << error->message;
          g_error_free(error);
        }
        r.finished = true;
      },
      new std::shared_ptr<Result>(result));
  if (!pump_until([&] { return result->finished; }, limit)) return std::nullopt;
  return result->text;
}

}  // namespace tv::test
