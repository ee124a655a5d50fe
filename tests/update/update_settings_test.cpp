/*
 * Checks readUpdateSettings, which reads the updater settings from an object or from an
 * eight-element array with fixed positions. In the object form every field except pubkey has a
 * default, and a non-https endpoint is refused unless the insecure-transport switch is on. A field
 * may be spelled in camelCase or kebab-case but not both, and unknown keys are ignored. The tests
 * also cover the nested Windows install options, odd inputs that must get an answer instead of an
 * exception, and updateSettingsErrorText, which wraps a reader message for display.
 */
#include "update/update_settings.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kEndpoint = "https://updates.palmora.example/desktop/latest.json";

// One https endpoint and a key, enough to read with every other field at its default.
json validObject() {
  return json{{"endpoints", {kEndpoint}}, {"pubkey", "a2V5"}};
}

// "<read>" marks success, so one table of cases can expect either outcome.
std::string failureOf(const json& value) {
  Result<UpdateSettings> read = readUpdateSettings(value);
  return read.ok() ? "<read>" : read.error().message;
}

// Each switch defaults to false and the Windows options default to unset.
TEST(UpdateSettings, ThisClientsValueReadsWithDefaults) {
  Result<UpdateSettings> read = readUpdateSettings(validObject());
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->endpoints.size(), 1u);
  EXPECT_EQ(read->endpoints[0].scheme(), "https");
  EXPECT_EQ(read->pubkey, "a2V5");
  EXPECT_FALSE(read->dangerousInsecureTransportProtocol);
  EXPECT_FALSE(read->dangerousAcceptInvalidCerts);
  EXPECT_FALSE(read->dangerousAcceptInvalidHostnames);
  EXPECT_FALSE(read->requireSignedVersion);
  EXPECT_FALSE(read->allowDowngrades);
  EXPECT_FALSE(read->windows.has_value());
}

// Duplicates are caught whichever spelling comes first, inside the windows object too. Each
// endpoint is checked, so an http one in second place still fails. installMode names match
// case-sensitively, and the object form must hold one known name whose value is null. The array
// form needs exactly 8 elements, and with 9 the first element's type is checked before the length.
TEST(UpdateSettings, FailuresCarryTheReadersMessages) {
  struct Case {
    const char* name;
    json value;
    std::string message;
  };
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  const std::string unknownMode = "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`";
  const Case cases[] = {
      {"no pubkey", json{{"endpoints", {kEndpoint}}}, "missing field `pubkey`"},
      {"both spellings", json{{"pubkey", "k"}, {"allowDowngrades", true}, {"allow-downgrades", false}},
       "duplicate field `allowDowngrades`"},
      {"kebab first", json{{"pubkey", "k"}, {"allow-downgrades", true}, {"allowDowngrades", true}},
       "duplicate field `allowDowngrades`"},
      {"windows both spellings",
       json{{"pubkey", "k"}, {"windows", {{"installMode", "quiet"}, {"install-mode", "quiet"}}}},
       "duplicate field `installMode`"},
      {"http endpoint", json{{"endpoints", {"http://updates.example/latest.json"}}, {"pubkey", "k"}},
       insecure},
      {"second endpoint http",
       json{{"endpoints", {kEndpoint, "http://updates.example/latest.json"}}, {"pubkey", "k"}}, insecure},
      {"null", json(nullptr), "invalid type: null, expected struct UpdateSettings"},
      {"string", json("x"), "invalid type: string \"x\", expected struct UpdateSettings"},
      {"number", json(5), "invalid type: integer `5`, expected struct UpdateSettings"},
      {"bool switch as text", json{{"pubkey", "k"}, {"allowDowngrades", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {"null switch", json{{"pubkey", "k"}, {"require-signed-version", nullptr}},
       "invalid type: null, expected a boolean"},
      {"pubkey number", json{{"pubkey", 7}}, "invalid type: integer `7`, expected a string"},
      {"endpoints text", json{{"pubkey", "k"}, {"endpoints", kEndpoint}},
       std::string("invalid type: string \"") + kEndpoint + "\", expected a sequence"},
      {"endpoint number", json{{"pubkey", "k"}, {"endpoints", {1.5}}},
       "invalid type: floating point `1.5`, expected a string representing an URL"},
      {"mode capitalised", json{{"pubkey", "k"}, {"windows", {{"installMode", "Passive"}}}}, unknownMode},
      {"mode object, unknown name with a value",
       json{{"pubkey", "k"}, {"windows", {{"installMode", {{"Passive", 1}}}}}}, unknownMode},
      {"mode object with a value", json{{"pubkey", "k"}, {"windows", {{"installMode", {{"quiet", 1}}}}}},
       "invalid type: integer `1`, expected unit variant"},
      {"mode number", json{{"pubkey", "k"}, {"windows", {{"installMode", 2}}}},
       "invalid type: integer `2`, expected enum InstallerUiMode"},
      {"windows text", json{{"pubkey", "k"}, {"windows", "quiet"}},
       "invalid type: string \"quiet\", expected struct WindowsInstallOptions"},
      {"windows array too long", json{{"pubkey", "k"}, {"windows", {json::array(), "quiet", 1}}},
       "invalid length 3, expected fewer elements in array"},
      {"installer args not texts", json{{"pubkey", "k"}, {"windows", {{"installerArgs", {1}}}}},
       "invalid type: integer `1`, expected a string"},
      {"array of seven", json{false, false, false, json::array(), "k", false, false},
       "invalid length 7, expected struct UpdateSettings with 8 elements"},
      {"array without pubkey", json{false, false},
       "invalid length 2, expected struct UpdateSettings with 8 elements"},
      {"empty array", json::array(), "invalid length 0, expected struct UpdateSettings with 8 elements"},
      {"array of nine, bad first", json{1, false, false, json::array(), "k", false, false, nullptr, 1},
       "invalid type: integer `1`, expected a boolean"},
      {"array of nine", json{false, false, false, json::array(), "k", false, false, nullptr, 1},
       "invalid length 9, expected fewer elements in array"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failureOf(c.value), c.message) << c.name;
}

// Two hundred passes wrap the empty array, giving a nesting 201 deep that still reads when it sits
// under an unknown key. Where bytes that are not UTF-8 are quoted in a message, they are
// substituted. Where no message is built, such strings are accepted as they are. The largest
// uint64 value is printed in full.
TEST(UpdateSettings, OddValuesGetAnAnswerNeverAnException) {
  const std::string notUtf8 = "\xff\xfe";
  json deep = json::array();
  for (int i = 0; i < 200; ++i)
    deep = json::array({deep});
  struct Case {
    const char* name;
    json value;
    std::string message; // "<read>" when it reads
  };
  const Case cases[] = {
      {"switch holding text that is not UTF-8", json{{"pubkey", "k"}, {"allowDowngrades", notUtf8}},
       "invalid type: string \"\xEF\xBF\xBD\xEF\xBF\xBD\", expected a boolean"},
      {"settings as text that is not UTF-8", json(notUtf8),
       "invalid type: string \"\xEF\xBF\xBD\xEF\xBF\xBD\", expected struct UpdateSettings"},
      {"pubkey that is not UTF-8", json{{"pubkey", notUtf8}}, "<read>"},
      {"unknown key that is not UTF-8", json{{"pubkey", "k"}, {notUtf8, notUtf8}}, "<read>"},
      {"installer argument that is not UTF-8",
       json{{"pubkey", "k"}, {"windows", {{"installerArgs", {notUtf8}}}}}, "<read>"},
      {"deeply nested unknown value", json{{"pubkey", "k"}, {"extra", deep}}, "<read>"},
      {"negative number", json{{"pubkey", -1}}, "invalid type: integer `-1`, expected a string"},
      {"largest number", json{{"pubkey", UINT64_MAX}},
       "invalid type: integer `18446744073709551615`, expected a string"},
      {"nested arrays as switches", json{deep, false, false, json::array(), "k", false, false, nullptr},
       "invalid type: sequence, expected a boolean"},
      {"object as pubkey", json{{"pubkey", json::object()}}, "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_NO_THROW(message = failureOf(c.value)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  // Members of the unordered form that hold text that is not UTF-8 are read, not refused.
  std::optional<Result<UpdateSettings>> unordered;
  EXPECT_NO_THROW(unordered = readUpdateSettings(nlohmann::json{{"pubkey", notUtf8}}));
  ASSERT_TRUE(unordered && unordered->ok());
  EXPECT_EQ((*unordered)->pubkey, notUtf8);
  // Only the absence of an exception is required here, whether the endpoint reads or fails.
  std::optional<Result<UpdateSettings>> badEndpoint;
  EXPECT_NO_THROW(badEndpoint =
                      readUpdateSettings(json{{"pubkey", "k"}, {"endpoints", {"https://" + notUtf8}}}));
  ASSERT_TRUE(badEndpoint.has_value());
}

// A relative reference such as "latest.json" fails the read, and the test checks only that a
// message is given.
TEST(UpdateSettings, EndpointThatIsNoUrlFailsTheRead) {
  Result<UpdateSettings> read = readUpdateSettings(json{{"pubkey", "k"}, {"endpoints", {"latest.json"}}});
  ASSERT_FALSE(read.ok());
  EXPECT_FALSE(read.error().message.empty());
}

// The switch lets http through, and scheme() reports it in lowercase. An uppercase "HTTPS" passes
// the secure check, and an empty endpoint list reads because there is nothing to check.
TEST(UpdateSettings, InsecureSwitchAcceptsHttpAndSchemesCompareLowerCase) {
  Result<UpdateSettings> insecure =
      readUpdateSettings(json{{"endpoints", {"http://127.0.0.1:8080/latest.json"}},
                              {"pubkey", "k"},
                              {"dangerousInsecureTransportProtocol", true}});
  ASSERT_TRUE(insecure.ok()) << insecure.error().message;
  EXPECT_EQ(insecure->endpoints[0].scheme(), "http");

  EXPECT_TRUE(
      readUpdateSettings(json{{"endpoints", {"HTTPS://updates.example/latest.json"}}, {"pubkey", "k"}}).ok());
  EXPECT_TRUE(readUpdateSettings(json{{"endpoints", json::array()}, {"pubkey", "k"}}).ok());
}

// Kebab spellings work at both levels, and unknown keys ("somethingElse", "other") are ignored at
// both levels.
TEST(UpdateSettings, KebabSpellingsAndUnknownKeysRead) {
  Result<UpdateSettings> read = readUpdateSettings(json{
      {"dangerous-accept-invalid-certs", true},
      {"dangerous-accept-invalid-hostnames", true},
      {"pubkey", "k"},
      {"require-signed-version", true},
      {"allow-downgrades", true},
      {"somethingElse", {{"nested", {1, 2, nullptr}}}},
      {"windows", {{"installer-args", {"/D=x"}}, {"install-mode", "basicUi"}, {"other", 3}}},
  });
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_TRUE(read->dangerousAcceptInvalidCerts);
  EXPECT_TRUE(read->dangerousAcceptInvalidHostnames);
  EXPECT_TRUE(read->requireSignedVersion);
  EXPECT_TRUE(read->allowDowngrades);
  EXPECT_EQ(read->windows, (WindowsInstallOptions{{"/D=x"}, InstallerUiMode::BasicUi}));
}

// A null windows value leaves the options unset, while an empty object or array gives the
// defaults. The default mode is Passive, as the args-only array shows. Array positions are
// installer arguments, then mode.
TEST(UpdateSettings, WindowsOptionForms) {
  struct Case {
    const char* name;
    json windows;
    std::optional<WindowsInstallOptions> expected;
  };
  const Case cases[] = {
      {"null is unset", nullptr, std::nullopt},
      {"empty object", json::object(), WindowsInstallOptions{}},
      {"mode as single-member object",
       {{"installMode", {{"quiet", nullptr}}}},
       WindowsInstallOptions{{}, InstallerUiMode::Quiet}},
      {"empty array", json::array(), WindowsInstallOptions{}},
      {"array with args", json{{"/S"}}, WindowsInstallOptions{{"/S"}, InstallerUiMode::Passive}},
      {"array with both", json{{"/S", "/x"}, "quiet"},
       WindowsInstallOptions{{"/S", "/x"}, InstallerUiMode::Quiet}},
  };
  for (const Case& c : cases) {
    Result<UpdateSettings> read = readUpdateSettings(json{{"pubkey", "k"}, {"windows", c.windows}});
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message;
    EXPECT_EQ(read->windows, c.expected) << c.name;
  }
}

// Array positions are insecure transport, invalid certs, invalid hostnames, endpoints, pubkey,
// requireSignedVersion, allowDowngrades and windows.
TEST(UpdateSettings, ArrayFormReadsLikeTheObjectForm) {
  json array{true, true, true, {kEndpoint}, "k", true, true, {{"installMode", "quiet"}}};
  json object{{"dangerousInsecureTransportProtocol", true},
              {"dangerousAcceptInvalidCerts", true},
              {"dangerousAcceptInvalidHostnames", true},
              {"endpoints", {kEndpoint}},
              {"pubkey", "k"},
              {"requireSignedVersion", true},
              {"allowDowngrades", true},
              {"windows", {{"installMode", "quiet"}}}};
  Result<UpdateSettings> fromArray = readUpdateSettings(array);
  Result<UpdateSettings> fromObject = readUpdateSettings(object);
  ASSERT_TRUE(fromArray.ok()) << fromArray.error().message;
  ASSERT_TRUE(fromObject.ok()) << fromObject.error().message;
  EXPECT_EQ(*fromArray, *fromObject);
}

// Plain nlohmann::json, whose objects are not kept in document order, is read as well.
TEST(UpdateSettings, UnorderedValuesReadToo) {
  Result<UpdateSettings> read =
      readUpdateSettings(nlohmann::json{{"endpoints", {kEndpoint}}, {"pubkey", "k"}});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->pubkey, "k");
}

// The reader's message is appended unchanged after a fixed prefix.
TEST(UpdateSettings, InitialisationTextWrapsTheReadersMessage) {
  EXPECT_EQ(updateSettingsErrorText("missing field `pubkey`"),
            "Error deserializing 'plugins.updater' within your Shell configuration: missing field `pubkey`");
}

} // namespace
} // namespace palmora
