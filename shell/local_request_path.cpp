#include "shell/local_request_path.h"

#include "support/lossy_utf8.h"
#include "support/percent_encoding.h"

namespace palmora {
namespace {

constexpr std::string_view kRequestFormPrefix = "shell://localhost";

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct WindowsPrefix {
  std::size_t length = 0; // 0: none
  bool verbatim = false;  // \\?\ paths separate by "\" only
  bool disk = false;      // C: roots only when a separator follows
};

bool isSeparator(char c, bool verbatim) {
  return c == '\\' || (!verbatim && c == '/');
}

// Length of the component that starts at `from` (up to the next separator or the end).
std::size_t componentEnd(std::string_view path, std::size_t from, bool verbatim) {
  while (from < path.size() && !isSeparator(path[from], verbatim))
    ++from;
  return from;
}

// Drive (C:), UNC (\\server\share), device (\\.\name) and verbatim (\\?\...) prefixes.
WindowsPrefix parsePrefix(std::string_view path) {
  if (path.starts_with("\\\\?\\")) {
    std::size_t end;
    if (path.substr(4).starts_with("UNC\\")) {
      end = componentEnd(path, 8, true);
      if (end < path.size())
        end = componentEnd(path, end + 1, true);
    } else if (path.size() >= 6 && isAsciiLetter(path[4]) && path[5] == ':') {
      end = 6;
    } else {
      end = componentEnd(path, 4, true);
    }
    return {end, true, false};
  }
  if (path.size() >= 2 && isSeparator(path[0], false) && isSeparator(path[1], false)) {
    if (path.size() >= 4 && path[2] == '.' && isSeparator(path[3], false)) {
      return {componentEnd(path, 4, false), false, false};
    }
    const std::size_t serverEnd = componentEnd(path, 2, false);
    if (serverEnd == 2)
      return {};
    const std::size_t end = serverEnd < path.size() ? componentEnd(path, serverEnd + 1, false) : serverEnd;
    return {end, false, false};
  }
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':')
    return {2, false, true};
  return {};
}

bool hasRoot(std::string_view path, const WindowsPrefix& prefix) {
  if (prefix.length == 0)
    return !path.empty() && isSeparator(path[0], false);
  if (prefix.disk)
    return path.size() > 2 && isSeparator(path[2], false);
  return true; // UNC, device and verbatim prefixes are rooted
}

} // namespace

std::string requestPathOf(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (!uri.starts_with(kRequestFormPrefix))
    return {};
  return std::string(uri.substr(kRequestFormPrefix.size()));
}

std::string cleanRequestPath(std::string_view path) {
  if (path.ends_with('/'))
    path.remove_suffix(1);
  std::string decoded = decodeUtf8Lossy(percentDecode(path));
  if (decoded.empty())
    return "index.html";
  if (decoded.front() == '/')
    decoded.erase(0, 1);
  return decoded;
}

std::string normaliseAssetKey(std::string_view candidate) {
  const std::string path =
      hasRoot(candidate, parsePrefix(candidate)) ? std::string(candidate) : "\\" + std::string(candidate);
  const WindowsPrefix prefix = parsePrefix(path);

  std::string key(path.substr(0, prefix.length));
  std::size_t at = prefix.length;
  if (at < path.size() && isSeparator(path[at], prefix.verbatim))
    ++at;
  key += '/'; // the root: every candidate is rooted by now

  while (at < path.size()) {
    const std::size_t end = componentEnd(path, at, prefix.verbatim);
    const std::string_view component = std::string_view(path).substr(at, end - at);
    // Empty components vanish; so does "." after a root, as in every Windows path.
    if (!component.empty() && component != ".") {
      key.append(component);
      key += '/';
    }
    at = end + 1;
  }
  if (key != "/")
    key.pop_back();
  return key;
}

} // namespace palmora
