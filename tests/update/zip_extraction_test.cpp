/*
 * Tests extractZipArchive with archives built by makeZip, many of them patched afterwards at fixed
 * little-endian offsets of the ZIP records, so that each test shows one feature. The features are
 * names that leave the folder or that Windows reserves, links, duplicates, encryption, bad data,
 * false sizes, missing or overlapping headers, extra end records, raw name bytes and 64-bit end
 * records. The fixture extracts into out inside a temporary parent, so that parentListing shows
 * any escape. Refusals compare the exact error text, and most also check that nothing was left
 * behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "tests/update/http_test_servers.h"
#include "tests/update/zip_builder.h"
#include "update/zip_extraction.h"

namespace palmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::makeZip;
using testing::zipFile;
using testing::zipFolder;
using testing::zipSymlink;

using testing::readFileText;

// Each test gets its own temporary parent holding an empty out folder; TearDown removes the whole
// parent and ignores errors.
class ZipExtraction : public ::testing::Test {
protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(parent_, ignored);
  }
  // Extracts into a fresh folder inside a parent, so an escape would show beside it.
  Result<void> extract(const std::vector<testing::ZipEntry>& entries) {
    return extractZipArchive(makeZip(entries), folder_);
  }
  // A listing of just out means no extraction wrote beside the destination.
  std::vector<std::string> parentListing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path parent_ = testing::makeTempDirectory("palmora-zip-test");
  // Initialised after parent_ because the members are declared in that order; swapping the two
  // declarations would read parent_ before it is set.
  fs::path folder_ = [this] {
    fs::create_directory(parent_ / "out");
    return parent_ / "out";
  }();
};

TEST_F(ZipExtraction, PlacesFilesAndFoldersBelowTheFolder) {
  // './dot/./x.txt' shows that '.' components are dropped rather than refused, so the file lands
  // in dot/x.txt.
  ASSERT_TRUE(extract({zipFile("Palmora-setup.exe", "installer"), zipFolder("docs/"),
                       zipFile("docs/readme.txt", "text"), zipFile("deep/er/file.bin", "bytes"),
                       zipFile("./dot/./x.txt", "dot")}));
  EXPECT_EQ(readFileText(folder_ / "Palmora-setup.exe"), "installer");
  EXPECT_EQ(readFileText(folder_ / "docs" / "readme.txt"), "text");
  EXPECT_EQ(readFileText(folder_ / "deep" / "er" / "file.bin"), "bytes");
  EXPECT_EQ(readFileText(folder_ / "dot" / "x.txt"), "dot");
  EXPECT_EQ(parentListing(), std::vector<std::string>{"out"});
}

TEST_F(ZipExtraction, RefusesNamesThatLeaveTheFolderOrWindowsForbids) {
  struct Case {
    std::string name;
    std::string error;
  };
  // Backslashes count as separators, and a leading slash or drive letter makes a component that is
  // not a plain name. For reserved names only the offending component is reported, so dir/LPT1
  // names just LPT1, and a trailing dot is refused as well.
  const std::vector<Case> cases = {
      {"../evil.exe", "Path escapes the destination directory - component is '..'"},
      {"a/../../evil.exe", "Path escapes the destination directory - component is '..'"},
      {"a\\..\\..\\evil.exe", "Path escapes the destination directory - component is '..'"},
      {"/tmp/evil.exe", "Path escapes the destination directory - component is not a plain name"},
      {"\\evil.exe", "Path escapes the destination directory - component is not a plain name"},
      {"C:/evil.exe", "Path escapes the destination directory - component is not a plain name"},
      {"con.txt", "Path component is invalid or reserved on Windows: con.txt"},
      {"dir/LPT1", "Path component is invalid or reserved on Windows: LPT1"},
      {"what?.exe", "Path component is invalid or reserved on Windows: what?.exe"},
      {"trailing./x", "Path component is invalid or reserved on Windows: trailing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<void> result = extract({zipFile(c.name, "x")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
  EXPECT_EQ(parentListing(), std::vector<std::string>{"out"});
  // A refused entry leaves nothing behind, not even its parent folders.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ZipExtraction, KeepsLinksInsideAndRefusesTheRest) {
  struct Case {
    std::string target;
    std::string error; // empty: the link is made
  };
  // Targets are judged from the link's own folder: from sub, ../neighbour.txt stays in out while
  // ../../etc/passwd leaves it. In a/../../x the '..' follows a missing a, which a later entry
  // could make a link.
  const std::vector<Case> cases = {
      {"../../etc/passwd", "Symlink target escapes the destination directory"},
      {"/etc/passwd", "Invalid symlink target path"},
      {"a/../../x", "Path may escape the destination directory through a future symlink - '..' after a "
                    "missing component"},
      {"\xff\xfe", "Invalid UTF-8 as symlink target"},
      {"../neighbour.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // A fresh out for each case, since an accepted link and its sub folder stay behind.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    Result<void> result = extract({zipSymlink("sub/link", c.target)});
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(fs::read_symlink(folder_ / "sub" / "link"), c.target);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
      EXPECT_FALSE(fs::is_symlink(folder_ / "sub" / "link"));
    }
  }
}

TEST_F(ZipExtraction, NeverWritesThroughALink) {
  const fs::path outside = parent_ / "outside";
  fs::create_directory(outside);
  // The link itself stays inside; what is written later must not pass through it.
  struct Case {
    std::vector<testing::ZipEntry> entries;
    std::string error;
  };
  // In each case an earlier entry makes a link, file or folder that the later entry must not pass
  // through or replace; the trailing slash in installer.exe/ still makes the link its parent.
  const std::vector<Case> cases = {
      {{zipSymlink("link", "."), zipFile("link/evil.exe", "x")},
       "Extracted file parent directory cannot be a symbolic link"},
      {{zipSymlink("installer.exe", "other.exe"), zipFile("installer.exe/", "x")},
       "Extracted file parent directory cannot be a symbolic link"},
      {{zipFile("plain", "x"), zipFile("plain/inner", "y")}, "Extracted file parent is not a directory"},
      {{zipFolder("dir/"), zipFile("dir", "x")},
       "Cannot overwrite an existing directory with an extracted file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    Result<void> result = extract(c.entries);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().message, c.error);
  }
  // No case may reach the sibling folder.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ZipExtraction, RefusesAFileOverAnExistingLink) {
  // The link exists before extraction and points to a missing file beside out, so writing through
  // it would create target.exe.
  fs::create_symlink(parent_ / "target.exe", folder_ / "installer.exe");
  Result<void> result = extract({zipFile("installer.exe", "x")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Extracted file cannot be written through a symbolic link");
  EXPECT_FALSE(fs::exists(parent_ / "target.exe"));
}

TEST_F(ZipExtraction, RefusesDuplicateNames) {
  // libzip will not write one name twice: rename the second entry in its headers afterwards.
  std::vector<std::uint8_t> sameName = makeZip({zipFile("a.exe", "1"), zipFile("b.exe", "2")});
  // Every copy of b.exe, in the local header and in the central directory, gets its first byte
  // changed, so both entries are named a.exe.
  for (std::size_t i = 0; i + 5 <= sameName.size(); ++i) {
    if (std::string(sameName.begin() + i, sameName.begin() + i + 5) == "b.exe")
      sameName[i] = 'a';
  }
  const std::vector<std::vector<std::uint8_t>> archives = {
      sameName, makeZip({zipFile("a.exe", "1"), zipFile("./a.exe", "2")})};
  for (const auto& archive : archives) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    Result<void> result = extractZipArchive(archive, folder_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "header inconsistency detected: duplicate file names in central directory");
  }
}

// The entry is AES-256 encrypted; extraction fails for want of a password and writes no file.
TEST_F(ZipExtraction, RefusesEncryptedEntries) {
  testing::ZipEntry secret = zipFile("setup.exe", "secret");
  secret.password = "pw";
  Result<void> result = extract({secret});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Password required to decrypt file");
  EXPECT_FALSE(fs::exists(folder_ / "setup.exe"));
}

TEST_F(ZipExtraction, RemovesAFileWhoseDataDoesNotVerify) {
  testing::ZipEntry entry = zipFile("setup.exe", "the installer's exact bytes");
  // Stored uncompressed, so the text appears as is in the archive; changing one byte of it breaks
  // the entry's CRC.
  entry.stored = true;
  std::vector<std::uint8_t> archive = makeZip({entry});
  const std::string data(archive.begin(), archive.end());
  // The name setup.exe does not contain 'exact', so the first match lies in the data.
  const std::size_t at = data.find("exact");
  ASSERT_NE(at, std::string::npos);
  archive[at] = 'E';
  Result<void> result = extractZipArchive(archive, folder_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Invalid checksum");
  // The file is not left in place once its checksum fails.
  EXPECT_FALSE(fs::exists(folder_ / "setup.exe"));
}

// Sets every copy of an entry's uncompressed size (local header and central directory) to `size`.
void declareUncompressedSize(std::vector<std::uint8_t>& archive, std::uint32_t size) {
  // Writes size as four little-endian bytes starting at at.
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i)
      archive[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  // Local headers (PK 3 4) keep the uncompressed size at offset 22, and central directory entries
  // (PK 1 2) keep it at offset 24.
  for (std::size_t at = 0; at + 4 <= archive.size(); ++at) {
    if (archive[at] != 'P' || archive[at + 1] != 'K')
      continue;
    if (archive[at + 2] == 3 && archive[at + 3] == 4)
      put(at + 22);
    else if (archive[at + 2] == 1 && archive[at + 3] == 2)
      put(at + 24);
  }
}

TEST_F(ZipExtraction, RemovesAFileLargerThanDeclared) {
  // 100000 bytes declared as 10: the entry inflates past its declared size, and the file must not
  // remain.
  std::vector<std::uint8_t> archive = makeZip({zipFile("setup.exe", std::string(100000, 'x'))});
  declareUncompressedSize(archive, 10);
  Result<void> result = extractZipArchive(archive, folder_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "File is larger than its declared uncompressed size");
  EXPECT_FALSE(fs::exists(folder_ / "setup.exe"));
}

TEST_F(ZipExtraction, ReportsAnEntryWithoutItsLocalHeader) {
  std::vector<std::uint8_t> archive = makeZip({zipFile("setup.exe", "installer"), zipFile("b.txt", "b")});
  archive[0] = 'X'; // the first entry's local header signature
  Result<void> result = extractZipArchive(archive, folder_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "header inconsistency detected: local file header missing from central directory");
  // Refused before any file is written, so even b.txt, whose header is intact, is not extracted.
  EXPECT_TRUE(fs::is_empty(folder_));
}

// An archive whose entry "a.txt" holds, as its stored data, the whole local record of a second
// entry "setup.exe" that the central directory lists as well: both entries share bytes.
std::vector<std::uint8_t> overlappingArchive() {
  // Offset of the first match, or in.size() when there is none.
  auto find = [](const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& what) {
    return static_cast<std::size_t>(std::search(in.begin(), in.end(), what.begin(), what.end()) - in.begin());
  };
  const std::vector<std::uint8_t> centralSignature = {'P', 'K', 1, 2};
  testing::ZipEntry inner = zipFile("setup.exe", "installer");
  inner.stored = true;
  const std::vector<std::uint8_t> innerZip = makeZip({inner});
  const std::size_t innerCentral = find(innerZip, centralSignature);
  // Everything before the central directory: setup.exe's local header followed by its stored data.
  const std::vector<std::uint8_t> record(innerZip.begin(), innerZip.begin() + innerCentral);
  // setup.exe's central directory entry, without the 22-byte end record that closes a zip with no
  // comment.
  std::vector<std::uint8_t> innerEntry(innerZip.begin() + innerCentral, innerZip.end() - 22);

  testing::ZipEntry outer = zipFile("a.txt", std::string(record.begin(), record.end()));
  outer.stored = true;
  std::vector<std::uint8_t> archive = makeZip({outer});
  // Where setup.exe's local header now begins, inside a.txt's data.
  const std::size_t embedded = find(archive, record);
  // Offset 42 of a central directory entry holds the offset of its local header.
  for (int i = 0; i < 4; ++i)
    innerEntry[42 + i] = static_cast<std::uint8_t>(embedded >> (8 * i));
  const std::size_t endRecord = archive.size() - 22;
  // The copied entry goes after a.txt's entry, so the directory keeps its start offset and only
  // the end record's counts and size change.
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(endRecord), innerEntry.begin(),
                 innerEntry.end());
  const std::size_t end = endRecord + innerEntry.size();
  archive[end + 8] = archive[end + 10] = 2; // entries on this disk, entries in all
  // Offset 12 holds the directory size; only its low two bytes are rewritten, which is enough for
  // a directory this small.
  const std::size_t directorySize = archive[end + 12] + 256u * archive[end + 13] + innerEntry.size();
  archive[end + 12] = static_cast<std::uint8_t>(directorySize);
  archive[end + 13] = static_cast<std::uint8_t>(directorySize >> 8);
  return archive;
}

TEST_F(ZipExtraction, RefusesEntriesThatShareBytes) {
  Result<void> result = extractZipArchive(overlappingArchive(), folder_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "header inconsistency detected: archive contains overlapping entries");
  EXPECT_TRUE(fs::is_empty(folder_));
}

// Reads count little-endian bytes from at, so the bytes 0x16 0x00 give 22; putNumber writes them
// the same way.
std::uint64_t numberAt(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

void putNumber(std::vector<std::uint8_t>& bytes, std::size_t at, int count, std::uint64_t value) {
  for (int i = 0; i < count; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The overlapping archive with a second directory that lists only "a.txt", and two end records
// whose comments both reach the archive's end: the outer one's comment is the inner one. With
// `benignOuter` the outer record names the harmless directory and the hidden one the overlapping
// directory, else the other way round.
std::vector<std::uint8_t> twoEndRecords(bool benignOuter) {
  const std::vector<std::uint8_t> overlapping = overlappingArchive();
  const std::size_t end = overlapping.size() - 22;
  // The end record gives the directory's offset at 16 and its size at 12.
  const std::size_t central = numberAt(overlapping, end + 16, 4);
  const std::size_t centralSize = numberAt(overlapping, end + 12, 4);
  // A central entry is 46 fixed bytes plus its name, extra field and comment, whose lengths sit at
  // 28, 30 and 32; the first entry is a.txt.
  const std::size_t firstEntrySize = 46 + numberAt(overlapping, central + 28, 2) +
                                     numberAt(overlapping, central + 30, 2) +
                                     numberAt(overlapping, central + 32, 2);

  // Keeps both directories with the overlapping one first; benign marks where the copy of a.txt's
  // entry alone begins.
  std::vector<std::uint8_t> archive(overlapping.begin(), overlapping.begin() + central + centralSize);
  const std::size_t benign = archive.size();
  archive.insert(archive.end(), overlapping.begin() + central,
                 overlapping.begin() + central + firstEntrySize);
  std::vector<std::uint8_t> overlappingEnd(overlapping.begin() + end, overlapping.end());
  std::vector<std::uint8_t> benignEnd = overlappingEnd;
  // The benign end record counts one entry on this disk and in all, spans only the copied entry
  // and points at it.
  putNumber(benignEnd, 8, 2, 1);
  putNumber(benignEnd, 10, 2, 1);
  putNumber(benignEnd, 12, 4, firstEntrySize);
  putNumber(benignEnd, 16, 4, benign);
  std::vector<std::uint8_t>& outer = benignOuter ? benignEnd : overlappingEnd;
  const std::vector<std::uint8_t>& inner = benignOuter ? overlappingEnd : benignEnd;
  // The outer record's 22-byte comment is exactly the inner record, which follows it as the
  // archive's last bytes.
  putNumber(outer, 20, 2, 22);
  archive.insert(archive.end(), outer.begin(), outer.end());
  archive.insert(archive.end(), inner.begin(), inner.end());
  return archive;
}

TEST_F(ZipExtraction, RefusesAnArchiveWithASecondEndRecordInItsComment) {
  // Refused either way, whichever end record a reader would trust.
  for (const bool benignOuter : {true, false}) {
    SCOPED_TRACE(benignOuter ? "harmless directory outside" : "harmless directory hidden");
    Result<void> result = extractZipArchive(twoEndRecords(benignOuter), folder_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "header inconsistency detected: more than one end of central directory record");
    EXPECT_TRUE(fs::is_empty(folder_));
  }
}

TEST_F(ZipExtraction, ChecksTheNamesAsStoredBeforeTheReaderRewritesThem) {
  struct Case {
    std::string stored;   // the raw name bytes
    std::string expected; // the error's text
  };
  // A NUL inside a name does not end it, so setup.exe\0.txt is refused whole rather than read as
  // setup.exe, and the message quotes the name with its control bytes and NUL.
  const std::vector<Case> cases = {
      {"set\x01up.exe", "Path component is invalid or reserved on Windows: set\x01up.exe"},
      {"setup.exe\x1f", "Path component is invalid or reserved on Windows: setup.exe\x1f"},
      {"docs/\x07"
       "bell.txt",
       "Path component is invalid or reserved on Windows: \x07"
       "bell.txt"},
      {"a\0b/setup.exe"s, "Path component is invalid or reserved on Windows: a\0b"s},
      {"setup.exe\0.txt"s, "Path component is invalid or reserved on Windows: setup.exe\0.txt"s},
      {"AUX\0.txt"s, "Path component is invalid or reserved on Windows: AUX\0.txt"s},
      {"LPT\xFD.exe", "Path component is invalid or reserved on Windows: LPT\u00B2.exe"}, // "²" in CP437
  };
  for (const Case& c : cases) {
    // Printed escaped, since the names hold control bytes and NUL.
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    // libzip writes names as given, so the archive is made with a stand-in name of the same
    // length whose bytes are then replaced in both headers.
    const std::string standIn(c.stored.size(), 'n');
    std::vector<std::uint8_t> archive = makeZip({zipFile(standIn, "installer")});
    std::size_t replaced = 0;
    for (std::size_t at = 0; at + standIn.size() <= archive.size(); ++at) {
      if (std::equal(standIn.begin(), standIn.end(), archive.begin() + static_cast<std::ptrdiff_t>(at))) {
        std::copy(c.stored.begin(), c.stored.end(), archive.begin() + static_cast<std::ptrdiff_t>(at));
        ++replaced;
      }
    }
    // Exactly two copies must be replaced, one in the local header and one in the central
    // directory entry; any other count means the archive is not the intended one.
    ASSERT_EQ(replaced, 2u);
    Result<void> result = extractZipArchive(archive, folder_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.expected);
    EXPECT_TRUE(fs::is_empty(folder_));
  }
  EXPECT_EQ(parentListing(), std::vector<std::string>{"out"});
}

// The archive of `entries` with a 64-bit end record (and its locator) before the end record,
// naming `count` entries of the same directory.
std::vector<std::uint8_t> with64BitEndRecord(const std::vector<testing::ZipEntry>& entries,
                                             std::uint64_t count) {
  std::vector<std::uint8_t> archive = makeZip(entries);
  const std::size_t end = archive.size() - 22;
  const std::vector<std::uint8_t> endRecord(archive.begin() + static_cast<std::ptrdiff_t>(end),
                                            archive.end());
  // A ZIP64 end record is 56 bytes and its locator is 20 bytes; the fields left at zero are disk
  // numbers.
  std::vector<std::uint8_t> record(56, 0), locator(20, 0);
  putNumber(record, 0, 4, 0x06064b50);
  // The record's size field counts the bytes after itself: 56 - 12 = 44.
  putNumber(record, 4, 8, 44);
  putNumber(record, 12, 2, 45);
  putNumber(record, 14, 2, 45);
  putNumber(record, 24, 8, count);
  putNumber(record, 32, 8, count);
  // The directory size and offset are copied from the 32-bit end record, so both records name the
  // same directory.
  putNumber(record, 40, 8, numberAt(archive, end + 12, 4));
  putNumber(record, 48, 8, numberAt(archive, end + 16, 4));
  putNumber(locator, 0, 4, 0x07064b50);
  // The record will start where the old end record did, and the locator counts one disk in all.
  putNumber(locator, 8, 8, end);
  putNumber(locator, 16, 4, 1);
  // Cuts the end record off, then puts the record, the locator and the end record back in that
  // order.
  archive.resize(end);
  archive.insert(archive.end(), record.begin(), record.end());
  archive.insert(archive.end(), locator.begin(), locator.end());
  archive.insert(archive.end(), endRecord.begin(), endRecord.end());
  return archive;
}

TEST_F(ZipExtraction, ReadsTheDirectoryThatThe64BitEndRecordNames) {
  const std::vector<testing::ZipEntry> entries = {zipFile("a.txt", "a"), zipFile("setup.exe", "e")};
  ASSERT_TRUE(extractZipArchive(with64BitEndRecord(entries, 2), folder_));
  EXPECT_EQ(readFileText(folder_ / "a.txt"), "a");
  EXPECT_EQ(readFileText(folder_ / "setup.exe"), "e");

  // One entry fewer there than the end record says: the reader finds the two records at odds.
  fs::remove_all(folder_);
  fs::create_directory(folder_);
  Result<void> result = extractZipArchive(with64BitEndRecord(entries, 1), folder_);
  ASSERT_FALSE(result);
  // The 64-bit record's count of 1 disagrees with the two entries the directory holds, and no file
  // is extracted.
  EXPECT_EQ(result.error().message, "Zip archive inconsistent");
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ZipExtraction, ReportsBytesThatAreNoArchive) {
  // Starts like a local header but has no end of central directory record to find.
  const std::vector<std::uint8_t> notZip = {'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
  Result<void> result = extractZipArchive(notZip, folder_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Could not find EOCD");
}

} // namespace
} // namespace palmora
