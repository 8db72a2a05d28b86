#include "injector/inject_job.hpp"

namespace tv::injector {

runtime::Task<InjectOutcome> inject_on_pool(runtime::BlockingPool& pool, std::shared_ptr<Injector> injector,
                                            std::string text, bool type_directly) {
  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  auto job = [injector = std::move(injector), text = std::move(text), type_directly] {
    return injector->inject(text, type_directly);
  };
  try {
    co_return co_await runtime::run_blocking(pool, std::move(job));
  } catch (...) {
    co_return InjectOutcome::blocked;
  }
}

}  // namespace tv::injector
