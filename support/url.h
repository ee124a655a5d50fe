#pragma once
// URL parsing and serialisation by the WHATWG URL Standard (the rules browsers use).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace palmora {

class Url {
public:
  // Parses `input` against an optional base. On failure the error's kind is the
  // validation error's name (for example "RelativeUrlWithoutBase").
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  std::string href() const;                             // full serialisation
  std::string origin() const;                           // "null" for opaque origins
  std::string protocol() const;                         // scheme + ":"
  const std::string& scheme() const { return scheme_; } // lower case, no ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;     // serialised host with ":port" when a port is set
  std::string hostname() const; // serialised host without port ("" when there is none)
  bool hasHost() const { return host_.has_value(); }
  std::optional<std::uint16_t> port() const { return port_; } // none when default or absent
  std::string portText() const;                               // "" or the decimal port
  std::string pathname() const;
  std::string search() const; // "" or "?" + query
  std::string hash() const;   // "" or "#" + fragment
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool hasOpaquePath() const { return opaque_path_; }
  bool isSpecial() const;
  std::optional<std::uint16_t> defaultPort() const; // of the scheme, when special

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_; // serialised host
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_; // segments, or one opaque path
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

} // namespace palmora
