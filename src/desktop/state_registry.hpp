#pragma once
// Shared states looked up by type. Each type is registered once and never
// replaced; the order of registration is kept.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

namespace tv::desktop {

class StateRegistry {
 public:
  // False (and the value is dropped) when a state of this type is already there.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(value));
    if (inserted) order_.emplace_back(typeid(T));
    return inserted;
  }

  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  std::vector<std::type_index> order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::type_index> order_;
};

}  // namespace tv::desktop
