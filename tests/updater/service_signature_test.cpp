// The development service's signatures, read by the minisign tool: the
// program's verifier is checked against the tool's signatures, and the
// service's signing against the tool's verification.
#include "update_service_fixture.hpp"

#include "support/child_process.hpp"
#include "updater/minisign.hpp"
#include "updater/minisign_keys.hpp"

namespace tv::updater::test {
namespace {

namespace fs = std::filesystem;

TEST_F(UpdateServiceTest, TheServicesSignaturesPassTheToolsPrehashedCheckAndTamperingFailsIt) {
  struct Case {
    const char* name;
    nlohmann::json release;
    bool valid;
  };
  const Case cases[] = {
      {"as signed", {{"version", "9.0.0"}}, true},
      {"a flipped byte after signing", {{"version", "9.0.1"}, {"tamper", true}}, false},
      {"another signer", {{"version", "9.0.2"}, {"signer", "other"}}, false},
  };
  const fs::path pub = data_ / "service.pub";
  write_file(pub, decode_base64(config().pubkey).value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json released = release(c.release);
    const fs::path package = data_ / (c.release.at("version").get<std::string>() + ".tar.gz");
    const fs::path minisig = package.string() + ".minisig";
    write_file(minisig, decode_base64(released.at("signature").get<std::string>()).value());
    ASSERT_EQ(tv::test::run_program({.argv = {"/usr/bin/curl", "-fsS", "-o", package.string(),
                                              released.at("url").get<std::string>()}}),
              0);

    const int verified = tv::test::run_program({.argv = {"/usr/bin/minisign", "-V", "-H", "-q", "-p", pub.string(),
                                                         "-m", package.string(), "-x", minisig.string()}});
    EXPECT_EQ(verified == 0, c.valid) << "minisign exited with " << verified;
  }
}

}  // namespace
}  // namespace tv::updater::test
