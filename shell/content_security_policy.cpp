/*
 * Builds the content-security policy for one HTML page. The configured policy is parsed into named
 * directives, and the page's script and style nonce placeholders are replaced by numbers from the
 * nonce source. The matching directive then gains 'self', one nonce source per replaced
 * placeholder and the page's hash sources, and the policy is written back as text. The page is
 * edited in place, so the returned policy belongs with that edited page. A directive on the stop
 * list is neither extended nor are its placeholders replaced.
 */
#include "shell/content_security_policy.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace palmora {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool isPolicySpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Splits on the five policy whitespace characters; runs of them and leading or trailing space
// produce no empty words.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isPolicySpace(text[at]))
      ++at;
    const std::size_t start = at;
    while (at < text.size() && !isPolicySpace(text[at]))
      ++at;
    if (at > start)
      out.emplace_back(text.substr(start, at - start));
  }
  return out;
}

// Directives in the order they first appear; a later one of the same name replaces the earlier.
std::vector<Directive> parsePolicy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t at = 0;
  // "<=" lets the segment after the final ";" be read; an empty policy or a trailing ";" gives an
  // empty segment that is skipped.
  while (at <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', at), policy.size());
    std::vector<std::string> parts = words(policy.substr(at, end - at));
    at = end + 1;
    if (parts.empty())
      continue;
    // The first word is the name and the rest are its sources: "script-src 'self' a" gives the
    // name "script-src" and two sources.
    Directive directive{parts.front(),
                        {std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end())}};
    auto existing = std::find_if(directives.begin(), directives.end(),
                                 [&](const Directive& d) { return d.name == directive.name; });
    // A repeated name overwrites the earlier directive's sources but keeps its first position.
    if (existing != directives.end()) {
      *existing = std::move(directive);
    } else {
      directives.push_back(std::move(directive));
    }
  }
  return directives;
}

std::string writePolicy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty())
      out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources)
      out += " " + source;
  }
  return out;
}

bool changesStopped(const CspModificationSwitch& stopChanges, std::string_view directive) {
  // The switch holds either one flag for all directives or a list of names, and a name matches
  // only exactly.
  if (const bool* all = std::get_if<bool>(&stopChanges))
    return *all;
  const auto& names = std::get<std::vector<std::string>>(stopChanges);
  return std::find(names.begin(), names.end(), directive) != names.end();
}

// Each placeholder in the page becomes a fresh number; the numbers are returned in page order.
Result<std::vector<std::string>> replacePlaceholders(std::string& page, std::string_view placeholder,
                                                     const NonceSource& nextNonce) {
  std::vector<std::string> nonces;
  // Searching resumes after the inserted number, so its digits are never rescanned. A failed nonce
  // stops at once, leaving earlier placeholders already rewritten in the page.
  for (std::size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    auto nonce = nextNonce();
    if (!nonce)
      return nonce.error();
    nonces.push_back(std::to_string(*nonce));
    page.replace(at, placeholder.size(), nonces.back());
    at += nonces.back().size();
  }
  return nonces;
}

} // namespace

Result<std::uint64_t> systemRandomU64() {
  unsigned char bytes[8];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may return fewer bytes than asked or fail with EINTR, so the loop repeats until
    // all eight bytes are filled.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return makeError(std::string("the system random source failed: ") + std::strerror(errno),
                       "RandomSource");
    }
    filled += static_cast<std::size_t>(got);
  }
  std::uint64_t value = 0;
  // The bytes are combined big-endian, so the first byte ends up highest.
  for (unsigned char byte : bytes)
    value = (value << 8) | byte;
  return value;
}

Result<std::string> applyContentSecurityPolicy(std::string_view policy,
                                               const CspModificationSwitch& stopChanges,
                                               std::span<const CspHashEntry> hashes, std::string& page,
                                               const NonceSource& nextNonce) {
  std::vector<Directive> directives = parsePolicy(policy);
  const struct {
    std::string_view directive;
    std::string_view placeholder;
    CspHashKind kind;
  } kinds[] = {{"script-src", kScriptNoncePlaceholder, CspHashKind::Script},
               {"style-src", kStyleNoncePlaceholder, CspHashKind::Style}};

  for (const auto& kind : kinds) {
    if (changesStopped(stopChanges, kind.directive))
      continue;
    // Placeholders are replaced before checking whether anything will be added, so each one draws
    // a nonce.
    auto nonces = replacePlaceholders(page, kind.placeholder, nextNonce);
    if (!nonces)
      return nonces.error();
    std::vector<std::string> hashSources;
    for (const auto& hash : hashes) {
      if (hash.kind == kind.kind)
        hashSources.emplace_back(hash.source);
    }
    // With no placeholder in the page and no hash of this kind, the directive, or its absence,
    // stays as configured.
    if (nonces->empty() && hashSources.empty())
      continue;

    auto directive = std::find_if(directives.begin(), directives.end(),
                                  [&](const Directive& d) { return d.name == kind.directive; });
    if (directive == directives.end()) {
      // A missing directive is appended after the configured ones.
      directives.push_back({std::string(kind.directive), {}});
      directive = directives.end() - 1;
    }
    auto& sources = directive->sources;
    // 'self' is added only once; the nonces follow in page order, then the hashes in table order.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end())
      sources.emplace_back("'self'");
    for (const auto& nonce : *nonces)
      sources.push_back("'nonce-" + nonce + "'");
    sources.insert(sources.end(), hashSources.begin(), hashSources.end());
  }
  return writePolicy(directives);
}

} // namespace palmora
