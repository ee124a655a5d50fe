/*
 * Tests windowOrigin, which derives a page origin from the URL a web view was created with. http
 * and https URLs keep their scheme, lowercased host and any non-default port. data: URLs give
 * "null", and the shell, file and about schemes map to scheme.localhost under http, or under https
 * when the flag is set.
 */
#include "shell/window_origin.h"

#include <gtest/gtest.h>

#include "definition/build_values.h"

namespace palmora {
namespace {

struct OriginCase {
  std::string_view url;
  bool useHttpsScheme;
  std::string_view origin;
};

TEST(WindowOrigin, FollowsTheAddressTheWebViewWasCreatedWith) {
  // Port 443 drops as the https default, and 8443 stays; credentials, path, query and fragment are
  // dropped. The flag changes only the mapped schemes, so data: stays "null".
  const OriginCase cases[] = {
      {"https://app.palmora.example/", false, "https://app.palmora.example"},
      {"https://app.palmora.example:443/x", false, "https://app.palmora.example"},
      {"https://app.palmora.example:8443/x?y#z", false, "https://app.palmora.example:8443"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080"},
      {"http://[::1]/", false, "http://[::1]"},
      {"HTTP://EXAMPLE.com:80/", false, "http://example.com"},
      {"https://user:pw@example.com/", false, "https://example.com"},
      {"data:text/html,<p>hi</p>", false, "null"},
      {"data:text/html,<p>hi</p>", true, "null"},
      {"shell://localhost/index.html", false, "http://shell.localhost"},
      {"shell://localhost/index.html", true, "https://shell.localhost"},
      {"file:///C:/x.html", false, "http://file.localhost"},
      {"about:blank", false, "http://about.localhost"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(windowOrigin(*url, c.useHttpsScheme), c.origin) << c.url;
  }
}

TEST(WindowOrigin, MainWindowOriginIsTheHostedApplicationsHttpsOrigin) {
  const auto url = Url::parse(build_values::kAppUrl);
  ASSERT_TRUE(url.ok());
  // The hosted application's URL must be https on the default port for its origin to be scheme
  // plus hostname alone.
  EXPECT_EQ(windowOrigin(*url, false), "https://" + url->hostname());
}

} // namespace
} // namespace palmora
