// Reading and writing the service's records, and error bodies.
#include "api/client.hpp"
#include "api/records.hpp"
#include "json/write.hpp"

#include <gtest/gtest.h>

namespace {

using tv::api::Account;

std::optional<Account> account_of(std::string_view text) {
  auto doc = tv::json::parse(text);
  if (!doc) return std::nullopt;
  auto account = tv::api::read_account(*doc, doc->value());
  return account ? std::optional(*account) : std::nullopt;
}

constexpr std::string_view base =
    R"("id":"u1","email":"a@b.mn","emailVerified":true,"settings":{"cloudHistory":false})";

std::string with(std::string_view extra) { return "{" + std::string(base) + std::string(extra) + "}"; }

TEST(AccountRecord, ReadsAndWritesInTheDocumentedForm) {
  struct Case {
    std::string text;
    std::optional<std::string> written;  // none: unreadable
  };
  const std::string minimal =
      R"({"id":"u1","email":"a@b.mn","emailVerified":true,"name":null,"settings":{"cloudHistory":false},"revs":null,"cloudStt":null})";
  const Case cases[] = {
      {with(""), minimal},
      {with(R"(,"name":null,"revs":null,"cloudStt":null)"), minimal},
      {with(R"(,"name":"Бат")"),
       R"({"id":"u1","email":"a@b.mn","emailVerified":true,"name":"Бат","settings":{"cloudHistory":false},"revs":null,"cloudStt":null})"},
      {with(R"(,"revs":{})"),
       R"({"id":"u1","email":"a@b.mn","emailVerified":true,"name":null,"settings":{"cloudHistory":false},"revs":{"config":"","strings":"","preferences":""},"cloudStt":null})"},
      {with(R"(,"revs":{"preferences":"7","config":"3"})"),
       R"({"id":"u1","email":"a@b.mn","emailVerified":true,"name":null,"settings":{"cloudHistory":false},"revs":{"config":"3","strings":"","preferences":"7"},"cloudStt":null})"},
      {with(R"(,"cloudStt":{})"),
       R"({"id":"u1","email":"a@b.mn","emailVerified":true,"name":null,"settings":{"cloudHistory":false},"revs":null,"cloudStt":{"enabled":false,"languages":[]}})"},
      {with(R"(,"cloudStt":{"languages":["mn-MN"],"enabled":true},"plan":"pro","settings2":1)"),
       R"({"id":"u1","email":"a@b.mn","emailVerified":true,"name":null,"settings":{"cloudHistory":false},"revs":null,"cloudStt":{"enabled":true,"languages":["mn-MN"]}})"},
      // Unreadable accounts.
      {R"({"id":"u1","email":"a@b.mn","settings":{"cloudHistory":false}})", std::nullopt},
      {R"({"id":"u1","email":"a@b.mn","emailVerified":true,"settings":{}})", std::nullopt},
      {with(R"(,"id":"u2")"), std::nullopt},
      {with(R"(,"revs":{"config":null})"), std::nullopt},
      {with(R"(,"revs":{"config":3})"), std::nullopt},
      {with(R"(,"cloudStt":{"languages":[1]})"), std::nullopt},
      {with(R"(,"name":5)"), std::nullopt},
      {R"({"id":"u1","email":"a@b.mn","emailVerified":"yes","settings":{"cloudHistory":false}})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto account = account_of(c.text);
    ASSERT_EQ(account.has_value(), c.written.has_value());
    if (account) {
      EXPECT_EQ(tv::json::write(tv::api::account_json(*account)), *c.written);
    }
  }
}

TEST(TokensRecord, ReadsOnlyWellFormedReplies) {
  struct Case {
    std::string text;
    std::optional<tv::api::Tokens> tokens;
  };
  const Case cases[] = {
      {R"({"accessToken":"a","accessTokenExpiresIn":3600,"refreshToken":"r"})", tv::api::Tokens{"a", 3600, "r"}},
      {R"({"accessToken":"a","accessTokenExpiresIn":0})", tv::api::Tokens{"a", 0, std::nullopt}},
      {R"({"accessToken":"a","accessTokenExpiresIn":60,"refreshToken":null,"x":1})",
       tv::api::Tokens{"a", 60, std::nullopt}},
      {R"({"accessToken":"a","accessTokenExpiresIn":18446744073709551615})",
       tv::api::Tokens{"a", 18446744073709551615ull, std::nullopt}},
      {R"({"accessToken":"a","accessTokenExpiresIn":-1})", std::nullopt},
      {R"({"accessToken":"a","accessTokenExpiresIn":1.5})", std::nullopt},
      {R"({"accessToken":"a","accessTokenExpiresIn":1e3})", std::nullopt},
      {R"({"accessToken":"a","accessTokenExpiresIn":"60"})", std::nullopt},
      {R"({"accessTokenExpiresIn":60})", std::nullopt},
      {R"({"accessToken":"a","accessToken":"b","accessTokenExpiresIn":60})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = tv::json::parse(c.text);
    ASSERT_TRUE(doc.has_value());
    auto tokens = tv::api::read_tokens(*doc);
    EXPECT_EQ(tokens.has_value() ? std::optional(*tokens) : std::nullopt, c.tokens);
  }
}

TEST(ErrorBody, CodeIsReadOnlyFromWellFormedBodies) {
  struct Case {
    std::string body;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {R"({"error":{"code":"NOT_FOUND"}})", "NOT_FOUND"},
      {R"( {"error":{"message":"m","code":"X"},"requestId":"r"} )", "X"},
      {R"({"error":{"code":5}})", std::nullopt},
      {R"({"error":"NOT_FOUND"})", std::nullopt},
      {R"({"error":{}})", std::nullopt},
      {R"({"code":"X"})", std::nullopt},
      {R"({"error":{"code":"X"}} trailing)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tv::api::read_error_code(c.body), c.code) << c.body;
  }
}

TEST(ApiError, Texts) {
  EXPECT_EQ(error_text(tv::api::ApiError::unreachable()), "the API could not be reached");
  EXPECT_EQ(error_text(tv::api::ApiError::with_status(404, "NOT_FOUND")), "API error 404: NOT_FOUND");
}

}  // namespace
