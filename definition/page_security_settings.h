#pragma once
// What the shell does to keep pages in check: content-security policy, prototype freezing,
// the local file protocol, the script pattern and custom response headers.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace palmora {

// Stops the shell's changes to the embedded pages' policy: all of them (true) or only for the
// named directives.
using CspModificationSwitch = std::variant<bool, std::vector<std::string>>;

struct AllowDenyScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  friend bool operator==(const AllowDenyScope&, const AllowDenyScope&) = default;
};

// Paths the local file protocol may serve: a plain list of allowed paths, or allow and deny lists.
using FileProtocolScope = std::variant<std::vector<std::string>, AllowDenyScope>;

struct FileProtocolSettings {
  FileProtocolScope scope = std::vector<std::string>{};
  bool enabled = false; // when off no such protocol is registered

  friend bool operator==(const FileProtocolSettings&, const FileProtocolSettings&) = default;
};

// How the injected scripts reach the shell. Plain ("brownfield") talks to it directly; the
// isolation kind would route through a sandboxed application directory.
struct PlainPattern {
  friend bool operator==(const PlainPattern&, const PlainPattern&) = default;
};
struct IsolationPattern {
  std::string directory;

  friend bool operator==(const IsolationPattern&, const IsolationPattern&) = default;
};
using ScriptPattern = std::variant<PlainPattern, IsolationPattern>;

// The name the pages see for a pattern ("brownfield" or "isolation").
const char* scriptPatternName(const ScriptPattern& pattern);

// One header value: a text, a list (sent joined by ", ") or a map (sent as "key value" pairs in
// ascending key order, joined by "; ").
using HeaderValue = std::variant<std::string, std::vector<std::string>, std::map<std::string, std::string>>;

// Headers added to every locally served response, when set.
struct CustomResponseHeaders {
  std::optional<HeaderValue> accessControlAllowCredentials;
  std::optional<HeaderValue> accessControlAllowHeaders;
  std::optional<HeaderValue> accessControlAllowMethods;
  std::optional<HeaderValue> accessControlExposeHeaders;
  std::optional<HeaderValue> accessControlMaxAge;
  std::optional<HeaderValue> crossOriginEmbedderPolicy;
  std::optional<HeaderValue> crossOriginOpenerPolicy;
  std::optional<HeaderValue> crossOriginResourcePolicy;
  std::optional<HeaderValue> permissionsPolicy;
  std::optional<HeaderValue> serviceWorkerAllowed;
  std::optional<HeaderValue> timingAllowOrigin;
  std::optional<HeaderValue> xContentTypeOptions;
  std::optional<HeaderValue> shellCustomHeader;

  friend bool operator==(const CustomResponseHeaders&, const CustomResponseHeaders&) = default;
};

struct PageSecuritySettings {
  std::optional<std::string> csp;    // policy text; unset: no policy at all
  std::optional<std::string> devCsp; // policy while developing
  bool freezePrototype = false;
  CspModificationSwitch disableCspModification = false;
  FileProtocolSettings fileProtocol;
  ScriptPattern pattern = PlainPattern{};
  std::vector<std::string> capabilities; // capabilities named in the configuration itself
  CustomResponseHeaders headers;

  friend bool operator==(const PageSecuritySettings&, const PageSecuritySettings&) = default;
};

} // namespace palmora
