/*
 * Names a media type from the leading bytes of content by walking an ordered table in which each
 * entry pairs a media type and extension with a predicate over the bytes. The first entry whose
 * predicate accepts wins, so a narrower entry must come before any broader one that would also
 * accept the same bytes. Predicates combine bounds-checked byte comparisons with small readers for
 * container layouts: PE headers, ftyp brands, EBML document types, Zip local headers and
 * compound-file directory entries. The input may be a cut-short prefix; length checks precede the
 * fixed-offset reads, so missing bytes make a predicate fail.
 */
#include "support/content_sniffing.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "support/ascii.h"

namespace palmora {
namespace {

using namespace std::literals;
using Bytes = std::span<const std::uint8_t>;

// The two-part size test avoids the wrap-around that b.size() - offset would give for an offset
// past the end. Signatures that hold zero bytes are written with "sv", since a plain literal
// converted to string_view stops at its first zero.
bool hasAt(Bytes b, std::size_t offset, std::string_view signature) {
  if (b.size() < offset || b.size() - offset < signature.size())
    return false;
  return std::equal(signature.begin(), signature.end(), b.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char s, std::uint8_t c) { return static_cast<std::uint8_t>(s) == c; });
}

bool startsWith(Bytes b, std::string_view signature) {
  return hasAt(b, 0, signature);
}

bool startsWithAny(Bytes b, std::initializer_list<std::string_view> signatures) {
  return std::any_of(signatures.begin(), signatures.end(),
                     [&](std::string_view s) { return startsWith(b, s); });
}

bool hasAtAny(Bytes b, std::size_t offset, std::initializer_list<std::string_view> signatures) {
  return std::any_of(signatures.begin(), signatures.end(),
                     [&](std::string_view s) { return hasAt(b, offset, s); });
}

// No bounds check: callers guarantee at + 1 lies inside b, and le32 and be32 likewise need at + 3.
std::uint16_t le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

// --- Windows executables: a DOS stub whose PE header may mark a DLL. ---

bool isPortableExecutableDll(Bytes b) {
  // 0x40 bytes make the four-byte read at 0x3c safe; that word is then used as the offset of the
  // "PE\0\0" signature.
  if (b.size() < 0x40)
    return false;
  const std::size_t pe = le32(b, 0x3c);
  // pe + 24 covers the two-byte read at pe + 22; if the header lies beyond the input the answer is
  // false, so a cut-short file flagged as a dll is sniffed as exe.
  if (!hasAt(b, pe, "PE\0\0"sv) || b.size() < pe + 24)
    return false;
  constexpr std::uint16_t kImageFileDll = 0x2000;
  return (le16(b, pe + 22) & kImageFileDll) != 0;
}

// --- ISO base media files (MP4, QuickTime, HEIF, AVIF): the brands of a leading ftyp box. ---

std::string_view majorBrand(Bytes b) {
  // The brand is a view of the four bytes at offset 8, with no copy; an empty view means there is
  // no leading ftyp box.
  if (!hasAt(b, 4, "ftyp") || b.size() < 12)
    return {};
  return {reinterpret_cast<const char*>(b.data() + 8), 4};
}

bool hasCompatibleBrand(Bytes b, std::initializer_list<std::string_view> brands) {
  if (majorBrand(b).empty())
    return false;
  // Compatible brands run from offset 16 to the end of the first box, whose big-endian size at
  // offset 0 is capped at the input length; a size below 20 leaves none to check.
  const std::size_t end = std::min<std::size_t>(be32(b, 0), b.size());
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (hasAtAny(b, at, brands))
      return true;
  }
  return false;
}

bool majorBrandIs(Bytes b, std::initializer_list<std::string_view> brands) {
  const std::string_view major = majorBrand(b);
  // Exact, case-sensitive comparison of all four bytes, trailing spaces included, as in "qt  ".
  return !major.empty() && std::find(brands.begin(), brands.end(), major) != brands.end();
}

bool isAvif(Bytes b) {
  // AVIF is either the major brand, or mif1/msf1 is the major brand and avif/avis appears among
  // the compatible ones.
  return majorBrandIs(b, {"avif", "avis"}) ||
         (majorBrandIs(b, {"mif1", "msf1"}) && hasCompatibleBrand(b, {"avif", "avis"}));
}

bool isHeif(Bytes b) {
  // Since the heif entry precedes avif in the table, excluding AVIF here is what lets a mif1/msf1
  // AVIF file reach its own entry.
  return majorBrandIs(b, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"}) ||
         (majorBrandIs(b, {"mif1", "msf1"}) && !isAvif(b));
}

bool isMp4(Bytes b) {
  // Only the major brand is consulted; compatible brands play no part.
  return majorBrandIs(b, {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "isom", "mmp4",
                          "mp41", "mp42", "mp4v", "mp71", "MSNV", "NDAS", "NDSC", "NDSH", "NDSM",
                          "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "});
}

bool isQuickTime(Bytes b) {
  // Also matches a moov, mdat, wide or pnot box type at offset 4 with no ftyp at all; ftyp files
  // with mp4 or m4v brands were already taken by earlier entries.
  return majorBrandIs(b, {"qt  "}) || hasAtAny(b, 4, {"moov", "mdat", "wide", "pnot"});
}

// --- Matroska and WebM: an EBML header naming its document type. ---

bool ebmlDocTypeIs(Bytes b, std::string_view docType) {
  // Only the first 4096 bytes are searched, for the marker 0x42 0x82 followed by a size byte with
  // its top bit set.
  if (!startsWith(b, "\x1a\x45\xdf\xa3"))
    return false;
  const std::size_t end = std::min<std::size_t>(b.size(), 4096);
  for (std::size_t at = 4; at + 3 <= end; ++at) {
    if (b[at] == 0x42 && b[at + 1] == 0x82 && (b[at + 2] & 0x80) != 0) {
      // The low seven bits give the length: e.g. 0x88 means 8, the length of "matroska".
      const std::size_t length = b[at + 2] & 0x7f;
      // Returns at the first marker found, match or not; later markers are never looked at.
      return length == docType.size() && hasAt(b, at + 3, docType);
    }
  }
  return false;
}

// --- Zip archives: the entries' local headers. ---

bool isZip(Bytes b) {
  return startsWith(b, "PK\x03\x04");
}

// The first entry is an uncompressed "mimetype" whose content names the format.
bool zipMimetypeIs(Bytes b, std::string_view mimetype) {
  // Offsets 30 and 38 assume the first local header has the eight-byte name "mimetype" and no
  // extra field, so its content starts at 38.
  return isZip(b) && hasAt(b, 30, "mimetype") && hasAt(b, 38, mimetype);
}

// name and data view the input, so an entry is valid only while the bytes it was read from are.
struct ZipEntry {
  std::string_view name;
  std::uint16_t method = 0;
  Bytes data; // stored bytes that are present (may be cut short)
};

template <class Visit> // Visit returns true to stop
bool anyZipEntry(Bytes b, Visit visit) {
  if (!isZip(b))
    return false;
  // Every byte offset is tried for a local-header signature rather than following entry sizes, so
  // the same four bytes inside entry data also count as a header.
  for (std::size_t at = 0; at + 30 <= b.size(); ++at) {
    if (!hasAt(b, at, "PK\x03\x04"))
      continue;
    const std::size_t nameLength = le16(b, at + 26);
    const std::size_t extraLength = le16(b, at + 28);
    // A name running past the input ends the whole scan with false.
    if (at + 30 + nameLength > b.size())
      return false;
    ZipEntry entry;
    entry.name = {reinterpret_cast<const char*>(b.data() + at + 30), nameLength};
    entry.method = le16(b, at + 8);
    // Start and length are both clamped to the input; the length taken is the word at header
    // offset 18, so a truncated entry gives a short or empty span.
    const std::size_t dataStart = std::min(b.size(), at + 30 + nameLength + extraLength);
    entry.data = b.subspan(dataStart, std::min<std::size_t>(le32(b, at + 18), b.size() - dataStart));
    if (visit(entry))
      return true;
  }
  return false;
}

enum class OfficeKind { None, Word, Excel, PowerPoint };

OfficeKind openXmlKind(Bytes b) {
  OfficeKind kind = OfficeKind::None;
  // Stops at the first entry under word/, xl/ or ppt/, so entry order decides when an archive
  // holds several.
  anyZipEntry(b, [&](const ZipEntry& entry) {
    if (entry.name.starts_with("word/"))
      kind = OfficeKind::Word;
    if (entry.name.starts_with("xl/"))
      kind = OfficeKind::Excel;
    if (entry.name.starts_with("ppt/"))
      kind = OfficeKind::PowerPoint;
    return kind != OfficeKind::None;
  });
  return kind;
}

bool hasStoredEpubMimetype(Bytes b) {
  return anyZipEntry(b, [](const ZipEntry& entry) {
    // Unlike the earlier epub entry, which needs mimetype as the first header, this accepts a
    // stored (method 0) mimetype entry anywhere in the scanned archive.
    return entry.name == "mimetype" && entry.method == 0 && startsWith(entry.data, "application/epub+zip");
  });
}

// --- OLE compound files (legacy Office, MSI): the stream names of the first directory sector. ---

constexpr std::string_view kOleMagic = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1";

OfficeKind oleKind(Bytes b) {
  // The full 512 bytes are required before any header word is read.
  if (!startsWith(b, kOleMagic) || b.size() < 512)
    return OfficeKind::None;
  // The word at 0x1e is used as a power of two; only 9 and 12, that is 512- and 4096-byte sectors,
  // are accepted.
  const unsigned shift = le16(b, 0x1e);
  if (shift != 9 && shift != 12)
    return OfficeKind::None;
  const std::size_t sectorSize = std::size_t{1} << shift;
  // The sector number n read at 0x30 is placed at (n + 1) × sectorSize: e.g. n = 1 with 512-byte
  // sectors starts the directory at 1024.
  const std::size_t directory = (std::size_t{le32(b, 0x30)} + 1) * sectorSize;
  // Only 128-byte entries inside that one sector and wholly inside the input are examined.
  for (std::size_t at = directory; at + 128 <= b.size() && at < directory + sectorSize; at += 128) {
    // The byte length at entry offset 64 is capped at 64, so the name read stays within the
    // entry's first 64 bytes; reading also stops at a zero unit.
    const std::size_t nameBytes = std::min<std::size_t>(le16(b, at + 64), 64);
    std::string name;
    for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
      const std::uint16_t unit = le16(b, at + i);
      if (unit == 0)
        break;
      // Units outside ASCII become '?', which none of the names compared below contain.
      name += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    if (name == "WordDocument")
      return OfficeKind::Word;
    if (name == "Workbook" || name == "Book")
      return OfficeKind::Excel;
    if (name == "PowerPoint Document")
      return OfficeKind::PowerPoint;
  }
  return OfficeKind::None;
}

// --- The text rows. ---

bool isSniffWhitespace(std::uint8_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Skips tab, line feed, form feed, carriage return and space only; a vertical tab stops it.
Bytes skipWhitespace(Bytes b) {
  std::size_t at = 0;
  while (at < b.size() && isSniffWhitespace(b[at]))
    ++at;
  return b.subspan(at);
}

// Folds only ASCII letters; a prefix longer than the input never matches.
bool startsWithIgnoringCase(Bytes b, std::string_view prefix) {
  return b.size() >= prefix.size() &&
         equalsIgnoringAsciiCase({reinterpret_cast<const char*>(b.data()), prefix.size()}, prefix);
}

bool isHtml(Bytes b) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  // Tags are compared case-insensitively after leading whitespace.
  const Bytes text = skipWhitespace(b);
  for (std::string_view tag : kTags) {
    // A tag that matches but does not end here may still be the prefix of a later one ("<B" of "<BR").
    if (startsWithIgnoringCase(text, tag) && text.size() > tag.size() &&
        (text[tag.size()] == ' ' || text[tag.size()] == '>')) {
      return true;
    }
  }
  return false;
}

bool isXml(Bytes b) {
  Bytes text = skipWhitespace(b);
  // Repeats until a pass removes nothing, so several byte-order marks in a row are all skipped;
  // whitespace after a mark is not.
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (std::string_view mark : {"\xff\xfe"sv, "\xfe\xff"sv, "\xef\xbb\xbf"sv}) {
      if (startsWith(text, mark)) {
        text = text.subspan(mark.size());
        skipped = true;
      }
    }
  }
  return startsWithIgnoringCase(text, "<?xml");
}

bool isShellScript(Bytes b) {
  // "#!" needs at least one more byte; "#!AMR" files were taken earlier by the amr entry.
  return b.size() >= 3 && startsWith(b, "#!");
}

// --- The table. ---

// clang-format off
constexpr SniffSignature kSignatures[] = {
    {"application/wasm", "wasm", [](Bytes b) { return startsWith(b, "\0asm\x01\0\0\0"sv); }},
    {"application/x-executable", "elf", [](Bytes b) { return startsWith(b, "\x7f" "ELF"); }},
    {"application/vnd.microsoft.portable-executable", "exe",
     [](Bytes b) { return startsWith(b, "MZ") && !isPortableExecutableDll(b); }},
    {"application/vnd.microsoft.portable-executable", "dll",
     [](Bytes b) { return startsWith(b, "MZ") && isPortableExecutableDll(b); }},
    {"application/java", "class", [](Bytes b) { return startsWith(b, "\xca\xfe\xba\xbe"); }},
    {"application/x-llvm", "bc", [](Bytes b) { return startsWith(b, "BC\xc0\xde"); }},
    {"application/x-mach-binary", "mach",
     [](Bytes b) { return startsWithAny(b, {"\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf", "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe"}); }},
    {"application/vnd.android.dex", "dex", [](Bytes b) { return startsWith(b, "dex\n") && b.size() >= 8 && b[7] == 0; }},
    {"application/vnd.android.dey", "dey", [](Bytes b) { return startsWith(b, "dey\n") && b.size() >= 8 && b[7] == 0; }},
    {"application/x-x509-ca-cert", "der", [](Bytes b) { return startsWith(b, "\x30\x82") && hasAt(b, 4, "\x30\x82"); }},
    {"application/x-executable", "obj",
     [](Bytes b) {  // a COFF object: known machine, sections, no optional header
       // The 20-byte minimum covers the 16-bit read at offset 16 and is checked before either
       // read.
       return startsWithAny(b, {"\x4c\x01", "\x64\x86", "\x64\xaa"}) && b.size() >= 20 && le16(b, 2) > 0 &&
              le16(b, 16) == 0;
     }},
    {"application/x-x509-ca-cert", "pem", [](Bytes b) { return startsWith(b, "-----BEGIN CERTIFICATE-----"); }},
    {"application/x-qemu-disk", "qcow2", [](Bytes b) { return startsWith(b, "QFI\xfb"); }},
    {"application/epub+zip", "epub", [](Bytes b) { return zipMimetypeIs(b, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", "mobi", [](Bytes b) { return hasAt(b, 60, "BOOKMOBI"); }},
    {"image/jpeg", "jpg", [](Bytes b) { return startsWith(b, "\xff\xd8\xff"); }},
    {"image/jp2", "jp2", [](Bytes b) { return startsWith(b, "\0\0\0\x0cjP  \r\n\x87\n"sv); }},
    {"image/png", "png", [](Bytes b) { return startsWith(b, "\x89PNG\r\n\x1a\n"); }},
    {"image/gif", "gif", [](Bytes b) { return startsWithAny(b, {"GIF87a", "GIF89a"}); }},
    {"image/webp", "webp", [](Bytes b) { return startsWith(b, "RIFF") && hasAt(b, 8, "WEBP"); }},
    {"image/x-canon-cr2", "cr2",
     [](Bytes b) { return startsWithAny(b, {"II*\0"sv, "MM\0*"sv}) && hasAt(b, 8, "CR\x02"); }},
    {"image/tiff", "tif", [](Bytes b) { return startsWithAny(b, {"II*\0"sv, "MM\0*"sv}); }},
    {"image/bmp", "bmp", [](Bytes b) { return startsWith(b, "BM"); }},
    {"image/vnd.ms-photo", "jxr", [](Bytes b) { return startsWith(b, "II\xbc"); }},
    {"image/vnd.adobe.photoshop", "psd", [](Bytes b) { return startsWith(b, "8BPS"); }},
    {"image/vnd.microsoft.icon", "ico", [](Bytes b) { return startsWith(b, "\0\0\x01\0"sv) && b.size() >= 6 && le16(b, 4) > 0; }},
    {"image/heif", "heif", isHeif},
    {"image/avif", "avif", isAvif},
    {"image/jxl", "jxl", [](Bytes b) { return startsWithAny(b, {"\xff\x0a", "\0\0\0\x0cJXL \r\n\x87\n"sv}); }},
    {"image/openraster", "ora", [](Bytes b) { return zipMimetypeIs(b, "image/openraster"); }},
    {"image/vnd.djvu", "djvu", [](Bytes b) { return startsWith(b, "AT&TFORM") && hasAt(b, 12, "DJV"); }},
    {"image/vnd.dwg", "dwg", [](Bytes b) { return startsWith(b, "AC10"); }},
    {"video/mp4", "mp4", isMp4},
    {"video/x-m4v", "m4v", [](Bytes b) { return majorBrandIs(b, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/x-matroska", "mkv", [](Bytes b) { return ebmlDocTypeIs(b, "matroska"); }},
    {"video/webm", "webm", [](Bytes b) { return ebmlDocTypeIs(b, "webm"); }},
    {"video/quicktime", "mov", isQuickTime},
    {"video/x-msvideo", "avi", [](Bytes b) { return startsWith(b, "RIFF") && hasAt(b, 8, "AVI "); }},
    {"video/x-ms-wmv", "wmv", [](Bytes b) { return startsWith(b, "\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c"sv); }},
    {"video/mpeg", "mpg", [](Bytes b) { return startsWithAny(b, {"\0\0\x01\xba"sv, "\0\0\x01\xb3"sv}); }},
    {"video/x-flv", "flv", [](Bytes b) { return startsWith(b, "FLV\x01"); }},
    {"audio/midi", "midi", [](Bytes b) { return startsWith(b, "MThd"); }},
    {"audio/mpeg", "mp3",
     [](Bytes b) {  // an ID3 tag, or an MPEG audio layer III frame
       // The frame test needs 0xff, then a byte with its top three bits set and bits 1-2 equal to
       // 01; e.g. 0xff 0xfb passes.
       return startsWith(b, "ID3") || (b.size() >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0 && (b[1] & 0x06) == 0x02);
     }},
    {"audio/m4a", "m4a", [](Bytes b) { return majorBrandIs(b, {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "}); }},
    {"audio/opus", "opus", [](Bytes b) { return startsWith(b, "OggS") && hasAt(b, 28, "OpusHead"); }},
    {"audio/ogg", "ogg", [](Bytes b) { return startsWith(b, "OggS"); }},
    {"audio/x-flac", "flac", [](Bytes b) { return startsWith(b, "fLaC"); }},
    {"audio/x-wav", "wav", [](Bytes b) { return startsWith(b, "RIFF") && hasAt(b, 8, "WAVE"); }},
    {"audio/amr", "amr", [](Bytes b) { return startsWith(b, "#!AMR"); }},
    {"audio/aac", "aac", [](Bytes b) { return b.size() >= 2 && b[0] == 0xff && (b[1] & 0xf6) == 0xf0; }},
    {"audio/x-aiff", "aiff", [](Bytes b) { return startsWith(b, "FORM") && hasAtAny(b, 8, {"AIFF", "AIFC"}); }},
    {"audio/x-dsf", "dsf", [](Bytes b) { return startsWith(b, "DSD "); }},
    {"audio/x-ape", "ape", [](Bytes b) { return startsWith(b, "MAC "); }},
    {"application/font-woff", "woff", [](Bytes b) { return startsWith(b, "wOFF"); }},
    {"application/font-woff", "woff2", [](Bytes b) { return startsWith(b, "wOF2"); }},
    {"application/font-sfnt", "ttf", [](Bytes b) { return startsWithAny(b, {"\0\x01\0\0\0"sv, "true"}); }},
    {"application/font-sfnt", "otf", [](Bytes b) { return startsWith(b, "OTTO"); }},
    {"application/msword", "doc", [](Bytes b) { return oleKind(b) == OfficeKind::Word; }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx",
     [](Bytes b) { return openXmlKind(b) == OfficeKind::Word; }},
    {"application/vnd.ms-excel", "xls", [](Bytes b) { return oleKind(b) == OfficeKind::Excel; }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx",
     [](Bytes b) { return openXmlKind(b) == OfficeKind::Excel; }},
    {"application/vnd.ms-powerpoint", "ppt", [](Bytes b) { return oleKind(b) == OfficeKind::PowerPoint; }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx",
     [](Bytes b) { return openXmlKind(b) == OfficeKind::PowerPoint; }},
    {"application/vnd.oasis.opendocument.text", "odt",
     [](Bytes b) { return zipMimetypeIs(b, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods",
     [](Bytes b) { return zipMimetypeIs(b, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation", "odp",
     [](Bytes b) { return zipMimetypeIs(b, "application/vnd.oasis.opendocument.presentation"); }},
    {"application/epub+zip", "epub", hasStoredEpubMimetype},
    {"application/zip", "zip", [](Bytes b) { return startsWithAny(b, {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08"}); }},
    {"application/x-tar", "tar", [](Bytes b) { return hasAt(b, 257, "ustar"); }},
    {"application/x-par2", "par2", [](Bytes b) { return startsWith(b, "PAR2\0PKT"sv); }},
    {"application/vnd.rar", "rar", [](Bytes b) { return startsWithAny(b, {"Rar!\x1a\x07\x00"sv, "Rar!\x1a\x07\x01\x00"sv}); }},
    {"application/gzip", "gz", [](Bytes b) { return startsWith(b, "\x1f\x8b\x08"); }},
    {"application/x-bzip2", "bz2", [](Bytes b) { return startsWith(b, "BZh"); }},
    {"application/vnd.bzip3", "bz3", [](Bytes b) { return startsWith(b, "BZ3v1"); }},
    {"application/x-7z-compressed", "7z", [](Bytes b) { return startsWith(b, "7z\xbc\xaf\x27\x1c"); }},
    {"application/x-xz", "xz", [](Bytes b) { return startsWith(b, "\xfd" "7zXZ\0"sv); }},
    {"application/pdf", "pdf", [](Bytes b) { return startsWith(b, "%PDF"); }},
    {"application/x-shockwave-flash", "swf", [](Bytes b) { return startsWithAny(b, {"FWS", "CWS", "ZWS"}); }},
    {"application/rtf", "rtf", [](Bytes b) { return startsWith(b, "{\\rtf"); }},
    {"application/octet-stream", "eot",
     [](Bytes b) {  // an Embedded OpenType header: its magic number and a known version
       // 36 bytes cover "LP" at offset 34 and the little-endian word at offset 8, which is
       // compared against three values.
       return b.size() >= 36 && hasAt(b, 34, "LP") &&
              (le32(b, 8) == 0x00010000 || le32(b, 8) == 0x00020001 || le32(b, 8) == 0x00020002);
     }},
    {"application/postscript", "ps", [](Bytes b) { return startsWith(b, "%!"); }},
    {"application/vnd.sqlite3", "sqlite", [](Bytes b) { return startsWith(b, "SQLite format 3\0"sv); }},
    {"application/x-nintendo-nes-rom", "nes", [](Bytes b) { return startsWith(b, "NES\x1a"); }},
    {"application/x-google-chrome-extension", "crx", [](Bytes b) { return startsWith(b, "Cr24"); }},
    {"application/vnd.ms-cab-compressed", "cab", [](Bytes b) { return startsWithAny(b, {"MSCF", "ISc("}); }},
    {"application/vnd.debian.binary-package", "deb", [](Bytes b) { return startsWith(b, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", "ar", [](Bytes b) { return startsWith(b, "!<arch>\n"); }},
    {"application/x-compress", "Z", [](Bytes b) { return startsWithAny(b, {"\x1f\x9d", "\x1f\xa0"}); }},
    {"application/x-lzip", "lz", [](Bytes b) { return startsWith(b, "LZIP"); }},
    {"application/x-rpm", "rpm", [](Bytes b) { return startsWith(b, "\xed\xab\xee\xdb"); }},
    {"application/dicom", "dcm", [](Bytes b) { return hasAt(b, 128, "DICM"); }},
    {"application/zstd", "zst", [](Bytes b) { return startsWith(b, "\x28\xb5\x2f\xfd"); }},
    {"application/x-lz4", "lz4", [](Bytes b) { return startsWith(b, "\x04\x22\x4d\x18"); }},
    {"application/x-ole-storage", "msi", [](Bytes b) { return startsWith(b, kOleMagic); }},
    {"application/x-cpio", "cpio",
     [](Bytes b) { return startsWithAny(b, {"070707", "070701", "070702", "\xc7\x71", "\x71\xc7"}); }},
    {"text/html", "html", isHtml},
    {"text/xml", "xml", isXml},
    {"text/x-shellscript", "sh", isShellScript},
};
// clang-format on

} // namespace

// The table in match order, as sniffMediaType walks it.
std::span<const SniffSignature> sniffSignatures() {
  return kSignatures;
}

std::optional<std::string_view> sniffMediaType(std::span<const std::uint8_t> bytes) {
  // Order decides overlaps: cr2 is tested before tif, opus before ogg, deb before ar, docx, xlsx
  // and both epub entries before zip, and msi after doc, xls and ppt.
  for (const auto& signature : kSignatures) {
    if (signature.matches(bytes))
      return signature.mediaType;
  }
  return std::nullopt;
}

} // namespace palmora
