#pragma once
// The auth record "kv.json": the installation id, the last account fetched,
// the owner of the local data and the time of the last successful check.

#include "api/records.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tv::kv {

struct KvData {
  std::optional<std::string> installation_id;
  std::optional<std::int64_t> last_auth_ok_at;  // wall-clock epoch ms
  std::optional<api::Account> account;
  std::optional<std::string> owner_user_id;  // kept across sign-out
  bool operator==(const KvData&) const = default;
};

// The file's bytes: the four members in order, null when absent,
// pretty-printed with two spaces, no newline after the closing brace.
std::string kv_json(const KvData& data);
// Lenient: a text that does not read as the record (a malformed account
// included) gives the empty record.
KvData read_kv(std::string_view text);

class KvStore {
 public:
  // A longer file counts as unreadable.
  static constexpr std::size_t max_file_size = 1 << 20;

  // Reads the file; a missing, unreadable or unparsable one gives the empty
  // record. One that exists but does not read is moved to "kv.json.invalid"
  // (unless that exists) with a WARN.
  static std::shared_ptr<KvStore> open(std::filesystem::path path);
  KvStore(std::filesystem::path path, KvData data);

  const std::filesystem::path& path() const { return path_; }
  KvData data() const;

  // Changes the record and writes the file while holding the record's lock.
  // A failed write leaves the change in memory; the next write stores it.
  std::expected<void, std::error_code> update(const std::function<void(KvData&)>& change);

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  KvData data_;
};

// A copy of the record.
inline KvData kv_data(const KvStore& store) { return store.data(); }

// The installation id; made (UUID v7) and stored on first use. A failed
// write is logged and the new id returned all the same.
std::string installation_id(KvStore& store);

}  // namespace tv::kv
