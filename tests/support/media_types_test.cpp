#include "support/media_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palmora {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(MediaTypes, ExtensionIsTheLowerCasedTextAfterTheLastDot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "html"}, {"INDEX.HTML", "html"}, {"a/b.c/d.Tar.GZ", "gz"},
      {"about", "about"},     {"a.b/c", "b/c"},       {"trailing.", ""},
  };
  for (const auto& [path, extension] : cases)
    EXPECT_EQ(pathExtension(path), extension) << path;
}

struct TypeCase {
  std::string_view path;
  std::string_view content;
  std::string_view mediaType;
};

TEST(MediaTypes, ExtensionListThenSignatureThenFallback) {
  const std::string_view page = "<!doctype html>\r\n<p>x</p>";
  const std::string_view png = "\x89PNG\r\n\x1a\n";
  const TypeCase cases[] = {
      // A listed extension decides before the content is looked at.
      {"style.css", png, "text/css"},
      {"a.less", png, "text/css"},
      {"a.sass", png, "text/css"},
      {"a.styl", png, "text/css"},
      {"a.csv", png, "text/csv"},
      {"INDEX.HTML", png, "text/html"},
      {"app.js", page, "text/javascript"},
      {"app.mjs", page, "text/javascript"},
      {"a.json", page, "application/json"},
      {"a.jsonld", page, "application/ld+json"},
      {"a.svg", page, "image/svg+xml"},
      {"a.txt", page, "text/plain"},
      // Otherwise the content's signature.
      {"logo.png", page, "text/html"},
      {"file.bin", page, "text/html"},
      {"about", page, "text/html"},
      {"picture", png, "image/png"},
      // Otherwise the fallback by extension.
      {"file.bin", "plain words", "application/octet-stream"},
      {"favicon.ICO", "plain words", "image/vnd.microsoft.icon"},
      {"clip.mp4", "plain words", "video/mp4"},
      {"doc.rtf", "plain words", "application/rtf"},
      {"other.xyz", "plain words", "text/html"},
      {"", "", "text/html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mediaTypeFor(c.path, bytes(c.content)), c.mediaType) << c.path;
}

} // namespace
} // namespace palmora
