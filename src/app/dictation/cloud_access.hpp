#pragma once
// The streaming recogniser's way to the account and the pages.
#include "auth/auth_manager.hpp"
#include "config/events.hpp"
#include "events/emitter.hpp"
#include "speech/engine.hpp"

#include <memory>

namespace tv::app::dictation {

class AppCloudAccess final : public speech::CloudAccess {
 public:
  AppCloudAccess(std::shared_ptr<events::Emitter> events, std::shared_ptr<auth::AuthManager> auth)
      : events_(std::move(events)), auth_(std::move(auth)) {}

  std::optional<std::string> cached_token() override { return auth_->cached_token(); }
  // "usage://changed" to every window; a failure to emit is ignored.
  void usage_changed() override { events_->emit(config::events::usage_changed, nullptr); }

 private:
  std::shared_ptr<events::Emitter> events_;
  std::shared_ptr<auth::AuthManager> auth_;
};

}  // namespace tv::app::dictation
