#include "support/windows_command_line.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

using Arguments = std::vector<std::string>;

TEST(WindowsCommandLine, SplitsByTheWindowsRules) {
  struct Case {
    std::string line;
    Arguments expected;
  };
  const Case cases[] = {
      {"", {"C:\\exe path\\palmora.exe"}},
      {"palmora.exe", {"palmora.exe"}},
      {"palmora.exe a b", {"palmora.exe", "a", "b"}},
      {"palmora.exe \t a \t b  ", {"palmora.exe", "a", "b"}},
      // The program name: quotes toggle quoting, backslashes are plain.
      {"\"C:\\Program Files\\p.exe\" x", {"C:\\Program Files\\p.exe", "x"}},
      {"C:\\dir\\\"a b\"\\p.exe", {"C:\\dir\\a b\\p.exe"}},
      // An empty pair of quotes is an argument, also at the end.
      {"p \"\"", {"p", ""}},
      {"p \"\" x", {"p", "", "x"}},
      {"p a \"\"", {"p", "a", ""}},
      // Backslashes are literal unless a quote follows.
      {"p a\\\\b", {"p", "a\\\\b"}},
      {"p a\\\\", {"p", "a\\\\"}},
      // 2n backslashes + quote: n backslashes, the quote toggles quoting.
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {"p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},
      // 2n+1 backslashes + quote: n backslashes and a literal quote.
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      // Inside quoting, two quotes give one literal quote.
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"a \"\" b\" c", {"p", "a \" b", "c"}},
      // An open quote at the end keeps its argument.
      {"p \"a b", {"p", "a b"}},
      {"p \"", {"p", ""}},
      {"p x\"y z\"w", {"p", "xy zw"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitWindowsCommandLine(c.line, "C:\\exe path\\palmora.exe"), c.expected) << c.line;
  }
}

TEST(WindowsCommandLine, JoinedListsSplitBackUnchanged) {
  const Arguments lists[] = {
      {"palmora"},
      {"/opt/my apps/palmora", "--flag"},
      {"p", ""},
      {"p", "", ""},
      {"p", "a b", "c\td"},
      {"p", "quote\"inside", "\"", "\\\""},
      {"p", "trailing\\", "trailing space\\", "\\\\server\\share\\"},
      {"p", "a\\\\b", "\\\\\"x"},
  };
  for (const Arguments& list : lists) {
    EXPECT_EQ(splitWindowsCommandLine(joinWindowsCommandLine(list), "unused"), list)
        << joinWindowsCommandLine(list);
  }
}

TEST(WindowsCommandLine, JoinQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(joinWindowsCommandLine({"p", "plain", "two words", ""}), "p plain \"two words\" \"\"");
  EXPECT_EQ(joinWindowsCommandLine({"p", "a\"b", "c d\\"}), "p \"a\\\"b\" \"c d\\\\\"");
}

} // namespace
} // namespace palmora
