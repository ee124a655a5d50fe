#pragma once
// The first line of an HTTP/1.1 response: "HTTP/1.1 200 OK".

#include <optional>
#include <string>
#include <string_view>

namespace palmora {

struct HttpStatusLine {
  int status = 0;
  std::string reason; // as the server sent it, without surrounding blanks
};

// Reads a status line without its line end; none when it is malformed.
std::optional<HttpStatusLine> readStatusLine(std::string_view line);

} // namespace palmora
