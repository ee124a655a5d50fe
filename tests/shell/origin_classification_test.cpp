/*
 * Checks classifyOrigin, which sorts a page address into Local or Remote from the https switch and
 * the list of registered custom protocol names, against a table of cases. Local needs host
 * shell.localhost on the scheme the switch picks, with case, port and credentials ignored, or
 * <name>.localhost over http for a registered name. Every other address in the table is Remote,
 * including close look-alikes such as extra subdomains or suffixes. A second test checks that
 * localAppOrigin gives the matching http or https origin.
 */
#include "shell/origin_classification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/local_app_origin.h"

namespace palmora {
namespace {

// One row: the page address, the https switch, the custom protocol names that are registered, and
// the expected kind.
struct OriginCase {
  std::string page;
  bool useHttpsScheme;
  std::vector<std::string> customProtocols;
  OriginKind expected;
};

// Every page in the table must parse as a Url, because the test unwraps each one before
// classifying it.
const std::vector<OriginCase> kCases = {
    // The local origin, on any port.
    {"http://shell.localhost/", false, {}, OriginKind::Local},
    {"http://shell.localhost/index.html?x#y", false, {}, OriginKind::Local},
    {"http://shell.localhost:8080/", false, {}, OriginKind::Local},
    {"http://SHELL.LocalHost/", false, {}, OriginKind::Local},
    {"http://user:pw@shell.localhost/", false, {}, OriginKind::Local},
    // The scheme follows the https switch.
    {"https://shell.localhost/", false, {}, OriginKind::Remote},
    {"https://shell.localhost/", true, {}, OriginKind::Local},
    {"http://shell.localhost/", true, {}, OriginKind::Remote},
    // Anything else is remote.
    {"https://app.palmora.example/", false, {}, OriginKind::Remote},
    {"http://shell.localhost.evil.example/", false, {}, OriginKind::Remote},
    {"http://evil.shell.localhost/", false, {}, OriginKind::Remote},
    {"http://localhost/", false, {}, OriginKind::Remote},
    {"http://127.0.0.1/", false, {}, OriginKind::Remote},
    {"shell://localhost/index.html", false, {}, OriginKind::Remote},
    {"file:///C:/index.html", false, {}, OriginKind::Remote},
    {"data:text/html,hello", false, {}, OriginKind::Remote},
    {"about:blank", false, {}, OriginKind::Remote},
    // "<protocol>.localhost" only for a registered custom protocol, on the local scheme.
    {"http://asset.localhost/", false, {}, OriginKind::Remote},
    {"http://asset.localhost/", false, {"asset"}, OriginKind::Local},
    {"https://asset.localhost/", false, {"asset"}, OriginKind::Remote},
    {"http://other.localhost/", false, {"asset"}, OriginKind::Remote},
    {"http://x.asset.localhost/", false, {"asset"}, OriginKind::Remote},
};

TEST(ClassifyOrigin, AppliesTheLocalRulesInOrder) {
  for (const OriginCase& c : kCases) {
    const Url page = Url::parse(c.page).unwrap();
    // The streamed page and switch name the failing row, since every row is checked in the same
    // loop.
    EXPECT_EQ(classifyOrigin(page, c.useHttpsScheme, c.customProtocols), c.expected)
        << c.page << (c.useHttpsScheme ? " (https switch on)" : "");
  }
}

TEST(LocalAppOrigin, FollowsTheHttpsSwitch) {
  EXPECT_EQ(localAppOrigin(false), "http://shell.localhost");
  EXPECT_EQ(localAppOrigin(true), "https://shell.localhost");
}

} // namespace
} // namespace palmora
