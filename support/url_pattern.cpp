#include "support/url_pattern.h"

#include <algorithm>
#include <cctype>

#include "support/ascii.h"

namespace palmora {
namespace {

Error patternError(std::string_view text, std::string_view problem) {
  return makeError("invalid URL pattern \"" + std::string(text) + "\": " + std::string(problem),
                   "InvalidUrlPattern");
}

bool startsGroupName(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The full pattern syntax (named groups, regular expressions, optional groups, escapes) is not
// built; refuse it rather than read it as literal text.
std::optional<std::string> unsupportedSyntax(std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '\\' || c == '+') {
      return std::string("`") + c + "` is not supported";
    }
    if (c == ':' && i + 1 < part.size() && startsGroupName(part[i + 1])) {
      return std::string("named groups are not supported");
    }
  }
  return std::nullopt;
}

// Whole-text match where `*` in the pattern matches any run of bytes.
bool wildcardMatch(std::string_view pattern, std::string_view value) {
  std::size_t p = 0;
  std::size_t v = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (v < value.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = v;
    } else if (p < pattern.size() && pattern[p] == value[v]) {
      ++p;
      ++v;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      v = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

std::string withoutLead(std::string text, char lead) {
  if (!text.empty() && text.front() == lead)
    text.erase(0, 1);
  return text;
}

} // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  UrlPattern pattern;
  pattern.text_ = std::string(text);
  auto& parts = pattern.components_;

  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
    return patternError(text, "it must begin with a protocol followed by \"://\"");
  }
  parts[Protocol] = lowerAscii(text.substr(0, schemeEnd));
  std::string_view rest = text.substr(schemeEnd + 3);

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts[Hash] = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t search = rest.find('?'); search != std::string_view::npos) {
    parts[Search] = std::string(rest.substr(search + 1));
    rest = rest.substr(0, search);
  }
  std::string_view authority = rest;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    parts[Pathname] = std::string(rest.substr(slash));
    authority = rest.substr(0, slash);
  }
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t colon = userinfo.find(':');
    parts[Username] = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos)
      parts[Password] = std::string(userinfo.substr(colon + 1));
  }
  std::string_view hostname = authority;
  const std::size_t bracketEnd = authority.rfind(']');
  const std::size_t portColon = authority.rfind(':');
  if (portColon != std::string_view::npos &&
      (bracketEnd == std::string_view::npos || portColon > bracketEnd)) {
    parts[Port] = std::string(authority.substr(portColon + 1));
    hostname = authority.substr(0, portColon);
  }
  parts[Hostname] = lowerAscii(hostname);
  // A URL never carries its scheme's default port, so a pattern that names it means no port.
  if (parts[Port] && !parts[Port]->empty()) {
    const Result<Url> sample = Url::parse(*parts[Protocol] + "://host/");
    if (sample && sample->defaultPort() && std::to_string(*sample->defaultPort()) == *parts[Port])
      parts[Port] = "";
  }

  for (int which = 0; which < ComponentCount; ++which) {
    const auto& part = parts[which];
    // Colons that separate parts are gone; inside a bracketed IPv6 host they are the address's
    // own, even before a hex letter, and never begin a name.
    if (!part || (which == Hostname && part->starts_with('[')))
      continue;
    if (auto problem = unsupportedSyntax(*part))
      return patternError(text, *problem);
  }
  return pattern;
}

bool UrlPattern::matches(const Url& url) const {
  const std::string values[ComponentCount] = {url.scheme(),
                                              url.username(),
                                              url.password(),
                                              url.hostname(),
                                              url.portText(),
                                              url.pathname(),
                                              withoutLead(url.search(), '?'),
                                              withoutLead(url.hash(), '#')};
  for (int which = 0; which < ComponentCount; ++which) {
    const auto& part = components_[which];
    if (part && !wildcardMatch(*part, values[which]))
      return false;
  }
  return true;
}

} // namespace palmora
