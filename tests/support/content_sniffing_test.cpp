/*
 * Checks the sniff signature table row by row. oneCasePerRow supplies one sample per row in table
 * order, and each sample must be matched first by its own row and give that row's media type
 * through sniffMediaType. The helper functions at the top assemble those samples in the binary
 * layouts the rows inspect: boxes, zip entries, compound files and executable headers. Further
 * tests cover the text rules, samples that fit several rows, and the offline page shipped in the
 * source tree.
 */
#include "support/content_sniffing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace palmora {
namespace {

using namespace std::literals;
using Bytes = std::vector<std::uint8_t>;

// Copies the view byte for byte. Literals with the sv suffix keep their embedded zero bytes, which
// a plain C string would end at.
Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Takes the left side by value, so chains like header + name + content build a new vector and
// leave the operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Zero bytes of the given size with `text` written at `offset`.
Bytes placedAt(std::size_t offset, std::string_view text, std::size_t size) {
  // The caller must keep offset plus the text length within size; nothing here checks it.
  Bytes out(size, 0);
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  return out;
}

// Overwrites bytes inside an existing sample. For example, the tar sample puts "ustar" at 257
// inside a 512-byte block that already starts with a file name.
Bytes withAt(Bytes b, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
  return b;
}

// Writes the low `width` bytes of value, least significant first. For example, 0x0102 at width 2
// gives the bytes 02 then 01.
void putLe(Bytes& b, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes ftyp(std::string_view major, std::vector<std::string_view> compatible = {}) {
  // The box size is big-endian, unlike putLe: 16 bytes for size, type, major brand and minor
  // version, plus 4 per compatible brand. Three brands give 28.
  const auto size = static_cast<std::uint32_t>(16 + 4 * compatible.size());
  Bytes box{static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  // The sv suffix is needed here; without it the four zero bytes would read as an empty string.
  box = box + bytes("ftyp") + bytes(major) + bytes("\0\0\0\0"sv);
  for (auto brand : compatible)
    box = box + bytes(brand);
  return box;
}

// Fills only the local header signature, the two sizes at 18 and 22, and the name length at 26.
// Method and CRC stay zero, so the content reads as stored. Name and content follow directly, so
// entries can be concatenated into one sample.
Bytes zipEntry(std::string_view name, std::string_view content) {
  Bytes header = placedAt(0, "PK\x03\x04", 30);
  putLe(header, 18, static_cast<std::uint32_t>(content.size()), 4);
  putLe(header, 22, static_cast<std::uint32_t>(content.size()), 4);
  putLe(header, 26, static_cast<std::uint32_t>(name.size()), 2);
  return header + bytes(name) + bytes(content);
}

// A compound file whose first directory sector holds the root entry and one stream.
Bytes compoundFile(std::string_view streamName) {
  // The directory starts at byte 512, in sector 0 after the header. Entries are 128 bytes each,
  // and names are written as UTF-16LE with only the low byte set.
  Bytes file = placedAt(0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 1024);
  putLe(file, 0x1e, 9, 2); // 512-byte sectors
  putLe(file, 0x30, 0, 4); // directory in sector 0, right after the header
  auto writeName = [&](std::size_t entry, std::string_view name) {
    const std::size_t at = 512 + 128 * entry;
    for (std::size_t i = 0; i < name.size(); ++i)
      file[at + 2 * i] = static_cast<std::uint8_t>(name[i]);
    // The name length counts bytes including the terminator. For example, "Workbook" gives 2 * (8
    // + 1) = 18.
    putLe(file, at + 64, static_cast<std::uint32_t>(2 * (name.size() + 1)), 2);
  };
  writeName(0, "Root Entry");
  writeName(1, streamName);
  return file;
}

// The four bytes at 0x3c point to offset 0x40, where "PE" is written. The two bytes at 0x40+22 are
// the only difference between the exe and dll samples. Since the exe row comes first, it must not
// take the dll sample.
Bytes portableExecutable(bool dll) {
  Bytes file = placedAt(0, "MZ", 0x40 + 24);
  putLe(file, 0x3c, 0x40, 4);
  file[0x40] = 'P';
  file[0x41] = 'E';
  putLe(file, 0x40 + 22, dll ? 0x2102 : 0x0102, 2);
  return file;
}

// extension may repeat; epub has two rows, one for each sample layout.
struct SniffCase {
  std::string_view extension; // of the row expected to match first
  Bytes sample;
  std::string_view mediaType;
};

// Case i is compared with row i, so the order must follow sniffSignatures() exactly, and a new row
// needs its sample at the same position. Each sample holds only what its row looks at and must not
// also fit any earlier row.
std::vector<SniffCase> oneCasePerRow() {
  return {
      {"wasm", bytes("\0asm\x01\0\0\0"sv), "application/wasm"},
      {"elf",
       bytes("\x7f"
             "ELF\x02\x01\x01"),
       "application/x-executable"},
      {"exe", portableExecutable(false), "application/vnd.microsoft.portable-executable"},
      {"dll", portableExecutable(true), "application/vnd.microsoft.portable-executable"},
      {"class", bytes("\xca\xfe\xba\xbe\0\0\0\x34"sv), "application/java"},
      {"bc", bytes("BC\xc0\xde\x35\x14"), "application/x-llvm"},
      {"mach", bytes("\xcf\xfa\xed\xfe\x07\0\0\x01"sv), "application/x-mach-binary"},
      {"dex", bytes("dex\n035\0"sv), "application/vnd.android.dex"},
      {"dey", bytes("dey\n039\0"sv), "application/vnd.android.dey"},
      {"der", bytes("\x30\x82\x01\x0a\x30\x82\x00\xf0"sv), "application/x-x509-ca-cert"},
      {"obj", placedAt(0, "\x64\x86\x03", 20), "application/x-executable"},
      {"pem", bytes("-----BEGIN CERTIFICATE-----\nMIIB"), "application/x-x509-ca-cert"},
      {"qcow2", bytes("QFI\xfb\0\0\0\x03"sv), "application/x-qemu-disk"},
      {"epub", zipEntry("mimetype", "application/epub+zip"), "application/epub+zip"},
      {"mobi", placedAt(60, "BOOKMOBI", 80), "application/x-mobipocket-ebook"},
      {"jpg", bytes("\xff\xd8\xff\xe0\0\x10JFIF"sv), "image/jpeg"},
      {"jp2", bytes("\0\0\0\x0cjP  \r\n\x87\n"sv), "image/jp2"},
      {"png", bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"sv), "image/png"},
      {"gif", bytes("GIF89a\x01\0"sv), "image/gif"},
      {"webp", bytes("RIFF\x24\0\0\0WEBPVP8 "sv), "image/webp"},
      {"cr2", bytes("II*\0\x10\0\0\0CR\x02\0"sv), "image/x-canon-cr2"},
      {"tif", bytes("MM\0*\0\0\0\x08"sv), "image/tiff"},
      {"bmp", bytes("BM\x36\0\x0c\0"sv), "image/bmp"},
      {"jxr", bytes("II\xbc\x01"), "image/vnd.ms-photo"},
      {"psd", bytes("8BPS\0\x01"sv), "image/vnd.adobe.photoshop"},
      {"ico", bytes("\0\0\x01\0\x01\0\x10\x10"sv), "image/vnd.microsoft.icon"},
      {"heif", ftyp("heic", {"mif1", "heic"}), "image/heif"},
      {"avif", ftyp("avif", {"avif", "mif1", "miaf"}), "image/avif"},
      {"jxl", bytes("\xff\x0a\xfa\x7f"), "image/jxl"},
      {"ora", zipEntry("mimetype", "image/openraster"), "image/openraster"},
      {"djvu", bytes("AT&TFORM\0\0\x10\0DJVUINFO"sv), "image/vnd.djvu"},
      {"dwg", bytes("AC1032\0\0"sv), "image/vnd.dwg"},
      {"mp4", ftyp("isom", {"isom", "iso2", "mp41"}), "video/mp4"},
      {"m4v", ftyp("M4V ", {"M4V ", "mp42"}), "video/x-m4v"},
      {"mkv", bytes("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x88matroska"), "video/x-matroska"},
      {"webm", bytes("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"), "video/webm"},
      {"mov", ftyp("qt  ", {"qt  "}), "video/quicktime"},
      {"avi", bytes("RIFF\0\0\0\0AVI LIST"sv), "video/x-msvideo"},
      {"wmv", bytes("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c"sv), "video/x-ms-wmv"},
      {"mpg", bytes("\0\0\x01\xba\x44\0"sv), "video/mpeg"},
      {"flv", bytes("FLV\x01\x05\0"sv), "video/x-flv"},
      {"midi", bytes("MThd\0\0\0\x06"sv), "audio/midi"},
      {"mp3", bytes("ID3\x04\0\0"sv), "audio/mpeg"},
      {"m4a", ftyp("M4A ", {"M4A ", "mp42", "isom"}), "audio/m4a"},
      {"opus", placedAt(0, "OggS", 28) + bytes("OpusHead"), "audio/opus"},
      {"ogg", placedAt(0, "OggS", 28) + bytes("\x01vorbis"), "audio/ogg"},
      {"flac", bytes("fLaC\0\0\0\x22"sv), "audio/x-flac"},
      {"wav", bytes("RIFF\0\0\0\0WAVEfmt "sv), "audio/x-wav"},
      {"amr", bytes("#!AMR\n"), "audio/amr"},
      {"aac", bytes("\xff\xf1\x50\x80"), "audio/aac"},
      {"aiff", bytes("FORM\0\0\0\0AIFC"sv), "audio/x-aiff"},
      {"dsf", bytes("DSD \x1c\0"sv), "audio/x-dsf"},
      {"ape", bytes("MAC \x96\x0f"), "audio/x-ape"},
      {"woff", bytes("wOFF\0\x01\0\0"sv), "application/font-woff"},
      {"woff2", bytes("wOF2\0\x01\0\0"sv), "application/font-woff"},
      {"ttf", bytes("\0\x01\0\0\0\x0e"sv), "application/font-sfnt"},
      {"otf", bytes("OTTO\0\x0b"sv), "application/font-sfnt"},
      {"doc", compoundFile("WordDocument"), "application/msword"},
      {"docx", zipEntry("[Content_Types].xml", "<Types/>") + zipEntry("word/document.xml", "<w/>"),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", compoundFile("Workbook"), "application/vnd.ms-excel"},
      {"xlsx", zipEntry("[Content_Types].xml", "<Types/>") + zipEntry("xl/workbook.xml", "<x/>"),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", compoundFile("PowerPoint Document"), "application/vnd.ms-powerpoint"},
      {"pptx", zipEntry("[Content_Types].xml", "<Types/>") + zipEntry("ppt/presentation.xml", "<p/>"),
       "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", zipEntry("mimetype", "application/vnd.oasis.opendocument.text"),
       "application/vnd.oasis.opendocument.text"},
      {"ods", zipEntry("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
       "application/vnd.oasis.opendocument.spreadsheet"},
      {"odp", zipEntry("mimetype", "application/vnd.oasis.opendocument.presentation"),
       "application/vnd.oasis.opendocument.presentation"},
      {"epub",
       zipEntry("META-INF/container.xml", "<container/>") + zipEntry("mimetype", "application/epub+zip"),
       "application/epub+zip"},
      {"zip", zipEntry("hello.txt", "hello"), "application/zip"},
      {"tar", withAt(placedAt(0, "hello.txt", 512), 257, "ustar"), "application/x-tar"},
      {"par2", bytes("PAR2\0PKT\x40\0"sv), "application/x-par2"},
      {"rar", bytes("Rar!\x1a\x07\x01\x00\x33"sv), "application/vnd.rar"},
      {"gz", bytes("\x1f\x8b\x08\0\0\0"sv), "application/gzip"},
      {"bz2", bytes("BZh91AY&SY"), "application/x-bzip2"},
      {"bz3", bytes("BZ3v1\0\0"sv), "application/vnd.bzip3"},
      {"7z", bytes("7z\xbc\xaf\x27\x1c\0\x04"sv), "application/x-7z-compressed"},
      {"xz",
       bytes("\xfd"
             "7zXZ\0\0\x04"sv),
       "application/x-xz"},
      {"pdf", bytes("%PDF-1.7\n"), "application/pdf"},
      {"swf", bytes("FWS\x0a"), "application/x-shockwave-flash"},
      {"rtf", bytes("{\\rtf1\\ansi"), "application/rtf"},
      {"eot", withAt(placedAt(8, "\x01\0\x02\0"sv, 40), 34, "LP"), "application/octet-stream"},
      {"ps", bytes("%!PS-Adobe-3.0\n"), "application/postscript"},
      {"sqlite", bytes("SQLite format 3\0\x10\0"sv), "application/vnd.sqlite3"},
      {"nes", bytes("NES\x1a\x02\x01"), "application/x-nintendo-nes-rom"},
      {"crx", bytes("Cr24\x03\0"sv), "application/x-google-chrome-extension"},
      {"cab", bytes("MSCF\0\0\0\0"sv), "application/vnd.ms-cab-compressed"},
      {"deb", bytes("!<arch>\ndebian-binary   "), "application/vnd.debian.binary-package"},
      {"ar", bytes("!<arch>\nhello.o/        "), "application/x-unix-archive"},
      {"Z", bytes("\x1f\x9d\x90\x68"), "application/x-compress"},
      {"lz", bytes("LZIP\x01\x0c"), "application/x-lzip"},
      {"rpm", bytes("\xed\xab\xee\xdb\x03\0"sv), "application/x-rpm"},
      {"dcm", placedAt(128, "DICM", 140), "application/dicom"},
      {"zst", bytes("\x28\xb5\x2f\xfd\x04\0"sv), "application/zstd"},
      {"lz4", bytes("\x04\x22\x4d\x18\x64\x40"), "application/x-lz4"},
      {"msi", compoundFile("\x05SummaryInformation"), "application/x-ole-storage"},
      {"cpio", bytes("070701000000"), "application/x-cpio"},
      {"html", bytes("  <!DOCTYPE html>"), "text/html"},
      {"xml", bytes("\xef\xbb\xbf<?xml version=\"1.0\"?>"), "text/xml"},
      {"sh", bytes("#!/bin/sh\n"), "text/x-shellscript"},
  };
}

// Walks the table in order and returns the first row that accepts the sample, or nullptr when none
// does.
const SniffSignature* firstMatch(const Bytes& sample) {
  for (const auto& row : sniffSignatures()) {
    if (row.matches(sample))
      return &row;
  }
  return nullptr;
}

TEST(ContentSniffing, EveryRowIsTheFirstToMatchItsOwnSample) {
  const auto cases = oneCasePerRow();
  // Pinning the count means adding or removing a row fails here until a sample is added or removed
  // too.
  ASSERT_EQ(sniffSignatures().size(), 98u);
  ASSERT_EQ(cases.size(), sniffSignatures().size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto* row = firstMatch(cases[i].sample);
    ASSERT_NE(row, nullptr) << "no row matches the sample for " << cases[i].extension;
    // Comparing addresses rather than media types catches a sample taken by an earlier row with
    // the same type, such as exe and dll, or the two epub rows.
    EXPECT_EQ(row, &sniffSignatures()[i])
        << "sample for " << cases[i].extension << " matched " << row->extension;
    EXPECT_EQ(row->extension, cases[i].extension);
    EXPECT_EQ(row->mediaType, cases[i].mediaType);
    // The public entry point must agree with the row found by the ordered walk.
    EXPECT_EQ(sniffMediaType(cases[i].sample), cases[i].mediaType);
  }
}

// A mediaType of nullopt means sniffing must report no type at all.
struct TextCase {
  std::string_view data;
  std::optional<std::string_view> mediaType;
};

TEST(ContentSniffing, TextRowsFollowTheirRules) {
  const TextCase cases[] = {
      {"<!doctype html>\r\n<html>", "text/html"},
      {"\t\n\f\r <HTML>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<br>", "text/html"}, // "<B" is tried first and does not end there
      {"<body>", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<p", std::nullopt}, // the byte after the tag must exist
      {"<abbr>", std::nullopt},
      {"<html\n>", std::nullopt},
      {"\v<html>", std::nullopt}, // vertical tab is not skipped
      {" <?XML version", "text/xml"},
      {"\xff\xfe<?xml", "text/xml"},
      {"\xfe\xff\xef\xbb\xbf<?xml", "text/xml"},
      {"<?xm", std::nullopt},
      {"#!/", "text/x-shellscript"},
      {"#!", std::nullopt}, // at least three bytes
      {"#!AMR-WB\n", "audio/amr"},
      {"", std::nullopt},
      {"plain words", std::nullopt},
  };
  // Leading tab, newline, form feed, carriage return and space are skipped, but vertical tab is
  // not. A tag needs a following byte, and "<html\n>" shows a newline after the tag is refused.
  // Byte-order marks before <?xml are passed over, even two in a row. "#!AMR-WB" goes to the amr
  // row rather than the shell rule.
  for (const auto& c : cases) {
    EXPECT_EQ(sniffMediaType(bytes(c.data)), c.mediaType) << "data: " << c.data;
  }
}

TEST(ContentSniffing, RowsThatShareAPrefixAreToldApart) {
  const std::pair<Bytes, std::string_view> cases[] = {
      {bytes("\xff\xfb\x90\x64"), "audio/mpeg"},      // layer III frame, not AAC
      {ftyp("mif1", {"mif1", "avif"}), "image/avif"}, // image file brand with AV1 items
      {ftyp("mif1", {"mif1", "heic"}), "image/heif"},
      {bytes("\0\0\0\x08wide"sv), "video/quicktime"}, // QuickTime without ftyp
      {zipEntry("mimetype", "application/epub+zip"), "application/epub+zip"},
      {placedAt(0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 16), "application/x-ole-storage"}, // cut short
      {placedAt(0, "MZ", 16), "application/vnd.microsoft.portable-executable"},           // DOS stub only
  };
  // Each sample fits more than one row, and the expected type shows which one wins. avif and heif
  // share the major brand mif1 and are told apart by a compatible brand. A compound file cut to 16
  // bytes falls back to the generic OLE type. An MZ stub with no PE header still counts as a
  // portable executable.
  for (const auto& [sample, type] : cases)
    EXPECT_EQ(sniffMediaType(sample), type);
}

// A missing file leaves the stream empty, so the ASSERT below catches it before sniffing.
TEST(ContentSniffing, OfflinePageIsHtml) {
  std::ifstream in(PALMORA_SOURCE_DIR "/dist/index.html", std::ios::binary);
  const Bytes page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(sniffMediaType(page), "text/html");
}

} // namespace
} // namespace palmora
