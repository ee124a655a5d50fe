#pragma once
// Patterns over the parts of a URL, for grants given to remote pages.
//
// A pattern reads like a URL, "protocol://username:password@hostname:port/pathname?search#hash";
// each part it names is literal text in which `*` matches any run of characters, and each part
// it leaves out matches anything. Named groups, regular expressions, optional groups and
// escapes are refused when compiling, as nothing here needs them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/url.h"

namespace palmora {

class UrlPattern {
public:
  enum Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, ComponentCount };

  static Result<UrlPattern> compile(std::string_view text);

  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }
  // The pattern of one part; none when the pattern leaves that part out.
  const std::optional<std::string>& component(Component which) const { return components_[which]; }

private:
  std::string text_;
  std::array<std::optional<std::string>, ComponentCount> components_;
};

} // namespace palmora
