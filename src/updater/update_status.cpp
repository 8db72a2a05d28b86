#include "updater/update_status.hpp"

namespace tv::updater {

namespace {

nlohmann::ordered_json optional_json(const auto& value) {
  if (!value) return nullptr;
  return *value;
}

struct ToJson {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();

  void operator()(const status::Idle&) { out["state"] = "idle"; }
  void operator()(const status::Checking&) { out["state"] = "checking"; }
  void operator()(const status::UpToDate& s) {
    out["state"] = "upToDate";
    out["checkedAt"] = s.checked_at;
  }
  void operator()(const status::Available& s) {
    out["state"] = "available";
    out["version"] = s.version;
    out["notes"] = s.notes;
    out["required"] = s.required;
  }
  void operator()(const status::Downloading& s) {
    out["state"] = "downloading";
    out["version"] = s.version;
    out["downloaded"] = s.downloaded;
    out["total"] = optional_json(s.total);
  }
  void operator()(const status::Waiting& s) {
    out["state"] = "waiting";
    out["version"] = s.version;
  }
  void operator()(const status::Installing& s) {
    out["state"] = "installing";
    out["version"] = s.version;
  }
  void operator()(const status::Failed& s) {
    out["state"] = "failed";
    out["code"] = s.code;
    out["version"] = optional_json(s.version);
  }
};

}  // namespace

nlohmann::ordered_json update_status_json(const UpdateStatus& status) {
  ToJson writer;
  std::visit(writer, status);
  return std::move(writer.out);
}

std::optional<std::string> available_version(const UpdateStatus& status) {
  if (const auto* available = std::get_if<status::Available>(&status)) return available->version;
  return std::nullopt;
}

bool allows_menu_check(const UpdateStatus& status) {
  return std::holds_alternative<status::Idle>(status) || std::holds_alternative<status::UpToDate>(status) ||
         std::holds_alternative<status::Failed>(status);
}

bool is_installing(const UpdateStatus& status) {
  return std::holds_alternative<status::Downloading>(status) || std::holds_alternative<status::Waiting>(status) ||
         std::holds_alternative<status::Installing>(status);
}

}  // namespace tv::updater
