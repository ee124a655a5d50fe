/*
 * Parses a release manifest from JSON in one of two forms: an object keyed by field name, or a
 * positional six-element array. Platform entries likewise come as an object or a two-element
 * array. Both manifest forms send every field except the version through readManifestMember, so
 * their field checks match. readUpdateManifest then requires a top-level url and signature when no
 * platforms map is given. Reading stops at the first bad value and returns the reader's type,
 * length or missing-field error.
 */
#include "update/update_manifest.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "update/json_read_errors.h"
#include "update/rfc3339.h"

namespace palmora {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kManifestElements = 6;
constexpr std::size_t kPackageElements = 2;

using json_read::invalidLength;
using json_read::invalidType;
using json_read::missingField;

Result<std::string> readString(const Json& value) {
  if (!value.is_string())
    return invalidType(value, "a string");
  return value.get<std::string>();
}

Result<SemVer> readVersion(const Json& value) {
  if (!value.is_string())
    return invalidType(value, "a semantic version string");
  std::string_view text = value.get_ref<const std::string&>();
  // Strips every leading 'v', so "vv1.2.3" reads as 1.2.3. For an all-'v' or empty text,
  // find_first_not_of gives npos, and the min clamps it so the whole text is removed and nothing
  // is left for parseSemVer.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  return parseSemVer(text);
}

Result<Url> readUrl(const Json& value) {
  if (!value.is_string())
    return invalidType(value, "a URL string");
  return Url::parse(value.get_ref<const std::string&>());
}

Result<std::string> readPubDate(const Json& value) {
  Result<std::string> text = readString(value);
  if (!text)
    return text;
  // The date only has to parse as RFC 3339; the text itself, not a parsed value, is what is kept.
  if (Result<void> date = checkRfc3339DateTime(*text); !date)
    return makeError("invalid value for `pub_date`: " + date.error().message, "InvalidValue");
  return text;
}

Result<std::map<std::string, PlatformPackage>> readPlatforms(const Json& value) {
  if (!value.is_object())
    return invalidType(value, "a map of platform packages");
  std::map<std::string, PlatformPackage> platforms;
  for (const auto& [key, entry] : value.items()) {
    Result<PlatformPackage> package = readPlatformPackage(entry);
    if (!package)
      return package.error();
    // insert_or_assign replaces any entry already held under the same key.
    platforms.insert_or_assign(key, std::move(*package));
  }
  return platforms;
}

// Reads an optional member into `field`; null counts as absent.
template <class T, class Reader>
Result<void> readOptional(const Json& value, std::optional<T>& field, Reader reader) {
  // A null member leaves the field unset, so readUpdateManifest later treats a null url as a
  // missing one.
  if (value.is_null())
    return {};
  Result<T> read = reader(value);
  if (!read)
    return read.error();
  field = std::move(*read);
  return {};
}

// Reads the member named `key` of a manifest object; unknown names are skipped.
Result<void> readManifestMember(std::string_view key, const Json& value, std::optional<SemVer>& version,
                                UpdateManifest& manifest) {
  if (key == "version" || key == "name") {
    // Both spellings name one field, so the second of them is a duplicate.
    if (version)
      return makeError("duplicate field `version`", "DuplicateField");
    Result<SemVer> read = readVersion(value);
    if (!read)
      return read.error();
    version = std::move(*read);
  } else if (key == "notes") {
    return readOptional(value, manifest.notes, readString);
  } else if (key == "pub_date") {
    return readOptional(value, manifest.pubDate, readPubDate);
  } else if (key == "platforms") {
    return readOptional(value, manifest.platforms, readPlatforms);
  } else if (key == "url") {
    return readOptional(value, manifest.url, readUrl);
  } else if (key == "signature") {
    return readOptional(value, manifest.signature, readString);
  }
  // Keys not listed above fall through to success and are ignored.
  return {};
}

Result<UpdateManifest> readManifestObject(const Json& object) {
  UpdateManifest manifest;
  std::optional<SemVer> version;
  for (const auto& [key, value] : object.items()) {
    if (Result<void> read = readManifestMember(key, value, version, manifest); !read)
      return read.error();
  }
  // Only the version is required in the object form; every other member may be absent or null.
  if (!version)
    return missingField("version");
  manifest.version = std::move(*version);
  return manifest;
}

Result<UpdateManifest> readManifestArray(const Json& array) {
  // Position 0 is read directly as the version. Positions 1 to 5 go through readManifestMember
  // under the names in kOrder, so both forms check their fields alike.
  static constexpr std::string_view kOrder[kManifestElements] = {"version",   "notes", "pub_date",
                                                                 "platforms", "url",   "signature"};
  UpdateManifest manifest;
  std::optional<SemVer> version;
  // Elements are read before the length is checked, so a bad value inside a short or long array is
  // reported instead of the length error. A 7-element array whose first six are valid fails with
  // the length error.
  for (std::size_t i = 0; i < std::min(array.size(), kManifestElements); ++i) {
    if (i == 0) {
      Result<SemVer> read = readVersion(array[0]);
      if (!read)
        return read.error();
      version = std::move(*read);
    } else if (Result<void> read = readManifestMember(kOrder[i], array[i], version, manifest); !read) {
      return read.error();
    }
  }
  if (array.size() < kManifestElements)
    return invalidLength(array.size(), "a release manifest with 6 elements");
  if (array.size() > kManifestElements)
    return invalidLength(array.size(), "fewer elements in array");
  // Reaching here means exactly six elements, so element 0 was read and version holds a value.
  manifest.version = std::move(*version);
  return manifest;
}

} // namespace

Result<PlatformPackage> readPlatformPackage(const Json& value) {
  std::optional<Url> url;
  std::optional<std::string> signature;
  // Unlike in the manifest, a null url or signature here is a type error, not an absent field.
  auto readMember = [&](std::string_view key, const Json& member) -> Result<void> {
    if (key == "url") {
      Result<Url> read = readUrl(member);
      if (!read)
        return read.error();
      url = std::move(*read);
    } else if (key == "signature") {
      Result<std::string> read = readString(member);
      if (!read)
        return read.error();
      signature = std::move(*read);
    }
    return {};
  };
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (Result<void> read = readMember(key, member); !read)
        return read.error();
    }
  } else if (value.is_array()) {
    static constexpr std::string_view kOrder[kPackageElements] = {"url", "signature"};
    for (std::size_t i = 0; i < std::min(value.size(), kPackageElements); ++i) {
      if (Result<void> read = readMember(kOrder[i], value[i]); !read)
        return read.error();
    }
    // A one-element array fails here after its url was read; an empty array fails here without
    // reading anything.
    if (value.size() < kPackageElements)
      return invalidLength(value.size(), "a platform package with 2 elements");
    if (value.size() > kPackageElements)
      return invalidLength(value.size(), "fewer elements in array");
  } else {
    return invalidType(value, "a platform package");
  }
  // Both members are required in either form; unknown object keys are ignored.
  if (!url)
    return missingField("url");
  if (!signature)
    return missingField("signature");
  return PlatformPackage{std::move(*url), std::move(*signature)};
}

Result<UpdateManifest> readUpdateManifest(const Json& value) {
  Result<UpdateManifest> manifest = value.is_object() ? readManifestObject(value)
                                    : value.is_array()
                                        ? readManifestArray(value)
                                        : Result<UpdateManifest>(invalidType(value, "a release manifest"));
  if (!manifest)
    return manifest;
  // With a platforms map, the top-level url and signature may be missing. Without one, both are
  // required, so {"version":"1.0.0"} fails with MissingUrl.
  if (!manifest->platforms) {
    if (!manifest->url)
      return makeError("the `url` field was not set on the updater response", "MissingUrl");
    if (!manifest->signature)
      return makeError("the `signature` field was not set on the updater response", "MissingSignature");
  }
  return manifest;
}

} // namespace palmora
