#pragma once
// One HTTP header as it is sent or received: a name and its text value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palmora {

struct HttpHeader {
  std::string name;
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Headers in the order they are sent or were received; names compare case-insensitively.
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header named `name` (any letter case), or none.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);
bool hasHeader(const HttpHeaders& headers, std::string_view name);

// A token as HTTP names header fields and media types: one or more of the token characters.
bool isHttpToken(std::string_view text);

} // namespace palmora
