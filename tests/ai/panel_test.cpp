#include "ai/choice.hpp"
#include "ai/generate.hpp"
#include "ai/panel_state.hpp"
#include "json/write.hpp"

#include <gtest/gtest.h>

namespace tv::ai {
namespace {

PanelResult finished(std::string id, std::string operation, std::string text, std::optional<std::string> model) {
  return PanelResult{.id = std::move(id),
                     .operation = std::move(operation),
                     .tone = "formal",
                     .text = std::move(text),
                     .done = true,
                     .model = std::move(model)};
}

PanelSession session_with(std::vector<PanelResult> results) {
  return PanelSession{.session_id = "s-1",
                      .original = "сайн уу",
                      .words = 2,
                      .duration_ms = 900,
                      .language = "mn-MN",
                      .results = std::move(results),
                      .engine = speech::EngineName::google_cloud,
                      .fallback = speech::CloudFailure::busy};
}

TEST(PanelSessionJson, WritesTheDeclaredMembersInOrderAndNeverTheRecognitionOrModel) {
  auto failed = finished("r2", "fix", "", std::nullopt);
  failed.error = "NETWORK";
  auto session = session_with({finished("r1", "clean", "Сайн\n\"уу\"", "m-1"), failed});
  EXPECT_EQ(json::write(ai_session_json(session)),
            R"({"sessionId":"s-1","original":"сайн уу","words":2,"durationMs":900,"language":"mn-MN","results":[)"
            R"({"id":"r1","operation":"clean","tone":"formal","text":"Сайн\n\"уу\"","done":true,"error":null},)"
            R"({"id":"r2","operation":"fix","tone":"formal","text":"","done":true,"error":"NETWORK"}]})");
}

TEST(Generate, RefusesWithoutASession) {
  PanelState panel;
  auto started = prepare_generate(panel, "clean", "formal");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "no panel session");
}

TEST(Generate, ReusesRestartsOrAppendsByOperationAndTone) {
  auto running = PanelResult{.id = "run", .operation = "clean", .tone = "formal", .text = "Сай"};
  auto good = finished("ok", "sum", "done text", "m");
  auto bad = PanelResult{.id = "bad",
                         .operation = "fix",
                         .tone = "casual",
                         .text = "half",
                         .done = true,
                         .error = "AI_FAILED",
                         .model = "m"};
  struct Case {
    const char* operation;
    const char* tone;
    std::optional<std::string> same_id;  // none: a new result
    bool starts;
  };
  const std::vector<Case> cases = {
      {"clean", "formal", "run", false},       {"sum", "formal", "ok", false},
      {"fix", "casual", "bad", true},          {"clean", "casual", std::nullopt, true},
      {"Clean", "formal", std::nullopt, true},
  };
  for (const auto& c : cases) {
    PanelState panel;
    panel.session = session_with({running, good, bad});
    auto started = prepare_generate(panel, c.operation, c.tone);
    ASSERT_TRUE(started) << c.operation;
    const auto& results = panel.session->results;
    EXPECT_EQ(started->request.has_value(), c.starts) << c.operation;
    if (c.same_id) {
      EXPECT_EQ(started->result_id, *c.same_id);
      EXPECT_EQ(results.size(), 3u);
    } else {
      ASSERT_EQ(results.size(), 4u);
      EXPECT_EQ(results.back().id, started->result_id);
      EXPECT_EQ(results.back(), (PanelResult{.id = started->result_id, .operation = c.operation, .tone = c.tone}));
    }
    if (c.starts) {
      EXPECT_EQ(started->request->operation, c.operation);
      EXPECT_EQ(started->request->tone, c.tone);
      EXPECT_EQ(started->request->text, "сайн уу");
      EXPECT_EQ(started->request->session_id, "s-1");
      EXPECT_EQ(started->request->language, "mn-MN");
    }
  }
  PanelState panel;
  panel.session = session_with({bad});
  (void)prepare_generate(panel, "fix", "casual");
  EXPECT_EQ(panel.session->results.at(0), (PanelResult{.id = "bad", .operation = "fix", .tone = "casual"}));
}

TEST(Choice, ReadsStrictly) {
  struct Case {
    const char* json;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"result","id":"r","text":"","edited":false,"more":1})", std::nullopt},
      {R"({"kind":"original"})", std::nullopt},
      {R"({"kind":"nothing","id":5})", std::nullopt},
      {R"({"id":"r"})", "missing field `kind`"},
      {R"({"kind":"other"})", "unknown variant `other`, expected one of `result`, `original`, `nothing`"},
      {R"({"kind":"result","id":"r","text":"t"})", "missing field `edited`"},
      {R"({"kind":"result","id":"r","text":"t","edited":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"kind":"original","kind":"nothing"})", "duplicate field `kind`"},
  };
  for (const auto& c : cases) {
    auto doc = json::parse(c.json);
    ASSERT_TRUE(doc);
    auto choice = read_panel_choice(*doc, doc->value());
    if (c.error) {
      ASSERT_FALSE(choice) << c.json;
      EXPECT_EQ(choice.error(), *c.error);
    } else {
      EXPECT_TRUE(choice) << c.json << ": " << choice.error();
    }
  }
}

TEST(Choice, WhatEachChoiceInsertsAndStores) {
  auto running = PanelResult{.id = "run", .operation = "sum", .tone = "formal", .text = "Сай"};
  auto failed = PanelResult{
      .id = "bad", .operation = "fix", .tone = "formal", .text = "x", .done = true, .error = "AI_FAILED"};
  auto empty = finished("empty", "fix", "", "m");
  const auto session = session_with({finished("a", "clean", "Цэвэр", "m-1"), running, failed, empty,
                                     finished("b", "short", "Товч", std::nullopt)});
  using Rows =
      std::vector<std::tuple<std::string, std::string, std::string, bool, bool>>;  // id, text, model, selected, edited
  const Rows unselected = {{"a", "Цэвэр", "m-1", false, false}, {"b", "Товч", "unknown", false, false}};
  struct Case {
    const char* name;
    PanelChoice choice;
    std::optional<std::string> inserted;
    Rows rows;
    std::optional<std::string> processed, operation, model;
  };
  const std::vector<Case> cases = {
      {"finished",
       choice::Result{"b", "Товч!", true},
       "Товч!",
       {{"a", "Цэвэр", "m-1", false, false}, {"b", "Товч!", "unknown", true, true}},
       "Товч!",
       "short",
       "unknown"},
      {"finished_empty_text",
       choice::Result{"a", "", false},
       "",
       {{"a", "", "m-1", true, false}, {"b", "Товч", "unknown", false, false}},
       "",
       "clean",
       "m-1"},
      {"running", choice::Result{"run", "Сай", false}, "Сай", unselected, {}, {}, {}},
      {"failed", choice::Result{"bad", "x", false}, "x", unselected, {}, {}, {}},
      {"empty", choice::Result{"empty", "", false}, "", unselected, {}, {}, {}},
      {"unknown", choice::Result{"gone", "t", true}, "t", unselected, {}, {}, {}},
      {"original", choice::Original{}, "сайн уу", unselected, {}, {}, {}},
      {"nothing", choice::Nothing{}, std::nullopt, unselected, {}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_to_insert(session, c.choice), c.inserted) << c.name;
    auto outcome = ai_outcome(session, c.choice);
    Rows rows;
    for (const auto& r : outcome.results) rows.emplace_back(r.id, r.text, r.model, r.selected, r.edited);
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(outcome.processed_text, c.processed) << c.name;
    EXPECT_EQ(outcome.operation, c.operation) << c.name;
    EXPECT_EQ(outcome.ai_model, c.model) << c.name;
  }
}

}  // namespace
}  // namespace tv::ai
