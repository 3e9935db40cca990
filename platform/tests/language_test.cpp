/*
 * Checks which locale variable SystemLanguage follows: LC_ALL, then LC_MESSAGES, then LANG. An
 * empty value counts as not set, and the first non-empty one decides, so "C" in LC_ALL gives
 * English although LANG is "ja".
 */
#include "platform/sys/language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct LocaleCase {
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  platform::Language expected;
};

TEST(LanguageTest, FirstSetVariableDecides) {
  using platform::Language;
  const LocaleCase cases[] = {
      {"ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Japanese},
      {"", "ja_JP.UTF-8", "en_US.UTF-8", Language::Japanese},
      {"", "", "ja_JP.eucJP", Language::Japanese},
      {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},
      {"", "", "", Language::English},
      {"C", "", "ja", Language::English},
  };
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    setenv("LC_MESSAGES", c.lc_messages, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(platform::SystemLanguage(), c.expected) << c.lc_all << "|" << c.lc_messages << "|" << c.lang;
  }
  // LANG still holds "ja" from the last case; LC_ALL outranks it for later tests in this process.
  setenv("LC_ALL", "C.UTF-8", 1);
}

}  // namespace
