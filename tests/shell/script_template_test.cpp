/*
 * Tests how JSON values become script literals, how placeholders in script templates are filled,
 * the per-run invoke key and the filled command-set scripts. A "__RAW_" placeholder takes its text
 * as is, while a "__TEMPLATE_" placeholder takes its value as a JSON.parse literal. Finished
 * scripts must hold no placeholder of either kind.
 */
#include "shell/script_template.h"

#include <gtest/gtest.h>

#include <set>

#include "shell/command_sets/builtin_command_sets.h"
#include "shell/invoke_key.h"
#include "shell/shell_builder.h"
#include "support/z85.h"

namespace palmora {
namespace {

// The value is dumped as JSON, and then backslashes and apostrophes are escaped inside
// JSON.parse('...'). One backslash dumps as two, which escape to four: '"\\\\"'.
TEST(ScriptLiteral, EscapesBackslashesAndApostrophesOfTheJsonText) {
  struct Case {
    nlohmann::json value;
    std::string literal;
  };
  const Case cases[] = {
      {"\\", R"(JSON.parse('"\\\\"'))"},
      {";", R"(JSON.parse('";"'))"},
      {"windows", R"(JSON.parse('"windows"'))"},
      {"it's", R"(JSON.parse('"it\'s"'))"},
      {"say \"hi\"", R"(JSON.parse('"say \\"hi\\""'))"},
      {"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
      {nlohmann::json{{"a", 1}}, R"(JSON.parse('{"a":1}'))"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toScriptLiteral(c.value), c.literal) << c.value.dump();
}

// Pairs are applied one at a time, each replacing every occurrence in the current text, so text
// inserted by a pair is searched by later pairs only.
TEST(ScriptTemplate, ReplacesEveryOccurrenceInTheGivenOrder) {
  // The text inserted for the first placeholder is searched by the second.
  EXPECT_EQ(
      renderScriptTemplate("a __RAW_x__ b __RAW_x__", {{"__RAW_x__", "[__RAW_y__]"}, {"__RAW_y__", "Y"}}),
      "a [Y] b [Y]");
  // Reversed order leaves the placeholder that appears only later.
  EXPECT_EQ(renderScriptTemplate("__RAW_x__", {{"__RAW_y__", "Y"}, {"__RAW_x__", "__RAW_y__"}}), "__RAW_y__");
  // A __TEMPLATE_ value passes through the same literal conversion as toScriptLiteral.
  EXPECT_EQ(renderScriptTemplate("const sep = __TEMPLATE_sep__", {{"__TEMPLATE_sep__", "\\"}}),
            R"(const sep = JSON.parse('"\\\\"'))");
}

// Z85 turns each 4 bytes into 5 characters, so 20 characters hold 16 bytes; its alphabet lacks the
// quote, apostrophe and backslash, so a key sits in a literal unescaped. A set of 16 proves the
// keys are distinct.
TEST(InvokeKey, IsTwentyZ85CharactersAndNewEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    std::string key = makeInvokeKey();
    ASSERT_EQ(key.size(), 20u);
    for (char c : key)
      EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << key;
    EXPECT_EQ(key.find_first_of("\"'\\"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 16u);
}

TEST(InvokeScript, HoldsTheKeyOnceAsALiteralAndNoPlaceholders) {
  std::string key = makeInvokeKey();
  std::string script = renderInvokeScript(key);
  std::string literal = "JSON.parse('\"" + key + "\"')";
  std::size_t at = script.find(literal);
  ASSERT_NE(at, std::string::npos);
  // No copy follows the literal, and the first copy lies inside it, so the key appears exactly
  // once.
  EXPECT_EQ(script.find(key, at + literal.size()), std::string::npos);
  EXPECT_EQ(script.find(key), at + literal.find(key));
  EXPECT_NE(script.find(R"(JSON.parse('"windows"'))"), std::string::npos);
  EXPECT_NE(script.find(R"(JSON.parse('"plugin:__SHELL_CHANNEL__|fetch"'))"), std::string::npos);
  EXPECT_EQ(script.find("__RAW_"), std::string::npos);
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
}

TEST(CommandSetScripts, AreFilledForThisShell) {
  EXPECT_NE(pathCommandScript().find(R"(JSON.parse('"\\\\"'))"), std::string::npos);
  EXPECT_NE(pathCommandScript().find(R"(JSON.parse('";"'))"), std::string::npos);
  EXPECT_NE(eventCommandScript().find("(event, eventId) => "), std::string::npos);
  EXPECT_NE(eventCommandScript().find("__internal_unstable_listeners_object_id__"), std::string::npos);
  EXPECT_NE(windowCommandScript().find(R"(JSON.parse('"windows"'))"), std::string::npos);
  for (const std::string& script : {pathCommandScript(), eventCommandScript(), windowCommandScript()}) {
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  }
}

} // namespace
} // namespace palmora
