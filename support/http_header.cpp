/*
 * Looks up headers by name with ASCII case folding, returning a copy of the first match's value,
 * and checks the HTTP token character set.
 */
#include "support/http_header.h"

#include <algorithm>

#include "support/ascii.h"

namespace palmora {

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers)
    if (equalsIgnoringAsciiCase(header.name, name))
      return header.value;
  return std::nullopt;
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
  return findHeader(headers, name).has_value();
}

bool isHttpToken(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  // An empty text is no token; each character must be an ASCII letter, a digit or one of the
  // listed specials.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

} // namespace palmora
