// The Windows resource script is compiled only by the Windows build; these checks keep its values
// in step with the compiled-in definition.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "definition/app_definition.h"

namespace palmora {
namespace {

// PALMORA_SOURCE_DIR comes from the build as a macro.
const std::filesystem::path kResources = std::filesystem::path(PALMORA_SOURCE_DIR) / "resources";

std::string readText(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are in the file. A failed open is reported as a failure
  // and yields an empty string.
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string& script() {
  // Read once per process and shared by every test.
  static const std::string text = readText(kResources / "palmora.rc");
  return text;
}

const AppDefinition& definition() {
  // Built from an empty asset table.
  static const AppDefinition built = buildAppDefinition(EmbeddedAssetTable{});
  return built;
}

// Every match of `pattern` in the script, as its capture groups.
std::vector<std::vector<std::string>> statements(const std::string& pattern) {
  // multiline lets ^ and $ match at each line's start and end in the whole-script text.
  const std::regex expression(pattern, std::regex::multiline);
  std::vector<std::vector<std::string>> found;
  for (auto it = std::sregex_iterator(script().begin(), script().end(), expression);
       it != std::sregex_iterator(); ++it) {
    std::vector<std::string> groups;
    // Starts at 1 to skip group 0, the whole match.
    for (std::size_t i = 1; i < it->size(); ++i)
      groups.push_back((*it)[i].str());
    found.push_back(groups);
  }
  return found;
}

std::string single(const std::string& pattern) {
  const auto found = statements(pattern);
  EXPECT_EQ(found.size(), 1u) << pattern;
  // Returns the first group of the first match, or "" when nothing matched. Extra matches fail the
  // test, but the first one is still returned.
  return found.empty() || found.front().empty() ? "" : found.front().front();
}

TEST(ResourceScript, HoldsOneIconGroup32512MadeFromTheCommittedIconFile) {
  EXPECT_EQ(single(R"re(^LANGUAGE\s+(LANG_ENGLISH,\s*SUBLANG_ENGLISH_US)\s*$)re"),
            "LANG_ENGLISH, SUBLANG_ENGLISH_US");
  const auto icons = statements(R"re(^\s*(\w+)\s+ICON\s+"([^"]*)")re");
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0][0], "32512");
  const std::filesystem::path file = kResources / icons[0][1];
  // equivalent compares file identity, not path text, and both paths must exist.
  EXPECT_TRUE(
      std::filesystem::equivalent(file, std::filesystem::path(PALMORA_SOURCE_DIR) / "icons/icon.ico"));
  // The script's icon, as a generic path relative to the source root, must be among the
  // definition's packaging icons.
  EXPECT_NE(std::find(definition().config.packaging.icons.begin(), definition().config.packaging.icons.end(),
                      std::filesystem::relative(file, PALMORA_SOURCE_DIR).generic_string()),
            definition().config.packaging.icons.end());
}

TEST(ResourceScript, FixedVersionPartMatchesTheDefinitionsVersion) {
  const SemVer& version = definition().package.version;
  // The fourth part is always 0, so version 1.0.1 gives "1,0,1,0".
  const std::string numbers = std::to_string(version.major) + "," + std::to_string(version.minor) + "," +
                              std::to_string(version.patch) + ",0";
  EXPECT_EQ(numbers, "1,0,1,0");
  // The pattern spans two lines: FILEVERSION must be on the line right after "1 VERSIONINFO".
  EXPECT_EQ(single(R"re(^1 VERSIONINFO\s*$\s*^FILEVERSION\s+([\d,]+)\s*$)re"), numbers);
  EXPECT_EQ(single(R"re(^PRODUCTVERSION\s+([\d,]+)\s*$)re"), numbers);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"FILEFLAGSMASK", "0x3F"}, {"FILEFLAGS", "0x0"}, {"FILEOS", "0x40004"}, {"FILETYPE", "0x1"}};
  for (const auto& [name, value] : fields)
    EXPECT_EQ(single("^" + name + R"re(\s+(\S+)\s*$)re"), value) << name;
}

TEST(ResourceScript, StringTableCarriesTheIdentityTexts) {
  EXPECT_EQ(single(R"re(BLOCK\s+"StringFileInfo"\s*BEGIN\s*BLOCK\s+"([0-9a-fA-F]{8})")re"), "000004b0");
  std::map<std::string, std::string> values;
  for (const auto& value : statements(R"re(^\s*VALUE\s+"(\w+)",\s*"([^"]*)"\s*$)re"))
    values[value[0]] = value[1];

  const AppConfiguration& config = definition().config;
  const std::string& identifier = config.identifier;
  // Takes the text between the first and last dots. For "x.palmora.y", find gives 1 and rfind
  // gives 9, so substr(2, 7) is "palmora".
  const std::string organisation =
      identifier.substr(identifier.find('.') + 1, identifier.rfind('.') - identifier.find('.') - 1);
  const std::map<std::string, std::string> expected = {
      {"CompanyName", organisation},       {"FileDescription", *config.productName},
      {"FileVersion", *config.version},    {"ProductName", definition().package.name},
      {"ProductVersion", *config.version},
  };
  // Map equality also rules out extra VALUE names. The Translation line is not caught by the
  // pattern at 294, because its second value is unquoted.
  EXPECT_EQ(values, expected);
  EXPECT_EQ(values["CompanyName"], "palmora");
  EXPECT_EQ(values["ProductName"], "Palmora");
  EXPECT_EQ(values["FileVersion"], "1.0.1");
  EXPECT_EQ(single(R"re(VALUE\s+"Translation",\s*(\w+,\s*\w+))re"), "0x0, 1200");
}

TEST(ResourceScript, ManifestAsksForCommonControlsSixAndNothingElse) {
  EXPECT_EQ(single(R"re(^1\s+RT_MANIFEST\s+"([^"]*)")re"), "palmora.exe.manifest");
  const std::string manifest = readText(kResources / "palmora.exe.manifest");
  const std::regex identity(R"re(<assemblyIdentity\s+([^>]*)/>)re");
  std::smatch match;
  // Uses the first assemblyIdentity element in the file.
  ASSERT_TRUE(std::regex_search(manifest, match, identity));
  std::map<std::string, std::string> attributes;
  const std::string list = match[1].str();
  const std::regex attribute(R"re((\w+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), attribute); it != std::sregex_iterator();
       ++it)
    attributes[(*it)[1].str()] = (*it)[2].str();
  const std::map<std::string, std::string> expected = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"language", "*"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
  };
  EXPECT_EQ(attributes, expected);
  // Plain substring search, so these names must not appear anywhere, including in comments.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness"})
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  std::size_t dependencies = 0;
  for (std::size_t at = manifest.find("<dependency>"); at != std::string::npos;
       at = manifest.find("<dependency>", at + 1))
    ++dependencies;
  EXPECT_EQ(dependencies, 1u);
}

} // namespace
} // namespace palmora
