#pragma once
// Which announced versions count as an update for the running one.

#include "support/semver.h"

namespace palmora {

enum class VersionRule {
  NewerOnly,    // strictly greater in the update order, build metadata counting
  AnyDifferent, // any difference at all, downgrades included
};

bool isUpdate(VersionRule rule, const SemVer& running, const SemVer& announced);

} // namespace palmora
