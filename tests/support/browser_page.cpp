/*
 * Starts Chromium on a page written to a temporary directory and learns what happened there from
 * the browser's log file. The page's script prints JSON reports to the console, Chromium copies
 * them to its output, and every wait reads that log again from its start and tests a condition
 * over all reports so far. The log is the only state that grows, so a condition once met by an old
 * report stays met. Tests wait for focus, then for keys, and only then compare text.
 */
#include "support/browser_page.hpp"

#include "support/poll.hpp"
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <fstream>

namespace tv::test {
namespace {

constexpr const char* chromium = "/usr/bin/chromium";

// The busy wait runs in the key's own handler, so the paste that follows is
// handled only after it, as on a page whose script is busy when the keys come.
// Other keys put nothing in; they tell that the page takes keys.
constexpr const char* page = R"(<!doctype html>
<meta charset="utf-8"><title>target</title>
<textarea id="area" style="width:90vw;height:80vh"></textarea>
<script>
const busy = Number(new URLSearchParams(location.search).get('busy'));
const area = document.getElementById('area');
const report = (what) => console.log('report:' + JSON.stringify(what));
area.addEventListener('keydown', (event) => {
  if (!event.ctrlKey || event.code !== 'KeyV') {
    event.preventDefault();
    report({key: event.code});
    return;
  }
  const until = performance.now() + busy;
  while (performance.now() < until) {}
});
area.addEventListener('input', () => report({text: area.value}));
area.addEventListener('focus', () => report({focus: document.hasFocus()}));
window.addEventListener('load', () => area.focus());
</script>
)";

// Chromium writes a console message as `[…:INFO:CONSOLE:N] "MESSAGE", source: …`.
std::optional<nlohmann::json> report_of(const std::string& line) {
  // The opening quote belongs to the marker. A line holding `"report:{"key":"KeyA"}", source: …`
  // leaves `{"key":"KeyA"}` between the two marks. The end mark is searched from the right,
  // because the reported text may itself contain those characters.
  constexpr std::string_view start = "\"report:";
  auto from = line.find(start);
  auto to = line.rfind("\", source: ");
  if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
  from += start.size();
  // Parsing without exceptions turns a damaged report into a discarded value, so one bad log line
  // is skipped and does not end the test.
  auto report = nlohmann::json::parse(line.substr(from, to - from), nullptr, false);
  if (report.is_discarded()) return std::nullopt;
  return report;
}

std::string last_text(const std::vector<nlohmann::json>& reports) {
  // Each input report carries the whole text area, so the newest one is the full text and nothing
  // is joined. Key and focus reports have no "text" and are passed over.
  for (auto report = reports.rbegin(); report != reports.rend(); ++report) {
    if (report->contains("text")) return (*report)["text"].get<std::string>();
  }
  return "";
}

}  // namespace

bool BrowserPage::installed() { return std::filesystem::exists(chromium); }

BrowserPage::BrowserPage(std::map<std::string, std::optional<std::string>> env, BrowserWindows windows,
                         std::chrono::milliseconds busy)
    : dir_(make_temp_dir()) {
  // The unnamed stream is closed at the end of this statement, so the page is fully on disk before
  // Chromium is started to load it.
  std::ofstream(dir_ / "page.html") << page;
  // Without the network flags Chromium keeps trying hosts this machine cannot reach.
  process_.emplace(ChildOptions{
      .argv = {chromium, "--no-sandbox", "--user-data-dir=" + (dir_ / "profile").string(), "--no-first-run",
               "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--enable-logging=stderr",
               windows == BrowserWindows::wayland ? "--ozone-platform=wayland" : "--ozone-platform=x11",
               "--app=file://" + (dir_ / "page.html").string() + "?busy=" + std::to_string(busy.count())},
      .env = std::move(env),
      .output = log()});
}

BrowserPage::~BrowserPage() {
  // The browser is ended before its directory goes, since its profile and log lie in there. The
  // error code keeps a failed removal from throwing out of the destructor.
  process_->signal(SIGKILL);
  process_->wait_for(std::chrono::seconds(5));
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<nlohmann::json> BrowserPage::reports() const {
  // The log is opened anew for each call. Before it exists no line is read and the result is
  // empty, which the waits treat as "not yet".
  std::ifstream in(log());
  std::vector<nlohmann::json> out;
  for (std::string line; std::getline(in, line);) {
    if (auto report = report_of(line)) out.push_back(std::move(*report));
  }
  return out;
}

bool BrowserPage::wait(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                       std::chrono::milliseconds limit) {
  return poll_until([&] { return done(reports()); }, limit);
}

bool BrowserPage::wait_ready(std::chrono::milliseconds limit) {
  return wait(
      [](const std::vector<nlohmann::json>& reports) {
        // A report without "focus" counts as false, and so does one where the text area took the
        // focus while the document did not have it.
        return std::ranges::any_of(reports,
                                   [](const nlohmann::json& report) { return report.value("focus", false); });
      },
      limit);
}

bool BrowserPage::wait_taking_keys(const std::function<void()>& press_a_key, std::chrono::milliseconds limit) {
  auto keys_seen = [](const std::vector<nlohmann::json>& reports) {
    return std::ranges::count_if(reports, [](const nlohmann::json& report) { return report.contains("key"); });
  };
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The count is taken before the press, so keys reported earlier do not pass for this one: with
    // 2 seen before, the wait needs a third.
    const auto seen = keys_seen(reports());
    press_a_key();
    // A press that brings no report within 250 ms is taken as dropped and made again. The deadline
    // is checked only between presses, so the last round may run past it.
    if (wait([&](const std::vector<nlohmann::json>& now) { return keys_seen(now) > seen; },
             std::chrono::milliseconds(250))) {
      return true;
    }
  }
  return false;
}

std::string BrowserPage::text_once(const std::string& expected, std::chrono::milliseconds limit) {
  std::string seen;
  wait(
      [&](const std::vector<nlohmann::json>& reports) {
        // The text is kept outside the wait, so after a timeout the caller still gets what the
        // page last held and can show it beside the expected text.
        seen = last_text(reports);
        return seen == expected;
      },
      limit);
  return seen;
}

}  // namespace tv::test
