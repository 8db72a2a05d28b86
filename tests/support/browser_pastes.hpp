#pragma once
// Dictations pasted into a browser page, as the injection tests of every
// desktop check them.

#include "injector/system_injector.hpp"
#include "injector/text_clipboard.hpp"
#include "support/browser_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::test {

// Two dictations one after the other, each with the user's clipboard ("abc",
// set through `users_clipboard`) given back once its restore has ended.
inline void expect_two_pastes_land(BrowserPage& page, injector::SystemInjector& injector,
                                   injector::TextClipboard& users_clipboard) {
  std::string pasted;
  for (const std::string text : {"Өглөөний мэнд", " Сайн байна уу"}) {
    ASSERT_TRUE(users_clipboard.write_text("abc"));
    EXPECT_EQ(injector.inject(text, false), injector::InjectOutcome::done);
    pasted += text;
    EXPECT_EQ(page.text_once(pasted), pasted) << page.log();
    EXPECT_TRUE(injector.wait_restored(std::chrono::seconds(15))) << "the restore ended";
    EXPECT_EQ(users_clipboard.read_text(), "abc");
  }
}

}  // namespace tv::test
