#pragma once
// Name and version of the running client, as the updater compares releases against them.

#include <string>

#include "support/semver.h"

namespace palmora {

struct PackageInformation {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string packageName;

  friend bool operator==(const PackageInformation&, const PackageInformation&) = default;
};

} // namespace palmora
