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
      // Quoting left open by a pair of quotes, or by 2n backslashes and a quote, keeps the argument.
      {"p \"a\"\"", {"p", "a\""}},
      {"p a\\\\\"", {"p", "a\\"}},
      {"p \"\"\"\"", {"p", "\""}},
      // A tab ends the program name too; an unclosed quote there runs to the end.
      {"p\tq", {"p", "q"}},
      {"\"a b", {"a b"}},
      {"   ", {""}},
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

TEST(WindowsCommandLine, JoinedListsOfEveryMixOfSpecialCharactersSplitBack) {
  // Every argument of up to four characters over the characters the rules treat specially.
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> arguments{""};
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& argument : arguments) {
      if (argument.size() == length - 1) {
        for (char c : alphabet)
          longer.push_back(argument + c);
      }
    }
    arguments.insert(arguments.end(), longer.begin(), longer.end());
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Two neighbours each, so the separation between arguments is exercised too.
    Arguments list{"C:\\Program Files\\p.exe", arguments[i], arguments[(i * 7 + 3) % arguments.size()]};
    ASSERT_EQ(splitWindowsCommandLine(joinWindowsCommandLine(list), "unused"), list)
        << joinWindowsCommandLine(list);
  }
}

TEST(WindowsCommandLine, AQuoteInTheProgramNameIsLeftOutAndTheArgumentsStayWhole) {
  EXPECT_EQ(splitWindowsCommandLine(joinWindowsCommandLine({"/opt/a\"b c/p", "x", "y z"}), "unused"),
            (Arguments{"/opt/ab c/p", "x", "y z"}));
  EXPECT_EQ(splitWindowsCommandLine(joinWindowsCommandLine({"\"", "x"}), "unused"), (Arguments{"", "x"}));
}

TEST(WindowsCommandLine, JoinQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(joinWindowsCommandLine({"p", "plain", "two words", ""}), "p plain \"two words\" \"\"");
  EXPECT_EQ(joinWindowsCommandLine({"p", "a\"b", "c d\\"}), "p \"a\\\"b\" \"c d\\\\\"");
}

} // namespace
} // namespace palmora
