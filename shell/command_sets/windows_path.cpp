/*
 * Handles paths by Windows rules. rootOf splits off the part that ".." cannot climb above (a
 * drive, a UNC share or a leading separator), and componentsAfter splits the rest on either
 * separator. Each public function rebuilds text from those two pieces with "\" between components.
 * Empty components and "." are dropped while splitting, so repeated separators collapse, and only
 * the text is examined.
 */
#include "shell/command_sets/windows_path.h"

#include <cctype>
#include <vector>

namespace palmora {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// The prefix that no ".." can climb above: "C:", "\\server\share", plus a root separator.
struct Root {
  std::string prefix;     // "C:" or "\\server\share" (separators written as "\")
  bool rooted = false;    // a separator follows the prefix (or the path starts with one)
  std::size_t length = 0; // characters of the input the root takes
};

Root rootOf(std::string_view path) {
  Root root;
  // Server and share must both be non-empty; "\\server" alone falls through and is read as a
  // rooted path whose component is "server".
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // UNC: \\server\share
    std::size_t at = 2;
    std::size_t server = at;
    while (at < path.size() && !isSeparator(path[at]))
      ++at;
    std::string serverName(path.substr(server, at - server));
    std::size_t share = at + 1;
    std::size_t end = share;
    while (end < path.size() && !isSeparator(path[end]))
      ++end;
    if (!serverName.empty() && share < path.size() && end > share) {
      root.prefix = "\\\\" + serverName + "\\" + std::string(path.substr(share, end - share));
      root.rooted = true;
      // The separator after the share is not counted; componentsAfter sees it as an empty
      // component and skips it, so "\\srv\sh\a" has length 8 and the single component "a".
      root.length = end;
      return root;
    }
  }
  std::size_t at = 0;
  // "C:foo" gets the prefix "C:" but is not rooted, so it stays relative to that drive.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    root.prefix = std::string(path.substr(0, 2));
    at = 2;
  }
  if (at < path.size() && isSeparator(path[at])) {
    root.rooted = true;
    ++at;
  }
  root.length = at;
  return root;
}

std::vector<std::string_view> componentsAfter(std::string_view path, std::size_t start) {
  std::vector<std::string_view> parts;
  std::size_t at = start;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !isSeparator(path[end]))
      ++end;
    // "." names the folder it stands in: it adds nothing.
    if (end > at && path.substr(at, end - at) != ".")
      parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string rootText(const Root& root) {
  return root.prefix + (root.rooted ? "\\" : "");
}

} // namespace

std::string normalizeWindowsPath(std::string_view path) {
  Root root = rootOf(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : componentsAfter(path, root.length)) {
    // ".." removes the previous real component, and above a rooted start it is dropped:
    // "C:\a\..\..\b" gives "C:\b", while "a\..\..\b" gives "..\b".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!root.rooted) {
        kept.push_back(part); // a relative path may climb
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string text = rootText(root);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0)
      text += '\\';
    text += kept[i];
  }
  // No root and nothing kept, as for "" or "a\..", reads as the current folder.
  if (text.empty())
    return ".";
  // A trailing separator survives when components remain: "a\b\" stays "a\b\".
  if (!kept.empty() && !path.empty() && isSeparator(path.back()))
    text += '\\';
  return text;
}

std::string joinWindowsPaths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) {
    // Empty entries add no separator, and the joined text is then normalized, so ["a", "",
    // "b\..\c"] gives "a\c".
    if (path.empty())
      continue;
    if (!joined.empty())
      joined += '\\';
    joined += path;
  }
  return normalizeWindowsPath(joined);
}

bool isAbsoluteWindowsPath(std::string_view path) {
  Root root = rootOf(path);
  // A leading separator without a drive or share, as in "\a", does not count as absolute.
  return root.rooted && !root.prefix.empty();
}

std::optional<std::string> windowsDirname(std::string_view path) {
  Root root = rootOf(path);
  std::vector<std::string_view> parts = componentsAfter(path, root.length);
  if (parts.empty())
    return std::nullopt;
  // Components are taken as written, ".." included: "C:\a" gives "C:\", "a" gives ".", and a bare
  // root has no parent.
  parts.pop_back();
  std::string text = rootText(root);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      text += '\\';
    text += parts[i];
  }
  return text.empty() ? std::string(".") : text;
}

std::optional<std::string> windowsBasename(std::string_view path) {
  Root root = rootOf(path);
  std::vector<std::string_view> parts = componentsAfter(path, root.length);
  // A final ".." names no entry. "C:\dir\" gives "dir" because the trailing empty component was
  // dropped.
  if (parts.empty() || parts.back() == "..")
    return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> windowsExtension(std::string_view path) {
  std::optional<std::string> name = windowsBasename(path);
  if (!name)
    return std::nullopt;
  std::size_t dot = name->rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0)
    return std::nullopt;
  // "archive.tar.gz" gives "gz", and a name ending in a dot yields an empty extension rather than
  // none.
  return name->substr(dot + 1);
}

} // namespace palmora
