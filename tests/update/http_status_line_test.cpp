#include "update/http_status_line.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

TEST(HttpStatusLine, TakesExactlyThreeDigitsThenTheEndOrTheReason) {
  struct Case {
    std::string line;
    std::optional<int> status; // none: malformed
    std::string reason;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK", 200, "OK"},
      {"HTTP/1.1 404 Not Found", 404, "Not Found"},
      {"HTTP/1.0 301 Moved  Permanently ", 301, "Moved  Permanently"},
      {"HTTP/1.1 204", 204, ""},
      {"HTTP/1.1 999 ", 999, ""},
      {"HTTP/1.1 000 Nothing", 0, "Nothing"},
      // Too many digits, among them runs that do not fit any integer.
      {"HTTP/1.1 2000 OK", std::nullopt, ""},
      {"HTTP/1.1 4294967496 OK", std::nullopt, ""},
      {"HTTP/1.1 99999999999999999999999999 OK", std::nullopt, ""},
      // Too few, or not digits alone.
      {"HTTP/1.1 20 OK", std::nullopt, ""},
      {"HTTP/1.1 200x OK", std::nullopt, ""},
      {"HTTP/1.1 +200 OK", std::nullopt, ""},
      {"HTTP/1.1 -200 OK", std::nullopt, ""},
      {"HTTP/1.1 2 0 0 OK", std::nullopt, ""},
      {"HTTP/1.1 OK", std::nullopt, ""},
      // Separated otherwise than by one space, or no HTTP version before the code.
      {"HTTP/1.1  200 OK", std::nullopt, ""},
      {"HTTP/1.1\t200 OK", std::nullopt, ""},
      {"HTTP/1.1 200\tOK", std::nullopt, ""},
      {"HTTP/1.1", std::nullopt, ""},
      {"HTTP/11 200 OK", std::nullopt, ""},
      {"HTTP/2 200", std::nullopt, ""},
      {"ICY 200 OK", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<HttpStatusLine> read = readStatusLine(c.line);
    ASSERT_EQ(read.has_value(), c.status.has_value()) << c.line;
    if (!read)
      continue;
    EXPECT_EQ(read->status, *c.status) << c.line;
    EXPECT_EQ(read->reason, c.reason) << c.line;
  }
}

} // namespace
} // namespace palmora
