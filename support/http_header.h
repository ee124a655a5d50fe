#pragma once
// One HTTP header as it is sent or received: a name and its text value.

#include <string>

namespace palmora {

struct HttpHeader {
  std::string name;
  std::string value;

  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

} // namespace palmora
