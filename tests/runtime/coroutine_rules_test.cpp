// The safe forms of src/runtime/coroutine_rules.md, as the program writes
// them. An object destroyed twice shows as a live count below zero.

#include "runtime/channel.hpp"
#include "runtime/watch.hpp"

#include "runtime/fixture.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tv::runtime::testing {
namespace {

class Counted {
 public:
  static inline std::atomic<int> live{0};

  explicit Counted(std::string text) : text_(std::move(text)) { ++live; }
  Counted(const Counted& other) : text_(other.text_) { ++live; }
  Counted(Counted&& other) noexcept : text_(std::move(other.text_)) { ++live; }
  Counted& operator=(const Counted&) = delete;
  Counted& operator=(Counted&&) = delete;
  ~Counted() { --live; }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Owning {
  Counted counted;
  std::vector<std::string> words;
};

struct Plain {
  int number;
  std::chrono::milliseconds wait;
};

template <class T>
Task<T> after_a_hop(T value) {
  co_await sleep(0ms);
  co_return value;
}

template <class F>
Task<std::invoke_result_t<F&>> call_after_a_hop(F f) {
  co_await sleep(0ms);
  co_return f();
}

class CoroutineRulesTest : public RuntimeTest {
 protected:
  void SetUp() override { Counted::live = 0; }
};

// see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
TEST_F(CoroutineRulesTest, OwningAggregatesAreNamedBeforeTheAwait) {
  auto shared = std::make_shared<Counted>("captured");
  const std::string got = run([](const std::shared_ptr<Counted>& shared) -> Task<std::string> {
    auto job = [shared, copy = *shared] { return shared->text() + "+" + copy.text(); };
    std::string from_lambda = co_await call_after_a_hop(std::move(job));
    Owning owning{.counted = Counted("member"), .words = {"a", "b"}};
    Owning moved = co_await after_a_hop(std::move(owning));
    std::vector<std::string> listed{"x", "y", "z"};
    std::vector<std::string> list = co_await after_a_hop(std::move(listed));
    co_return from_lambda + " " + moved.counted.text() + moved.words[1] + " " + list[2];
  }(shared));
  EXPECT_EQ(got, "captured+captured memberb z");
  EXPECT_EQ(shared.use_count(), 1);
  shared.reset();
  EXPECT_EQ(Counted::live.load(), 0);
}

// Destroying these twice does nothing, so they stay inline.
TEST_F(CoroutineRulesTest, AggregatesThatOwnNothingStayInline) {
  int base = 40;
  const int got = run([](int& base) -> Task<int> {
    Plain plain = co_await after_a_hop(Plain{.number = 2, .wait = 5ms});
    auto read = co_await after_a_hop([&base] { return base; });
    co_return read() + plain.number + static_cast<int>(plain.wait.count());
  }(base));
  EXPECT_EQ(got, 47);
}

// see src/runtime/coroutine_rules.md: no co_await in a condition
// Each loop is its coroutine's first statement, with no locals before it:
// the frame layout in which an await in the condition crashed.
Task<int> follow(WatchReceiver<int> follower, std::shared_ptr<int> last) {
  for (;;) {
    const bool changed = co_await follower.changed();
    if (!changed) co_return *last;
    *last = follower.get();
  }
}

Task<int> add_up(Receiver<int> values, std::shared_ptr<int> sum) {
  while (auto value = co_await values.recv()) *sum += *value;
  co_return *sum;
}

TEST_F(CoroutineRulesTest, AwaitsAreNamedBeforeTheyAreTested) {
  auto watch = std::make_unique<Watch<int>>(0);
  auto followed = oneshot_result(runtime_, follow(watch->subscribe(), std::make_shared<int>(0)));
  auto [tx, rx] = channel<int>(4);
  auto added = oneshot_result(runtime_, add_up(std::move(rx), std::make_shared<int>(0)));
  for (int i = 1; i <= 3; ++i) {
    watch->publish(i);
    EXPECT_TRUE(run(tx.send(i * 10)));
    run(sleep(5ms));
  }
  watch.reset();
  { auto closing = std::move(tx); }
  EXPECT_EQ(run(followed.recv()), 3);
  EXPECT_EQ(run(added.recv()), 60);
}

}  // namespace
}  // namespace tv::runtime::testing
