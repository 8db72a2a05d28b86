#pragma once
// What the update machinery tells the user: one tagged status that checks and
// installations publish at each step, in the JSON form the pages read.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tv::updater {

namespace status {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Checking {
  bool operator==(const Checking&) const = default;
};
struct UpToDate {
  std::int64_t checked_at = 0;
  bool operator==(const UpToDate&) const = default;
};
struct Available {
  std::string version;
  std::string notes;
  bool required = false;
  bool operator==(const Available&) const = default;
};
struct Downloading {
  std::string version;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  bool operator==(const Downloading&) const = default;
};
struct Waiting {
  std::string version;
  bool operator==(const Waiting&) const = default;
};
struct Installing {
  std::string version;
  bool operator==(const Installing&) const = default;
};
struct Failed {
  std::string code;
  std::optional<std::string> version;
  bool operator==(const Failed&) const = default;
};
}  // namespace status

using UpdateStatus = std::variant<status::Idle, status::Checking, status::UpToDate, status::Available,
                                  status::Downloading, status::Waiting, status::Installing, status::Failed>;

namespace failure {
inline constexpr std::string_view not_configured = "not-configured";
inline constexpr std::string_view check_failed = "check-failed";
inline constexpr std::string_view download_failed = "download-failed";
inline constexpr std::string_view install_failed = "install-failed";
}  // namespace failure

// "state" first, then the variant's fields in declaration order; an absent
// `total` or `version` is written as null, never left out.
nlohmann::ordered_json update_status_json(const UpdateStatus& status);

// The version the menu offers while an update is available.
std::optional<std::string> available_version(const UpdateStatus& status);
// Idle, up to date or failed: the menu's update item may start a check.
bool allows_menu_check(const UpdateStatus& status);
// Downloading, waiting or installing: an installation holds the guard.
bool is_installing(const UpdateStatus& status);

}  // namespace tv::updater
