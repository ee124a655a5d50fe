/*
 * Decides whether an announced version counts as an update for the running one under the given
 * rule.
 */
#include "update/version_rule.h"

namespace palmora {

bool isUpdate(VersionRule rule, const SemVer& running, const SemVer& announced) {
  switch (rule) {
  case VersionRule::NewerOnly:
    return announced > running;
  case VersionRule::AnyDifferent:
    return announced != running;
  }
  // Reached only with a rule value outside both named cases, which never counts as an update.
  return false;
}

} // namespace palmora
