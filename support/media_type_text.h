#pragma once
// Reading a media type as HTTP headers write it: type "/" subtype, then ";"-separated
// parameters whose values are tokens or quoted strings.

#include <optional>
#include <string>
#include <string_view>

namespace palmora {

struct MediaTypeText {
  std::string essence;    // "type/subtype", ASCII lower case
  std::string parameters; // everything after the subtype, as written ("" when there are none)
  std::string source;     // the whole text, without surrounding spaces

  // The type with its parameters, as compared when whole types must match.
  std::string whole() const { return essence + parameters; }
};

// None when the text is not a media type.
std::optional<MediaTypeText> parseMediaTypeText(std::string_view text);

} // namespace palmora
