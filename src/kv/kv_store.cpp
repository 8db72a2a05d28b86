#include "kv/kv_store.hpp"

#include "json/fields.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "util/files.hpp"
#include "util/uuid.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::kv {
namespace {

const log::Target logger{"taviren_voice_lib::kv"};

std::optional<KvData> parse_kv(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::nullopt;
  auto record = json::Record::of(*doc, doc->value(), "struct KvData");
  if (!record) return std::nullopt;
  KvData data;
  auto id = record->optional<std::string>("installationId");
  auto at = record->optional<std::int64_t>("lastAuthOkAt");
  auto owner = record->optional<std::string>("ownerUserId");
  auto account = record->member("account");
  if (!id || !at || !owner || !account) return std::nullopt;
  data.installation_id = std::move(*id);
  data.last_auth_ok_at = *at;
  data.owner_user_id = std::move(*owner);
  if (*account != nullptr && !(*account)->is_null()) {
    auto read = api::read_account(*doc, **account);
    if (!read) return std::nullopt;
    data.account = std::move(*read);
  }
  return data;
}

// The record goes on empty, and its first write replaces the file: what it
// held (the owner of the local history, the installation id) is kept beside
// it. An earlier kept file is never replaced: it is the older evidence.
void keep_unreadable(const std::filesystem::path& path, const std::string& reason) {
  std::filesystem::path kept = path;
  kept += ".invalid";
  if (::link(path.c_str(), kept.c_str()) == 0) {
    ::unlink(path.c_str());
    logger.warn("kv.json could not be read; it is kept as kv.json.invalid and a new record starts",
                log::kv("path", kept.string()), log::err(reason));
    return;
  }
  const int failure = errno;
  logger.warn("kv.json could not be read and a new record replaces it", log::kv("path", path.string()),
              log::err(reason),
              log::kv("not_kept", std::string(failure == EEXIST ? "an earlier kv.json.invalid is kept"
                                                                : std::strerror(failure))));
}

}  // namespace

std::string kv_json(const KvData& data) {
  json::Json out = json::Json::object();
  out["installationId"] = data.installation_id ? json::Json(*data.installation_id) : json::Json(nullptr);
  out["lastAuthOkAt"] = data.last_auth_ok_at ? json::Json(*data.last_auth_ok_at) : json::Json(nullptr);
  out["account"] = data.account ? api::account_json(*data.account) : json::Json(nullptr);
  out["ownerUserId"] = data.owner_user_id ? json::Json(*data.owner_user_id) : json::Json(nullptr);
  return json::write_pretty(out);
}

KvData read_kv(std::string_view text) { return parse_kv(text).value_or(KvData{}); }

std::shared_ptr<KvStore> KvStore::open(std::filesystem::path path) {
  KvData data;
  auto text = util::read_small_file(path, max_file_size);
  std::optional<KvData> parsed;
  if (text && *text) parsed = parse_kv(**text);
  if (parsed) {
    data = std::move(*parsed);
  } else if (!text || *text) {
    keep_unreadable(path, text ? std::string("not a valid record") : text.error().message());
  }
  return std::make_shared<KvStore>(std::move(path), std::move(data));
}

KvStore::KvStore(std::filesystem::path path, KvData data) : path_(std::move(path)), data_(std::move(data)) {}

KvData KvStore::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

std::expected<void, std::error_code> KvStore::update(const std::function<void(KvData&)>& change) {
  std::lock_guard lock(mutex_);
  change(data_);
  return util::write_file_atomic(path_, kv_json(data_));
}

std::string installation_id(KvStore& store) {
  if (auto existing = store.data().installation_id) return *existing;
  std::string id = util::uuid_v7();
  std::string stored;
  auto written = store.update([&](KvData& data) {
    // Another caller may have made one in the meantime: keep the first.
    if (!data.installation_id) data.installation_id = id;
    stored = *data.installation_id;
  });
  if (!written) logger.error("could not persist the installation id", log::err(written.error().message()));
  return stored;
}

}  // namespace tv::kv
