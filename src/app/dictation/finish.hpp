#pragma once
// The finish task: every finished dictation becomes a history row, a usage
// count and an analytics event, and the pages are told to refresh. One at a
// time, in the order the dictations finished.
#include "app/dictation/keep.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "session/types.hpp"
#include "app/dictation/finishing_work.hpp"

#include <functional>
#include <memory>

namespace tv::app::dictation {

struct DictationFinishParts {
  KeepParts keep;
  std::shared_ptr<FinishingWork> work;
};

// A finished dictation on its way to the finish task, with the hold that
// marks its bookkeeping as running from the moment the session handed it
// over: the session reports idle before the finish task takes it, and an
// update restart in between would lose it.
struct QueuedDictation {
  session::DictationDone done;
  FinishingWork::Hold hold;
};

// The session's `done` port: takes the hold at once, then queues.
std::function<void(session::DictationDone)> hand_over(runtime::UnboundedSender<QueuedDictation> sender,
                                                      std::shared_ptr<FinishingWork> work);

// Keeps one dictation (keep_dictation), holding the finishing work busy.
runtime::Task<void> finish_dictation(const DictationFinishParts& parts, session::DictationDone done);

// Until the channel closes; each hold is released once its bookkeeping ends.
runtime::Task<void> finish_dictations(DictationFinishParts parts, runtime::Receiver<QueuedDictation> receiver);

}  // namespace tv::app::dictation
