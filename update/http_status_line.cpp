#include "update/http_status_line.h"

#include "support/blank_trim.h"

namespace palmora {

std::optional<HttpStatusLine> readStatusLine(std::string_view line) {
  const auto first = line.find(' ');
  if (first == std::string_view::npos)
    return std::nullopt;
  auto rest = line.substr(first + 1);
  const auto second = rest.find(' ');
  const auto code = rest.substr(0, second);
  int status = 0;
  for (char c : code) {
    if (c < '0' || c > '9')
      return std::nullopt;
    status = status * 10 + (c - '0');
  }
  HttpStatusLine read;
  read.status = status;
  read.reason =
      second == std::string_view::npos ? std::string() : std::string(trimBlanks(rest.substr(second + 1)));
  return read;
}

} // namespace palmora
