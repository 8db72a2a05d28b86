#pragma once
// What a quit (the menu's, a launch with --quit, SIGTERM, SIGINT) does with a
// dictation under way: it ends as it would have, within a bound, before the
// event loop ends, so the user's words reach History.
#include "app/dictation/finishing_work.hpp"
#include "runtime/runtime.hpp"
#include "session/session_task.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace tv::app::dictation {

// Room for the recogniser's last answer and a paste, well inside what a
// desktop's logout allows between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds quit_finish_limit{5000};

// How the quit waits out its bound; the runtime's timer unless a test brings
// its own.
using QuitSleep = std::function<runtime::Task<void>(std::chrono::milliseconds)>;

struct QuitParts {
  session::SessionHandle session;
  std::shared_ptr<FinishingWork> work;
  runtime::Executor executor;
  // Ends the event loop; the orderly end of the program follows.
  std::function<void()> exit;
  std::chrono::milliseconds limit = quit_finish_limit;
  QuitSleep sleep = runtime::sleep;
};

class QuitGate {
 public:
  explicit QuitGate(QuitParts parts);

  // The first quit: with nothing under way the loop ends at once. A basic
  // dictation being recorded, recognised or pasted, or a finished one's
  // bookkeeping, is given the bound: the session stops the recording as a
  // stop would and hands the text on before its paste, and the loop ends
  // once all of it is done or the bound has passed. An AI dictation ends in
  // a panel the user could no longer use: the loop ends at once. A later
  // quit ends the loop at once. What is left undone is one WARN naming its
  // stage, never its text.
  void quit();

 private:
  struct Shared {
    explicit Shared(QuitParts made) : parts(std::move(made)) {}
    QuitParts parts;
    std::atomic<bool> asked{false};
    std::atomic<bool> ended{false};
  };
  // Ends the loop once; `ended_by` ("quit", "limit") says in the WARN why
  // the rest was not waited for.
  static void end(Shared& shared, std::string_view ended_by);
  static runtime::Task<void> end_when_finished(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace tv::app::dictation
