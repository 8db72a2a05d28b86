#include "net/reader_gate.hpp"

#include <atomic>
#include <utility>

namespace tv::net::detail {
namespace {

// Holds a context's gate; shutting the context down closes it.
class ReaderGates final : public boost::asio::execution_context::service {
 public:
  using key_type = ReaderGates;
  inline static boost::asio::execution_context::id id;

  explicit ReaderGates(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}

  const std::shared_ptr<ReaderGate>& gate() const { return gate_; }

 private:
  void shutdown() override { gate_->close(); }

  const std::shared_ptr<ReaderGate> gate_ = std::make_shared<ReaderGate>();
};

}  // namespace

std::shared_ptr<ReaderGate> ReaderGate::of(boost::asio::execution_context& context) {
  return boost::asio::use_service<ReaderGates>(context).gate();
}

std::uint64_t ReaderGate::park(Waiter waiter) {
  static std::atomic<std::uint64_t> last_key{0};
  const std::uint64_t key = ++last_key;
  std::lock_guard lock(mutex_);
  parked_.emplace(key, std::move(waiter));
  return key;
}

void ReaderGate::complete(std::uint64_t key, TransferEvent event) {
  std::lock_guard lock(mutex_);
  auto found = parked_.find(key);
  if (!open_ || found == parked_.end()) return;
  Waiter waiter = std::move(found->second);
  parked_.erase(found);
  // Posts while the context is up, as its shutdown waits for the lock; the
  // waiter, with its hold on the context's work, goes before the lock does.
  waiter(std::move(event));
}

ReaderGate::Waiter ReaderGate::withdraw(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  auto found = parked_.find(key);
  if (found == parked_.end()) return nullptr;
  Waiter waiter = std::move(found->second);
  parked_.erase(found);
  return waiter;
}

void ReaderGate::close() {
  // Destroyed once the lock is let go: a task may hold the last copy of a
  // client, whose engine then joins its thread, which may wait for the lock.
  std::unordered_map<std::uint64_t, Waiter> parked;
  std::lock_guard lock(mutex_);
  open_ = false;
  parked.swap(parked_);
}

}  // namespace tv::net::detail
