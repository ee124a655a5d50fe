#include "update/http_status_line.h"

#include "support/blank_trim.h"

namespace palmora {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

std::optional<HttpStatusLine> readStatusLine(std::string_view line) {
  // "HTTP/" DIGIT "." DIGIT, one space, exactly three digits, then the end or a space and the
  // reason: a longer run of digits is no status, whatever number it would make.
  constexpr std::string_view kName = "HTTP/";
  if (line.size() < kName.size() + 3 || !line.starts_with(kName))
    return std::nullopt;
  const std::string_view version = line.substr(kName.size(), 3);
  if (!isDigit(version[0]) || version[1] != '.' || !isDigit(version[2]))
    return std::nullopt;
  std::string_view rest = line.substr(kName.size() + 3);
  if (rest.size() < 4 || rest[0] != ' ' || !isDigit(rest[1]) || !isDigit(rest[2]) || !isDigit(rest[3]))
    return std::nullopt;
  HttpStatusLine read;
  read.status = (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
  rest.remove_prefix(4);
  if (!rest.empty() && rest[0] != ' ')
    return std::nullopt;
  read.reason = std::string(trimBlanks(rest));
  return read;
}

} // namespace palmora
