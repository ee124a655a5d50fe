#include "platform/protocol_url.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

struct FormCase {
  const char* engineUrl;
  const char* name;
  std::optional<std::string> protocolForm;
};

TEST(ProtocolUrl, EngineAddressesBecomeTheProtocolsForm) {
  // The host must be exactly name.localhost and the scheme must match the one given, while a match
  // inside the query does not count. A missing path and any percent escapes pass through
  // unchanged.
  const FormCase cases[] = {
      {"http://shell.localhost/index.html", "shell", "shell://localhost/index.html"},
      {"http://ipc.localhost/plugin%3Aapp%7Cversion", "ipc", "ipc://localhost/plugin%3Aapp%7Cversion"},
      {"http://shell.localhost", "shell", "shell://localhost"},
      {"http://shell.localhost/?back=http://shell.localhost/a", "shell", "shell://localhost/?back=http://shell.localhost/a"},
      {"http://shellx.localhost/", "shell", std::nullopt},
      {"http://shell/", "shell", std::nullopt},
      {"https://shell.localhost/", "shell", std::nullopt},
      {"http://example.com/?u=http://shell.localhost/", "shell", std::nullopt},
  };
  for (const FormCase& c : cases)
    EXPECT_EQ(protocolFormOf(c.engineUrl, "http", c.name), c.protocolForm) << c.engineUrl;
}

TEST(ProtocolUrl, ProtocolAddressesBecomeTheEnginesForm) {
  EXPECT_EQ(engineFormOf("shell://localhost/index.html", "http", "shell"),
            "http://shell.localhost/index.html");
  EXPECT_EQ(engineFormOf("shell://localhost/", "https", "shell"), "https://shell.localhost/");
  // An address of another scheme comes back untouched.
  EXPECT_EQ(engineFormOf("https://app.palmora.example/", "http", "shell"), "https://app.palmora.example/");
}

} // namespace
} // namespace palmora
