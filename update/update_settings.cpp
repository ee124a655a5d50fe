/*
 * Reads the updater settings from JSON in one of two forms: an object, where each field may use
 * its camel-case or kebab-case name, or a positional array in declaration order. A table of Field
 * entries pairs each field's names with a reader that writes into the record. readObject and
 * readElements drive such tables for both UpdateSettings and the nested Windows options.
 * readUpdateSettings then refuses any endpoint whose scheme is not https unless
 * dangerousInsecureTransportProtocol is true.
 */
#include "update/update_settings.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "update/json_read_errors.h"

namespace palmora {
namespace {

using json = nlohmann::ordered_json;

// Record and enum names shown as the expected type in type and length errors.
constexpr std::string_view kSettingsRecord = "struct UpdateSettings";
constexpr std::string_view kSettingsRecordWithEight = "struct UpdateSettings with 8 elements";
constexpr std::string_view kWindowsRecord = "struct WindowsInstallOptions";
constexpr std::string_view kInstallMode = "enum InstallerUiMode";

using json_read::duplicateField;
using json_read::invalidLength;
using json_read::invalidType;
using json_read::missingField;

Result<bool> readBool(const json& value) {
  if (!value.is_boolean())
    return invalidType(value, "a boolean");
  return value.get<bool>();
}

Result<std::string> readString(const json& value) {
  if (!value.is_string())
    return invalidType(value, "a string");
  return value.get<std::string>();
}

Result<std::vector<std::string>> readStrings(const json& value) {
  if (!value.is_array())
    return invalidType(value, "a sequence");
  std::vector<std::string> texts;
  for (const json& element : value) {
    Result<std::string> text = readString(element);
    if (!text)
      return text.error();
    texts.push_back(std::move(*text));
  }
  return texts;
}

Result<std::vector<Url>> readEndpoints(const json& value) {
  if (!value.is_array())
    return invalidType(value, "a sequence");
  std::vector<Url> urls;
  for (const json& element : value) {
    if (!element.is_string())
      return invalidType(element, "a string representing an URL");
    // A parse failure keeps the parser's message but is re-tagged InvalidValue.
    Result<Url> url = Url::parse(element.get<std::string>());
    if (!url)
      return makeError(url.error().message, "InvalidValue");
    urls.push_back(std::move(*url));
  }
  return urls;
}

Result<InstallerUiMode> readInstallMode(const json& value) {
  static constexpr std::array<std::pair<std::string_view, InstallerUiMode>, 3> kModes{{
      {"basicUi", InstallerUiMode::BasicUi},
      {"quiet", InstallerUiMode::Quiet},
      {"passive", InstallerUiMode::Passive},
  }};
  std::string name;
  // Accepts a bare name such as "quiet" or a one-member object naming the mode; any other shape is
  // a type error.
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    // {"quiet": null} names the mode as well.
    name = value.begin().key();
  } else {
    return invalidType(value, kInstallMode);
  }
  // The name is checked before what it holds.
  auto mode =
      std::find_if(kModes.begin(), kModes.end(), [&](const auto& entry) { return entry.first == name; });
  if (mode == kModes.end()) {
    return makeError("unknown variant `" + name + "`, expected one of `basicUi`, `quiet`, `passive`",
                     "UnknownVariant");
  }
  // {"quiet": 1} passes the name lookup and fails here as not a unit variant, while {"loud": null}
  // fails earlier as an unknown variant.
  if (value.is_object() && !value.begin().value().is_null())
    return invalidType(value.begin().value(), "unit variant");
  return mode->second;
}

// One field of a record: its camel-case name, its kebab-case name and how to read its value.
template <class Record> struct Field {
  std::string_view camel;
  std::string_view kebab;
  std::function<Result<void>(const json&, Record&)> read;
};

// Adapts a typed reader and a member pointer into a Field reader. The member is assigned only when
// the read succeeds, so a failed read leaves its default.
template <class Record, class Value>
std::function<Result<void>(const json&, Record&)> into(Result<Value> (*reader)(const json&),
                                                       Value Record::*member) {
  return [reader, member](const json& value, Record& record) -> Result<void> {
    Result<Value> read = reader(value);
    if (!read)
      return read.error();
    record.*member = std::move(*read);
    return {};
  };
}

// Reads an object form: members in order, either spelling, unknown keys skipped, a field given
// twice refused. Returns which fields were present.
template <class Record, std::size_t N>
Result<std::array<bool, N>> readObject(const json& object, const std::array<Field<Record>, N>& fields,
                                       Record& record) {
  std::array<bool, N> present{};
  for (auto member = object.begin(); member != object.end(); ++member) {
    for (std::size_t i = 0; i < N; ++i) {
      // A key matching either spelling selects the field; keys matching no field are skipped.
      if (member.key() != fields[i].camel && member.key() != fields[i].kebab)
        continue;
      // Both spellings of one field count as the same field, so {"allowDowngrades": true,
      // "allow-downgrades": false} fails as a duplicate.
      if (present[i])
        return duplicateField(fields[i].camel);
      present[i] = true;
      Result<void> read = fields[i].read(member.value(), record);
      if (!read)
        return read.error();
      // Each key fills at most one field: the first whose names match.
      break;
    }
  }
  return present;
}

// Reads an array form: elements in declaration order, the fields first, then a check that
// nothing is left over.
template <class Record, std::size_t N>
Result<void> readElements(const json& array, const std::array<Field<Record>, N>& fields, Record& record) {
  // Elements past N are not read, and a bad value among the first N is reported before the length
  // error. A short array is accepted here, leaving the caller to judge its length.
  for (std::size_t i = 0; i < array.size() && i < N; ++i) {
    Result<void> read = fields[i].read(array[i], record);
    if (!read)
      return read.error();
  }
  if (array.size() > N)
    return invalidLength(array.size(), "fewer elements in array");
  return {};
}

Result<std::optional<WindowsInstallOptions>> readWindows(const json& value) {
  static const std::array<Field<WindowsInstallOptions>, 2> kFields{{
      {"installerArgs", "installer-args", into(readStrings, &WindowsInstallOptions::installerArgs)},
      {"installMode", "install-mode", into(readInstallMode, &WindowsInstallOptions::installMode)},
  }};
  WindowsInstallOptions options;
  // A null value gives an unset windows section rather than default options.
  if (value.is_null())
    return std::optional<WindowsInstallOptions>{};
  if (value.is_object()) {
    auto present = readObject(value, kFields, options);
    if (!present)
      return present.error();
    // No field is required, so {} or [] gives passive mode and no extra arguments.
    return std::optional(options);
  }
  if (value.is_array()) {
    Result<void> read = readElements(value, kFields, options);
    if (!read)
      return read.error();
    return std::optional(options);
  }
  return invalidType(value, kWindowsRecord);
}

// Writes the read section, unset for null, into settings.windows; a failed read leaves
// settings.windows untouched.
Result<void> readWindowsInto(const json& value, UpdateSettings& settings) {
  auto windows = readWindows(value);
  if (!windows)
    return windows.error();
  settings.windows = std::move(*windows);
  return {};
}

// Declaration order, which is also the order of the array form.
const std::array<Field<UpdateSettings>, 8>& settingsFields() {
  // The camel-case names here are the ones duplicate-field errors quote.
  static const std::array<Field<UpdateSettings>, 8> kFields{{
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       into(readBool, &UpdateSettings::dangerousInsecureTransportProtocol)},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
       into(readBool, &UpdateSettings::dangerousAcceptInvalidCerts)},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       into(readBool, &UpdateSettings::dangerousAcceptInvalidHostnames)},
      {"endpoints", "endpoints", into(readEndpoints, &UpdateSettings::endpoints)},
      {"pubkey", "pubkey", into(readString, &UpdateSettings::pubkey)},
      {"requireSignedVersion", "require-signed-version",
       into(readBool, &UpdateSettings::requireSignedVersion)},
      {"allowDowngrades", "allow-downgrades", into(readBool, &UpdateSettings::allowDowngrades)},
      {"windows", "windows", readWindowsInto},
  }};
  return kFields;
}

// Positions in settingsFields; they must stay in step with that table's order.
constexpr std::size_t kPubkeyIndex = 4;
constexpr std::size_t kWindowsIndex = 7;

Result<UpdateSettings> readSettingsRecord(const json& value) {
  const auto& fields = settingsFields();
  UpdateSettings settings;
  if (value.is_object()) {
    auto present = readObject(value, fields, settings);
    if (!present)
      return present.error();
    // Only pubkey is required. An absent endpoints list reads as empty, passes the https check
    // below, and is refused later by makeUpdateClient.
    if (!(*present)[kPubkeyIndex])
      return missingField("pubkey");
    return settings;
  }
  if (value.is_array()) {
    Result<void> read = readElements(value, fields, settings);
    if (!read)
      return read.error();
    // Trailing switches and endpoints may be left out; the key and `windows` may not.
    if (value.size() <= kPubkeyIndex || value.size() <= kWindowsIndex) {
      return invalidLength(value.size(), kSettingsRecordWithEight);
    }
    return settings;
  }
  return invalidType(value, kSettingsRecord);
}

} // namespace

// An nlohmann::json object keeps its keys sorted, so through this overload members are read in
// sorted order rather than as written.
Result<UpdateSettings> readUpdateSettings(const nlohmann::json& value) {
  return readUpdateSettings(nlohmann::ordered_json(value));
}

Result<UpdateSettings> readUpdateSettings(const nlohmann::ordered_json& value) {
  Result<UpdateSettings> settings = readSettingsRecord(value);
  if (!settings)
    return settings;
  // Any endpoint whose scheme is not https, such as an http endpoint, fails the whole read unless
  // the insecure switch is true.
  if (!settings->dangerousInsecureTransportProtocol) {
    for (const Url& endpoint : settings->endpoints) {
      if (endpoint.scheme() != "https") {
        return makeError("The configured updater endpoint must use a secure protocol like `https`.",
                         "InsecureTransportProtocol");
      }
    }
  }
  return settings;
}

// Prefixes a reader message for the updater plug-in's initialisation error, so "missing field
// `pubkey`" becomes the tail of the full text.
std::string updateSettingsErrorText(const std::string& readerMessage) {
  return "Error deserializing 'plugins.updater' within your Shell configuration: " + readerMessage;
}

} // namespace palmora
