#include "shell/local_request_path.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

using Case = std::pair<std::string_view, std::string_view>;

TEST(LocalRequestPath, PathIsWhatFollowsTheLocalHostWithoutQueryOrFragment) {
  const Case cases[] = {
      {"shell://localhost/index.html?x=1#top", "/index.html"},
      {"shell://localhost/a#b?c", "/a"},
      {"shell://localhost", ""},
      {"shell://localhost/", "/"},
      {"shell://otherhost/app.js", ""}, // outside the request form
      {"http://shell.localhost/app.js", ""},
  };
  for (const auto& [uri, path] : cases)
    EXPECT_EQ(requestPathOf(uri), path) << uri;
}

TEST(LocalRequestPath, CleanUpDecodesAndTrims) {
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html/", "index.html"},
      {"/%69ndex.html", "index.html"},
      {"/a%2Fb", "a/b"},
      {"/100%", "100%"}, // a "%" without two hex digits stays
      {"/%zz", "%zz"},
      {"/%FF.js", "\xef\xbf\xbd.js"}, // invalid UTF-8 becomes U+FFFD
      {"/%D9%84", "\xd9\x84"},
      {"//x", "/x"}, // only one leading "/" goes
      {"/about//", "about/"},
  };
  for (const auto& [path, cleaned] : cases)
    EXPECT_EQ(cleanRequestPath(path), cleaned) << path;
}

TEST(LocalRequestPath, KeysAreRootedWindowsPathsWithSlashes) {
  const Case cases[] = {
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"a\\b/c.html", "/a/b/c.html"},
      {"index.html/index.html", "/index.html/index.html"},
      {"about.html", "/about.html"},
      {"a//b\\\\c", "/a/b/c"}, // empty components vanish
      {"./a/./b", "/a/b"},
      {"../a/..", "/../a/.."}, // parent components are kept, not resolved
      {"", "/"},
      {"/", "/"},
      {"C:\\x\\y", "C:/x/y"}, // a drive with a root keeps its prefix
      {"C:x", "/C:x"},        // a drive without a root is rooted first
      {"\\\\server\\share\\x", "\\\\server\\share/x"},
  };
  for (const auto& [candidate, key] : cases)
    EXPECT_EQ(normaliseAssetKey(candidate), key) << candidate;
}

} // namespace
} // namespace palmora
