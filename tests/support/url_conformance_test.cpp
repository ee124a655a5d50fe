// Runs every case of the shared URL test data (tests/data/url): urltestdata.json through
// Url::parse, toascii.json through the host of an https URL.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "support/url.h"

namespace palmora {
namespace {

using Json = nlohmann::json;

struct KnownFailure {
  const char* file;
  const char* input;
  const char* reason;
};

// Cases this parser does not pass, each with why.
// libidn2 (2.3.3 in Debian 12) maps with its own, older UTS #46 table and then also applies
// the IDNA2008 rules (RFC 5891/5892: DISALLOWED code points, no "--" in positions 3-4, no
// leading or trailing hyphen in a U-label, labels of at most 63 bytes), which the URL rules
// do not. The cases below are exactly those differences.
constexpr const char* kIdna2008Disallowed =
    "libidn2 applies IDNA2008, where this symbol is DISALLOWED (the URL rules accept it)";
constexpr const char* kOlderMappingTable =
    "libidn2's UTS #46 table predates Unicode 15.1, which changed this code point's mapping";
const KnownFailure kKnownFailures[] = {
    {"urltestdata.json", "ftp://%e2%98%83", kIdna2008Disallowed},   // U+2603 SNOWMAN
    {"urltestdata.json", "https://%e2%98%83", kIdna2008Disallowed}, // U+2603 SNOWMAN
    {"toascii.json", "a\u2020--",
     "libidn2 rejects U+2020 DAGGER (IDNA2008 DISALLOWED) and \"--\" in positions 3-4 of a U-label"},
    {"toascii.json", "-\u2020", "libidn2 rejects U+2020 DAGGER (IDNA2008 DISALLOWED) and a leading hyphen"},
    {"toascii.json", "x01234567890123456789012345678901234567890123456789012345678901\u2020",
     "libidn2 rejects U+2020 DAGGER (IDNA2008 DISALLOWED) and labels longer than 63 bytes"},
    {"toascii.json", "www.lookout\u2027net", kIdna2008Disallowed}, // U+2027 HYPHENATION POINT
    {"toascii.json", "\u2665.net", kIdna2008Disallowed},           // U+2665 BLACK HEART SUIT
    {"toascii.json", "look\u180eout.net", kOlderMappingTable},     // now ignored, was disallowed
    {"toascii.json", "look\u206bout.net", kOlderMappingTable},     // now ignored, was disallowed
    {"toascii.json", "\u04c0.com", kOlderMappingTable},            // now maps to U+04CF
    {"toascii.json", "\U0002f868.com", kOlderMappingTable},        // now maps to U+36FC
    {"toascii.json", "\u2183.com", kOlderMappingTable},            // now maps to U+2184
    {"toascii.json", "\u1e9e.com", kOlderMappingTable},            // now maps to U+00DF, was "ss"
    {"toascii.json", "\u1e9e.foo.com", kOlderMappingTable},        // now maps to U+00DF, was "ss"
};

Json loadCases(const std::string& name) {
  std::ifstream file(std::string(PALMORA_SOURCE_DIR) + "/tests/data/url/" + name);
  EXPECT_TRUE(file.good()) << "missing test data " << name;
  return Json::parse(file);
}

std::string describe(const Json& test) {
  std::string text = "input " + test.at("input").dump();
  if (test.contains("base") && !test.at("base").is_null())
    text += " base " + test.at("base").dump();
  return text;
}

// Empty when the case passes, else what differs.
std::string checkUrlCase(const Json& test) {
  std::optional<Result<Url>> base;
  if (test.contains("base") && !test.at("base").is_null())
    base.emplace(Url::parse(test.at("base").get<std::string>()));
  bool expectFailure = test.value("failure", false);
  if (base && !base->ok())
    return expectFailure ? "" : "base does not parse";

  Result<Url> parsed = Url::parse(test.at("input").get<std::string>(), base ? &base->value() : nullptr);
  if (expectFailure)
    return parsed.ok() ? "parsed as " + parsed->href() + " but should fail" : "";
  if (!parsed.ok())
    return "failed with " + parsed.error().kind;

  const Url& url = parsed.value();
  const std::pair<const char*, std::string> components[] = {
      {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
      {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
      {"hostname", url.hostname()}, {"port", url.portText()},     {"pathname", url.pathname()},
      {"search", url.search()},     {"hash", url.hash()},
  };
  std::string differences;
  for (const auto& [name, actual] : components) {
    if (!test.contains(name))
      continue;
    std::string expected = test.at(name).get<std::string>();
    if (expected != actual)
      differences += std::string(name) + " is " + Json(actual).dump() + "; ";
  }
  return differences;
}

std::string checkDomainCase(const Json& test) {
  Result<Url> url = Url::parse("https://" + test.at("input").get<std::string>() + "/x");
  if (test.at("output").is_null())
    return url.ok() ? "parsed as " + url->href() + " but should fail" : "";
  if (!url.ok())
    return "failed with " + url.error().kind;
  if (url->hostname() != test.at("output").get<std::string>())
    return "host is " + url->hostname();
  return "";
}

// Runs every case of `file`, expecting exactly the listed ones to fail; returns the pass count.
std::pair<int, int> runAll(const std::string& file, const std::function<std::string(const Json&)>& check) {
  std::map<std::string, bool> listed; // input -> failed as listed
  for (const KnownFailure& known : kKnownFailures)
    if (known.file == file)
      listed[known.input] = false;

  int total = 0, passed = 0;
  for (const Json& test : loadCases(file)) {
    if (!test.is_object())
      continue; // comments
    ++total;
    std::string input = test.at("input").get<std::string>();
    std::string problem = check(test);
    auto entry = listed.find(input);
    if (problem.empty()) {
      ++passed;
    } else if (entry != listed.end()) {
      entry->second = true;
    } else {
      ADD_FAILURE() << file << ": " << describe(test) << ": " << problem;
    }
  }
  for (const auto& [input, failed] : listed)
    EXPECT_TRUE(failed) << file << ": listed as failing but passes: " << Json(input).dump();
  return {passed, total};
}

TEST(UrlConformance, EveryUrlCase) {
  auto [passed, total] = runAll("urltestdata.json", checkUrlCase);
  std::cout << "url conformance: " << passed << " of " << total << " cases pass\n";
  EXPECT_GT(total, 800);
}

TEST(UrlConformance, EveryDomainToAsciiCase) {
  auto [passed, total] = runAll("toascii.json", checkDomainCase);
  std::cout << "domain to ASCII conformance: " << passed << " of " << total << " cases pass\n";
  EXPECT_GT(total, 80);
}

} // namespace
} // namespace palmora
