/*
 * Checks the icon file kept in the source tree against the copy built into the executable. Reads
 * its directory of six 32-bit PNG images and decodes each one to the size its entry states. Checks
 * `pickIconEntry`'s choice of image for a requested size, and the message `readIconDirectory`
 * gives for each kind of malformed file. The malformed files are built with the test icon-file
 * builder and differ from one valid file by a single byte.
 */
#include "platform/icon_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/embedded_icon_resource.h"
#include "platform/icon_image_decoder.h"
#include "tests/platform/icon_file_builder.h"

namespace palmora {
namespace {

using testing::Bytes;

// If the file cannot be opened, this returns empty bytes, which the first test rejects with
// ASSERT_FALSE(empty).
Bytes committedIconFile() {
  std::ifstream file(std::string(PALMORA_SOURCE_DIR) + "/icons/icon.ico", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(CommittedIconFile, IsTheOneBuiltIntoTheExecutable) {
  const Bytes file = committedIconFile();
  ASSERT_FALSE(file.empty());
  const std::span<const std::uint8_t> embedded = embeddedApplicationIcon();
  // The embedded resource must match the committed file byte for byte.
  EXPECT_EQ(Bytes(embedded.begin(), embedded.end()), file);
}

TEST(CommittedIconFile, HoldsSixThirtyTwoBitPngImagesFromSixteenToTwoHundredFiftySix) {
  const Bytes file = committedIconFile();
  Result<std::vector<IconDirectoryEntry>> entries = readIconDirectory(file);
  ASSERT_TRUE(entries.ok()) << entries.error().message;
  const std::vector<std::uint32_t> sizes = {16, 24, 32, 48, 64, 256};
  ASSERT_EQ(entries->size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const IconDirectoryEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.width, sizes[i]);
    EXPECT_EQ(entry.height, sizes[i]);
    EXPECT_EQ(entry.bitCount, 32);
    const std::span<const std::uint8_t> bytes = iconImageBytes(file, entry);
    ASSERT_GE(bytes.size(), 8u);
    // A PNG signature spells "PNG" in bytes 1 to 3. Byte 0 is not text, so it is skipped.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG") << sizes[i];
    Result<IconBitmap> image = decodeIconImage(bytes);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->width, sizes[i]);
    EXPECT_EQ(image->height, sizes[i]);
  }
}

TEST(IconPick, PrefersExactThenTheSmallestLargerThenTheLargest) {
  Result<std::vector<IconDirectoryEntry>> entries = readIconDirectory(committedIconFile());
  ASSERT_TRUE(entries.ok());
  struct Case {
    std::uint32_t width, height, picked;
  };
  // Exact sizes win. Otherwise the smallest larger image is taken: 1 gives 16, 20 gives 24, 33
  // gives 48. For 40 x 20 and 20 x 40, both give 48, so the larger side decides. Anything beyond
  // 256 falls back to the largest image, 256.
  const Case cases[] = {
      {16, 16, 16},    {24, 24, 24},  {32, 32, 32},    {48, 48, 48},    {64, 64, 64},
      {256, 256, 256}, {1, 1, 16},    {20, 20, 24},    {33, 33, 48},    {40, 20, 48},
      {20, 40, 48},    {65, 65, 256}, {100, 100, 256}, {257, 257, 256}, {1024, 8, 256},
  };
  for (const Case& c : cases) {
    const IconDirectoryEntry& picked = (*entries)[pickIconEntry(*entries, c.width, c.height)];
    EXPECT_EQ(picked.width, c.picked) << c.width << " x " << c.height;
  }
}

TEST(IconPick, BreaksTiesByColourDepthThenByOrder) {
  const std::vector<IconDirectoryEntry> entries = {
      {32, 32, 8, 0, 1}, {32, 32, 32, 0, 1}, {32, 32, 32, 0, 2}, {48, 48, 4, 0, 1}, {48, 48, 24, 0, 1},
  };
  // Two 32-bit entries at 32 x 32 tie, so the earlier one, index 1, wins over index 2.
  EXPECT_EQ(pickIconEntry(entries, 32, 32), 1u);
  // No entry is 40 pixels, so the larger 48 is taken. Of the two 48s, the 24-bit one at index 4 is
  // deeper than the 4-bit one.
  EXPECT_EQ(pickIconEntry(entries, 40, 40), 4u);
  // 64 exceeds every entry, so the largest size, 48, is used, again at its deepest depth.
  EXPECT_EQ(pickIconEntry(entries, 64, 64), 4u);
  // 16 is below every entry, so the smallest larger size, 32, is taken, and its first deepest
  // entry is at index 1.
  EXPECT_EQ(pickIconEntry(entries, 16, 16), 1u);
}

TEST(IconDirectory, RefusesFilesThatAreNoIconFiles) {
  // The image bytes are never decoded here, so eight zero bytes are enough for the directory to be
  // valid.
  const Bytes image(8, 0);
  const Bytes valid = testing::iconFile({{1, 1, 32, image}});
  // Each malformed file is the valid one with a single byte replaced. The header is reserved
  // (bytes 0–1), type (2–3) and count (4–5). The first entry starts at 6, with its byte size at 6
  // + 8 and its offset at 6 + 12.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes copy = valid;
    copy[at] = value;
    return copy;
  };
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  // The valid file is 30 bytes: a 6-byte header, one 16-byte entry and 8 image bytes. A count of 3
  // would need 54 bytes of directory. A size of 9 or an offset of 200 reaches past byte 30, and a
  // size of 0 is refused as well.
  const Case cases[] = {
      {"empty", {}, "icon file is too short for its header"},
      {"five bytes", Bytes(valid.begin(), valid.begin() + 5), "icon file is too short for its header"},
      {"reserved field set", changed(0, 1), "not an icon file"},
      {"cursor file", changed(2, 2), "not an icon file"},
      {"no images", changed(4, 0), "icon file holds no images"},
      {"directory cut short", changed(4, 3), "icon file is too short for its 3 directory entries"},
      {"image past the end", changed(6 + 8, 9), "icon image 1 lies outside the file"},
      {"image offset past the end", changed(6 + 12, 200), "icon image 1 lies outside the file"},
      {"empty image", changed(6 + 8, 0), "icon image 1 lies outside the file"},
  };
  // Because the unchanged file is accepted, each failure below comes from its one changed byte.
  ASSERT_TRUE(readIconDirectory(valid).ok());
  for (const Case& c : cases) {
    Result<std::vector<IconDirectoryEntry>> entries = readIconDirectory(c.file);
    ASSERT_FALSE(entries.ok()) << c.name;
    EXPECT_EQ(entries.error().message, c.message) << c.name;
  }
}

} // namespace
} // namespace palmora
