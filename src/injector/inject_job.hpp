#pragma once
// An insertion run off the program's own threads, as `Injector::inject` needs.

#include "injector/injector.hpp"
#include "runtime/runtime.hpp"

#include <memory>
#include <string>

namespace tv::injector {

// Inserts `text` on the blocking pool; a job that fails counts as blocked.
runtime::Task<InjectOutcome> inject_on_pool(runtime::BlockingPool& pool, std::shared_ptr<Injector> injector,
                                            std::string text, bool type_directly);

}  // namespace tv::injector
