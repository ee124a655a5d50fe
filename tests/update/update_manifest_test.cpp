/*
 * Checks readUpdateManifest, which reads a release manifest in an object form or a six-element
 * array form into an UpdateManifest. It also checks checkRfc3339DateTime, which validates the
 * pub_date text. Error messages are compared word for word: type errors name the kind found and
 * the kind expected, length errors give the count, and a missing top-level url or signature is
 * reported only when no platforms map is present. The helpers parse text with ordered_json, which
 * keeps object keys in document order.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/rfc3339.h"
#include "update/update_manifest.h"

namespace palmora {
namespace {

using Json = nlohmann::ordered_json;

// Json::parse throws on malformed text, so every case passed here is well-formed JSON.
Result<UpdateManifest> read(const std::string& text) {
  return readUpdateManifest(Json::parse(text));
}

// Returns "(no error)" on success, so a case that is wrongly accepted shows as a mismatched
// message instead of failing on error().
std::string errorOf(const std::string& text) {
  Result<UpdateManifest> manifest = read(text);
  return manifest ? "(no error)" : manifest.error().message;
}

// A top-level url and signature pair, appended to objects that carry no platforms map and must
// still satisfy the top-level requirement.
const std::string kPair = R"("url": "https://dl.example/app.exe", "signature": "c2ln")";

// In the object form a leading "v" is stripped from the version, and unknown keys ("extra") and
// extra entry members ("size") are ignored. A platform entry may be an object with url and
// signature, or a two-element array in that order. When platforms is present, the top-level url
// and signature stay unset.
TEST(UpdateManifest, ReadsTheObjectForm) {
  Result<UpdateManifest> manifest = read(R"({
    "version": "v1.0.2", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z", "extra": [1, 2],
    "platforms": {
      "windows-x86_64": {"url": "https://dl.example/a.exe", "signature": "sig-a", "size": 3},
      "linux-x86_64": ["https://dl.example/a.AppImage", "sig-b"]
    }})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.toString(), "1.0.2");
  EXPECT_EQ(manifest->notes, "Fixes");
  EXPECT_EQ(manifest->pubDate, "2026-12-01T10:00:00Z");
  EXPECT_FALSE(manifest->url);
  EXPECT_FALSE(manifest->signature);
  ASSERT_TRUE(manifest->platforms);
  ASSERT_EQ(manifest->platforms->size(), 2u);
  EXPECT_EQ(manifest->platforms->at("windows-x86_64").url.href(), "https://dl.example/a.exe");
  EXPECT_EQ(manifest->platforms->at("windows-x86_64").signature, "sig-a");
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").url.href(), "https://dl.example/a.AppImage");
  EXPECT_EQ(manifest->platforms->at("linux-x86_64").signature, "sig-b");
}

// Positions are version, notes, pub_date, platforms, url, signature, and a null leaves an optional
// one unset.
TEST(UpdateManifest, ReadsTheArrayFormPositionally) {
  Result<UpdateManifest> manifest =
      read(R"(["1.2.3", null, null, null, "https://dl.example/app.exe", "sig"])");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->version.toString(), "1.2.3");
  EXPECT_FALSE(manifest->notes);
  EXPECT_FALSE(manifest->platforms);
  EXPECT_EQ(manifest->url->href(), "https://dl.example/app.exe");
  EXPECT_EQ(manifest->signature, "sig");
}

struct AcceptedCase {
  std::string text;
  std::string version;
};

// "name" is accepted as another key for the version. Any number of leading lowercase "v"s are
// dropped ("vvv1.0.2" gives "1.0.2"), and toString keeps the pre-release and build parts. A
// platforms map, even an empty one, lifts the need for a top-level pair, and the array form
// accepts a date with an offset.
TEST(UpdateManifest, AcceptsTheseForms) {
  const AcceptedCase cases[] = {
      {R"({"name": "1.0.2", )" + kPair + "}", "1.0.2"},
      {R"({"version": "vvv1.0.2", )" + kPair + "}", "1.0.2"},
      {R"({"version": "1.0.2-rc.1+build.5", )" + kPair + "}", "1.0.2-rc.1+build.5"},
      // A key repeated within one object keeps its last value.
      {R"({"version": "1.0.0", "version": "1.0.3", )" + kPair + "}", "1.0.3"},
      // Null counts as absent for every optional key.
      {R"({"version": "1.0.2", "notes": null, "pub_date": null, "platforms": null, )" + kPair + "}", "1.0.2"},
      // With "platforms" the top-level pair may be absent.
      {R"({"version": "1.0.2", "platforms": {}})", "1.0.2"},
      {R"({"version": "1.0.2", "url": null, "platforms": {"x": ["https://a.example/", "s"]}})", "1.0.2"},
      {R"(["1.0.2", "n", "2024-02-29T23:00:00+01:00", {"k": {"url": "https://a.example/", "signature": "s"}},
          null, null])",
       "1.0.2"},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<UpdateManifest> manifest = read(c.text);
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version.toString(), c.version);
  }
}

struct RejectedCase {
  std::string text;
  std::string error;
};

// "name" and "version" together fail as a duplicate in either order. An uppercase "V" is not
// stripped, so it fails in the semver parser with that parser's message. A top-level url is
// type-checked even when platforms supplies the packages. Platform arrays need exactly 2 elements
// and the manifest array exactly 6, with different messages for short and long arrays. A top level
// that is neither object nor array is refused, naming its kind.
TEST(UpdateManifest, RejectsWithTheseErrors) {
  const std::string platforms =
      R"("platforms": {"windows-x86_64": {"url": "https://a.example/", "signature": "s"}})";
  const RejectedCase cases[] = {
      {"{" + kPair + "}", "missing field `version`"},
      {R"({"version": null, )" + kPair + "}", "invalid type: null, expected a semantic version string"},
      {R"({"version": "1.0.0", "name": "1.0.0", )" + kPair + "}", "duplicate field `version`"},
      {R"({"name": "1.0.0", "version": "2.0.0", )" + kPair + "}", "duplicate field `version`"},
      {R"({"version": 1, )" + kPair + "}", "invalid type: integer `1`, expected a semantic version string"},
      {R"({"version": "1.0", )" + kPair + "}", parseSemVer("1.0").error().message},
      {R"({"version": "V1.0.0", )" + kPair + "}", parseSemVer("V1.0.0").error().message},
      {R"({"version": "1.0.2", "notes": 5, )" + kPair + "}", "invalid type: integer `5`, expected a string"},
      {R"({"version": "1.0.2", "pub_date": "2026-13-01T00:00:00Z", )" + kPair + "}",
       "invalid value for `pub_date`: the month 13 is out of range (1 to 12)"},
      {R"({"version": "1.0.2", "pub_date": true, )" + kPair + "}",
       "invalid type: boolean `true`, expected a string"},
      {R"({"version": "1.0.2"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.2", "signature": "s"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.0.2", "url": "https://a.example/"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.0.2", "url": 7, )" + platforms + "}",
       "invalid type: integer `7`, expected a URL string"},
      {R"({"version": "1.0.2", "platforms": [], )" + kPair + "}",
       "invalid type: sequence, expected a map of platform packages"},
      {R"({"version": "1.0.2", "platforms": {"w": {"url": "https://a.example/"}}})",
       "missing field `signature`"},
      {R"({"version": "1.0.2", "platforms": {"w": {"signature": "s"}}})", "missing field `url`"},
      {R"({"version": "1.0.2", "platforms": {"w": {"url": null, "signature": "s"}}})",
       "invalid type: null, expected a URL string"},
      {R"({"version": "1.0.2", "platforms": {"w": "https://a.example/"}})",
       "invalid type: string \"https://a.example/\", expected a platform package"},
      {R"({"version": "1.0.2", "platforms": {"w": ["https://a.example/"]}})",
       "invalid length 1, expected a platform package with 2 elements"},
      {R"({"version": "1.0.2", "platforms": {"w": ["https://a.example/", "s", "x"]}})",
       "invalid length 3, expected fewer elements in array"},
      {R"(["1.0.2", null, null, null, "https://a.example/"])",
       "invalid length 5, expected a release manifest with 6 elements"},
      {R"(["1.0.2", null, null, null, "https://a.example/", "s", null])",
       "invalid length 7, expected fewer elements in array"},
      {R"(["1.0.2", null, null, null, null, null])", "the `url` field was not set on the updater response"},
      {R"([null, null, null, null, null, null])", "invalid type: null, expected a semantic version string"},
      {"[]", "invalid length 0, expected a release manifest with 6 elements"},
      {R"("1.0.2")", "invalid type: string \"1.0.2\", expected a release manifest"},
      {"1.5", "invalid type: floating point `1.5`, expected a release manifest"},
      {"false", "invalid type: boolean `false`, expected a release manifest"},
      {"null", "invalid type: null, expected a release manifest"},
  };
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(c.text), c.error);
  }
}

// A string holding a byte that is not valid UTF-8 must give an error rather than throw. The
// message quotes the string with that byte replaced by a fixed substitute sequence.
TEST(UpdateManifest, NamesAStringThatIsNoUtf8WithoutThrowing) {
  Result<UpdateManifest> manifest = readUpdateManifest(Json("\xff"));
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message, "invalid type: string \"\xef\xbf\xbd\", expected a release manifest");
}

// Every URL is parsed, even one that will not be used. A bad top-level url fails although
// platforms is present, and a bad url fails in any platform entry, whatever its key. The message
// is the Url parser's own.
TEST(UpdateManifest, UrlsMustParseEvenWhenUnused) {
  const std::string badUrl = "not a url";
  const std::string urlError = Url::parse(badUrl).error().message;
  EXPECT_EQ(errorOf(R"({"version": "1.0.2", "url": "not a url", "signature": "s", "platforms": {}})"),
            urlError);
  EXPECT_EQ(
      errorOf(R"({"version": "1.0.2", "platforms": {"other": {"url": "not a url", "signature": "s"}}})"),
      urlError);
}

// Accepted forms include a lowercase t and z, fractional seconds, and year 0000. Also accepted is
// a leap second whose UTC time is 23:59:60 on a month's last day, even when written in local time:
// 00:59:60+01:00 on 1 January is 23:59:60Z on 31 December, and 19:59:60-04:00 on 30 June is
// 23:59:60Z that same day.
TEST(Rfc3339DateTime, AcceptsDateTimesWithOffset) {
  for (const char* text : {"2026-12-01T10:00:00Z", "2024-02-29T12:00:00+00:00", "2026-01-01t00:00:00.123456z",
                           "1999-12-31T23:59:59-05:30", "2016-12-31T23:59:60Z", "2017-01-01T00:59:60+01:00",
                           "2015-06-30T19:59:60-04:00", "0000-01-01T00:00:00Z"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(checkRfc3339DateTime(text));
  }
}

// Positions are 1-based and point at the first character that is wrong: "2026-01-01" lacks the T
// that would be its 11th character, and an empty string fails at position 1 on the year. Day
// ranges follow the month and year, so February 2023 allows 28. 2016-12-31T23:59:60+01:00 is
// 22:59:60Z, so it is no leap second and fails.
TEST(Rfc3339DateTime, DescribesTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-13-01T00:00:00Z", "the month 13 is out of range (1 to 12)"},
      {"2026-00-01T00:00:00Z", "the month 0 is out of range (1 to 12)"},
      {"2023-02-29T00:00:00Z", "the day 29 is out of range (1 to 28 in that month)"},
      {"2026-04-31T00:00:00Z", "the day 31 is out of range (1 to 30 in that month)"},
      {"2026-01-01T24:00:00Z", "the hour 24 is out of range (0 to 23)"},
      {"2026-01-01T00:60:00Z", "the minute 60 is out of range (0 to 59)"},
      {"2026-01-01T00:00:61Z", "the second 61 is out of range (0 to 60)"},
      {"2026-01-01T23:59:60Z",
       "second 60 is only valid for a leap second at 23:59:60 UTC on the last day of a month"},
      {"2016-12-31T23:59:60+01:00",
       "second 60 is only valid for a leap second at 23:59:60 UTC on the last day of a month"},
      {"2026-01-01", "expected \"T\" between date and time at position 11"},
      {"2026-01-01 00:00:00Z", "expected \"T\" between date and time at position 11"},
      {"2026-01-01T00:00:00", "expected an offset (\"Z\", \"+hh:mm\" or \"-hh:mm\") at position 20"},
      {"2026-01-01T00:00:00.Z", "expected a digit after the decimal point at position 21"},
      {"2026-01-01T00:00:00+0100", "expected \":\" in the offset at position 23"},
      {"2026-01-01T00:00:00+24:00", "the offset hour 24 is out of range (0 to 23)"},
      {"2026-01-01T00:00:00Zjunk", "unexpected trailing characters at position 21"},
      {"26-01-01T00:00:00Z", "expected 4 digits for the year at position 3"},
      {"2026/01/01T00:00:00Z", "expected \"-\" after the year at position 5"},
      {"2026-1-01T00:00:00Z", "expected 2 digits for the month at position 7"},
      {"", "expected 4 digits for the year at position 1"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    Result<void> checked = checkRfc3339DateTime(text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, message);
  }
}

} // namespace
} // namespace palmora
