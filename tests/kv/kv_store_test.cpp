// "kv.json": its exact bytes, lenient reading and the installation id.
#include "kv/kv_store.hpp"
#include "log/log.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Binary mode, so the comparisons see the file's bytes unchanged.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The empty optionals are there to show that they are written as null rather than left out.
tv::api::Account account() { return {"u1", "a@b.mn", true, std::nullopt, {true}, std::nullopt, std::nullopt}; }

TEST(KvJson, ExactBytes) {
  // Even the empty record lists its four keys, each as null, and there is no newline after the
  // closing brace.
  EXPECT_EQ(
      tv::kv::kv_json({}),
      "{\n  \"installationId\": null,\n  \"lastAuthOkAt\": null,\n  \"account\": null,\n  \"ownerUserId\": null\n}");
  tv::kv::KvData data{"0190a4c2-0000-7000-8000-000000000001", 1700000000000, account(), "u1"};
  EXPECT_EQ(tv::kv::kv_json(data),
            "{\n"
            "  \"installationId\": \"0190a4c2-0000-7000-8000-000000000001\",\n"
            "  \"lastAuthOkAt\": 1700000000000,\n"
            "  \"account\": {\n"
            "    \"id\": \"u1\",\n"
            "    \"email\": \"a@b.mn\",\n"
            "    \"emailVerified\": true,\n"
            "    \"name\": null,\n"
            "    \"settings\": {\n"
            "      \"cloudHistory\": true\n"
            "    },\n"
            "    \"revs\": null,\n"
            "    \"cloudStt\": null\n"
            "  },\n"
            "  \"ownerUserId\": \"u1\"\n"
            "}");
  EXPECT_EQ(tv::kv::read_kv(tv::kv::kv_json(data)), data) << "reads back what it writes";
}

TEST(KvJson, ReadingIsLenient) {
  struct Case {
    std::string text;
    tv::kv::KvData data;
  };
  // Lenient covers unknown keys, which are skipped, missing keys, which stay empty, and a negative
  // time, which is kept. A value of the wrong type or a repeated key still empties the whole
  // record, as {"installationId":5} shows.
  const Case cases[] = {
      {R"({"ownerUserId":"u9","future":[1],"installationId":"id"})", {"id", std::nullopt, std::nullopt, "u9"}},
      {R"({"installationId":"id","lastAuthOkAt":-5})", {"id", -5, std::nullopt, std::nullopt}},
      // A malformed account empties the whole record, the id included.
      {R"({"installationId":"id","account":{"id":"u1"}})", {}},
      {R"({"installationId":5})", {}},
      {R"({"installationId":"a","installationId":"b"})", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tv::kv::read_kv(c.text), c.data) << c.text;
  }
}

TEST(KvStore, InstallationIdIsMadeOnceAndKept) {
  auto dir = tv::test::make_temp_dir();
  // The data directory does not exist yet, so the first write has to create it.
  auto path = dir / "data" / "kv.json";
  auto store = tv::kv::KvStore::open(path);
  EXPECT_EQ(store->data(), tv::kv::KvData{}) << "no file: the empty record";

  // The first call makes the id and writes it out; the second call below must return the same one.
  // The pattern is that of a version 7 UUID: the third group starts with 7 and the fourth with 8,
  // 9, a or b.
  std::string id = tv::kv::installation_id(*store);
  EXPECT_TRUE(
      std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(tv::kv::installation_id(*store), id);
  EXPECT_EQ(read_file(path), tv::kv::kv_json({id, std::nullopt, std::nullopt, std::nullopt}));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "kv.json.tmp"));

  // A second store opened on the same path has only the file to go by, so an equal id proves that
  // it was saved.
  EXPECT_EQ(tv::kv::installation_id(*tv::kv::KvStore::open(path)), id) << "kept across restarts";
  std::filesystem::remove_all(dir);
}

// A file that does not read starts an empty record, and is kept beside as
// kv.json.invalid (never replacing an earlier one) with a WARN naming it.
TEST(KvStore, AnUnreadableFileIsKeptBesideAndANewRecordStarts) {
  // The value alone is max_file_size long, so the quotes, key and braces push the file over the
  // limit. It is well-formed JSON with a valid shape, which leaves the size as the only reason to
  // refuse it.
  const std::string huge = "{\"installationId\":\"" + std::string(tv::kv::KvStore::max_file_size, 'x') + "\"}";
  struct Case {
    std::string name;
    std::string text;
  };
  for (const Case& c : {Case{"wrong shape", "{\"installationId\":\"old\",\"account\":[]}"},
                        Case{"not json", "{\"ownerUserId\":\"u1\""}, Case{"too large", huge}}) {
    SCOPED_TRACE(c.name);
    auto dir = tv::test::make_temp_dir();
    write_file(dir / "kv.json", c.text);
    std::ostringstream logged;
    // The sink holds a reference to the local stream, so the log is installed again without it
    // before the stream goes out of scope. Opening the store is the step whose warning is wanted,
    // and it happens in between.
    tv::log::install(tv::log::Settings{tv::log::choose_filter("warn"), false},
                     std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
    auto store = tv::kv::KvStore::open(dir / "kv.json");
    tv::log::install(tv::log::Settings{tv::log::Filter(), false});
    EXPECT_EQ(store->data(), tv::kv::KvData{});
    // The kept file must have the original bytes, including for the oversized case.
    EXPECT_EQ(read_file(dir / "kv.json.invalid"), c.text);
    EXPECT_NE(logged.str().find(
                  "WARN taviren_voice_lib::kv: kv.json could not be read; it is kept as kv.json.invalid"),
              std::string::npos)
        << logged.str();
    EXPECT_NE(logged.str().find((dir / "kv.json.invalid").string()), std::string::npos) << logged.str();

    // Making an id writes the new record to kv.json, which must then read normally even though an
    // unreadable file stood there before.
    std::string id = tv::kv::installation_id(*store);
    EXPECT_EQ(tv::kv::read_kv(read_file(dir / "kv.json")).installation_id, id);

    // A later unreadable file does not replace the kept one.
    write_file(dir / "kv.json", "later");
    EXPECT_EQ(tv::kv::KvStore::open(dir / "kv.json")->data(), tv::kv::KvData{});
    EXPECT_EQ(read_file(dir / "kv.json.invalid"), c.text);
    std::filesystem::remove_all(dir);
  }
}

// A missing file is not an unreadable one: both start empty, but here there is nothing to keep
// aside.
TEST(KvStore, AMissingFileStartsEmptyAndKeepsNothing) {
  auto dir = tv::test::make_temp_dir();
  EXPECT_EQ(tv::kv::KvStore::open(dir / "kv.json")->data(), tv::kv::KvData{});
  EXPECT_FALSE(std::filesystem::exists(dir / "kv.json.invalid"));
  std::filesystem::remove_all(dir);
}

TEST(KvStore, AFailedWriteKeepsTheChangeInMemory) {
  auto dir = tv::test::make_temp_dir();
  // A regular file stands where the parent directory should be, so neither the directory nor
  // kv.json can be created, whatever rights the test runs with.
  write_file(dir / "not-a-directory", "");
  auto store = std::make_shared<tv::kv::KvStore>(dir / "not-a-directory" / "kv.json", tv::kv::KvData{});
  std::string id = tv::kv::installation_id(*store);
  EXPECT_EQ(store->data().installation_id, id) << "the id is kept and returned";
  // An update that changes nothing still tries to write, so it reports the failure that
  // installation_id passed over when it returned its id.
  auto written = store->update([](tv::kv::KvData&) {});
  EXPECT_FALSE(written.has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
