/*
 * Checks a media type's grammar and keeps its parts. The essence is lower-cased, while the
 * parameters are validated but kept as written, so `Text/HTML; charset=utf-8` gives essence
 * `text/html` and parameters `; charset=utf-8`.
 */
#include "support/media_type_text.h"

#include "support/ascii.h"
#include "support/http_header.h"

namespace palmora {
namespace {

bool isTokenChar(char c) {
  return isHttpToken(std::string_view(&c, 1));
}

bool isSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// Reads a token at `at`; false when there is none.
bool readToken(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && isTokenChar(text[at]))
    ++at;
  return at > start;
}

bool readQuotedString(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"')
    return false;
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      // A backslash escapes the next character, a quote included; a backslash at the very end
      // leaves the string unterminated.
      if (++at >= text.size())
        return false;
    } else if (text[at] == '"') {
      ++at;
      return true;
    }
  }
  return false;
}

} // namespace

std::optional<MediaTypeText> parseMediaTypeText(std::string_view text) {
  text = trimmed(text);
  std::size_t at = 0;
  if (!readToken(text, at) || at >= text.size() || text[at] != '/')
    return std::nullopt;
  ++at;
  if (!readToken(text, at))
    return std::nullopt;
  MediaTypeText type{lowerAscii(text.substr(0, at)), std::string(text.substr(at)), std::string(text)};
  while (at < text.size()) {
    while (at < text.size() && isSpace(text[at]))
      ++at;
    if (at >= text.size() || text[at] != ';')
      return std::nullopt;
    ++at;
    while (at < text.size() && isSpace(text[at]))
      ++at;
    if (at >= text.size())
      break; // a trailing ";" is tolerated
    // A parameter name needs `=` right after it, with no spaces. After each value only spaces and
    // another `;` may follow, so `text/html; a=b c` is rejected.
    if (!readToken(text, at) || at >= text.size() || text[at] != '=')
      return std::nullopt;
    ++at;
    if (!readToken(text, at) && !readQuotedString(text, at))
      return std::nullopt;
  }
  return type;
}

} // namespace palmora
