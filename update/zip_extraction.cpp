#include "update/zip_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "support/ascii.h"
#include "support/utf8.h"

namespace palmora {
namespace {

constexpr std::string_view kZipError = "Zip";
constexpr std::string_view kDuplicateNames =
    "header inconsistency detected: duplicate file names in central directory";

Error zipError(std::string message) {
  return makeError(std::move(message), std::string(kZipError));
}

Error systemError(int error) {
  return makeError(std::strerror(error), "Io");
}

constexpr std::array<std::string_view, 8> kReservedDeviceNames{"CON",    "PRN",     "AUX", "NUL",
                                                               "CONIN$", "CONOUT$", "COM", "LPT"};

// Device names stay reserved with any extension and with trailing spaces before it.
bool isReservedOnWindows(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.remove_suffix(1);
  for (std::string_view name : kReservedDeviceNames) {
    if (name == "COM" || name == "LPT") {
      if (base.size() < 3 || !equalsIgnoringAsciiCase(base.substr(0, 3), name))
        continue;
      const std::string_view digit = base.substr(3);
      if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9')
        return true;
      if (digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3")
        return true;
    } else if (equalsIgnoringAsciiCase(base, name)) {
      return true;
    }
  }
  return false;
}

bool isInvalidOnWindows(std::string_view component) {
  for (unsigned char c : component) {
    if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return true;
  }
  return component.back() == '.' || component.back() == ' ';
}

std::vector<std::string_view> splitOnSeparators(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Closes a descriptor when the scope ends.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// What stands at `name` in `folder`, for the error when something is in the way.
Error obstacleError(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return systemError(errno);
  if (S_ISLNK(status.st_mode))
    return zipError("Extracted file cannot be written through a symbolic link");
  if (S_ISDIR(status.st_mode))
    return zipError("Cannot overwrite an existing directory with an extracted file");
  if (S_ISREG(status.st_mode) && status.st_nlink > 1)
    return zipError("Extracted file cannot be written through a hard link");
  return zipError("Extracted file must be a regular disk file");
}

// Opens (creating what is missing) the folders along `components` below `root`, never
// following a link.
Result<Descriptor> openFolders(int root, std::span<const std::string> components) {
  Descriptor current(::dup(root));
  for (const std::string& name : components) {
    int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return systemError(errno);
      next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int error = errno;
      if (error != ELOOP && error != ENOTDIR)
        return systemError(error);
      struct stat status {};
      if (::fstatat(current.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode))
        return zipError("Extracted file parent directory cannot be a symbolic link");
      return zipError("Extracted file parent is not a directory");
    }
    current = Descriptor(next);
  }
  return current;
}

struct Archive {
  zip_t* handle = nullptr;
  Archive() = default;
  Archive(Archive&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  Archive& operator=(Archive&&) = delete;
  ~Archive() {
    if (handle)
      zip_discard(handle);
  }
};

struct ArchiveFile {
  zip_file_t* handle = nullptr;
  ~ArchiveFile() {
    if (handle)
      zip_fclose(handle);
  }
};

std::string readerText(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
  case ZIP_ER_NOZIP:
    return "Could not find EOCD";
  case ZIP_ER_EXISTS: // the reader's check of the names while opening
    return std::string(kDuplicateNames);
  case ZIP_ER_MULTIDISK:
    return "Multi-disk ZIP files are not supported";
  case ZIP_ER_CRC:
    return "Invalid checksum";
  case ZIP_ER_NOPASSWD:
  case ZIP_ER_WRONGPASSWD:
    return "Password required to decrypt file";
  default:
    return zip_error_strerror(error);
  }
}

// One entry of the central directory as stored: the name's raw bytes (NULs included), before
// the reader decodes them, and where its data lies.
struct DirectoryEntry {
  std::string rawName;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t crc = 0;
  std::uint64_t localHeader = 0;
  std::uint64_t dataEnd = 0; // one past the entry's compressed data
};

constexpr std::string_view kSeveralEndRecords =
    "header inconsistency detected: more than one end of central directory record";
constexpr std::string_view kUnreadableDirectory =
    "header inconsistency detected: unreadable central directory";
constexpr std::string_view kDirectoryMismatch =
    "header inconsistency detected: central directory entries do not match";

// Reads the central directory where the zip reader finds it: from the end record whose comment
// reaches exactly to the end of the archive, through the 64-bit end record whenever its locator
// stands right before. An archive with more than one such end record is refused, so that every
// check here and the extraction look at one and the same directory.
class CentralDirectory {
public:
  explicit CentralDirectory(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Result<std::vector<DirectoryEntry>> read() const {
    constexpr std::uint64_t kEndRecordSize = 22;
    if (bytes_.size() < kEndRecordSize)
      return zipError(std::string(kUnreadableDirectory));
    std::optional<std::uint64_t> end;
    const std::uint64_t last = bytes_.size() - kEndRecordSize;
    const std::uint64_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (std::uint64_t at = first; at <= last; ++at) {
      if (!signatureAt(at, 0x06054b50) || at + kEndRecordSize + number(at + 20, 2) != bytes_.size())
        continue;
      if (end)
        return zipError(std::string(kSeveralEndRecords));
      end = at;
    }
    if (!end)
      return zipError(std::string(kUnreadableDirectory));
    std::uint64_t count = number(*end + 10, 2);
    std::uint64_t at = number(*end + 16, 4);
    if (*end >= 20 && signatureAt(*end - 20, 0x07064b50)) {
      const std::uint64_t record = number(*end - 20 + 8, 8);
      if (!signatureAt(record, 0x06064b50) || !fits(record, 56))
        return zipError(std::string(kUnreadableDirectory));
      count = number(record + 32, 8);
      at = number(record + 48, 8);
    }
    std::vector<DirectoryEntry> entries;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!signatureAt(at, 0x02014b50) || !fits(at, 46))
        return zipError(std::string(kUnreadableDirectory));
      DirectoryEntry entry;
      entry.crc = static_cast<std::uint32_t>(number(at + 16, 4));
      entry.compressedSize = number(at + 20, 4);
      entry.uncompressedSize = number(at + 24, 4);
      const std::uint64_t nameLength = number(at + 28, 2);
      const std::uint64_t extraLength = number(at + 30, 2);
      const std::uint64_t commentLength = number(at + 32, 2);
      entry.localHeader = number(at + 42, 4);
      if (!fits(at + 46, nameLength + extraLength + commentLength))
        return zipError(std::string(kUnreadableDirectory));
      entry.rawName.assign(reinterpret_cast<const char*>(bytes_.data() + at + 46), nameLength);
      // 64-bit sizes and offset follow, in this order, for the fields that hold all ones.
      for (std::uint64_t field = at + 46 + nameLength, stop = field + extraLength; field + 4 <= stop;) {
        const std::uint64_t id = number(field, 2), size = number(field + 2, 2);
        if (field + 4 + size > stop)
          return zipError(std::string(kUnreadableDirectory));
        if (id == 1) {
          std::uint64_t next = field + 4;
          const std::uint64_t fieldEnd = field + 4 + size;
          for (std::uint64_t* value : {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeader}) {
            if (*value == 0xFFFFFFFF && next + 8 <= fieldEnd) {
              *value = number(next, 8);
              next += 8;
            }
          }
        }
        field += 4 + size;
      }
      if (!signatureAt(entry.localHeader, 0x04034b50) || !fits(entry.localHeader, 30))
        return zipError(std::string(kUnreadableDirectory));
      entry.dataEnd = entry.localHeader + 30 + number(entry.localHeader + 26, 2) +
                      number(entry.localHeader + 28, 2) + entry.compressedSize;
      entries.push_back(std::move(entry));
      at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
  }

private:
  bool fits(std::uint64_t at, std::uint64_t length) const {
    return at <= bytes_.size() && length <= bytes_.size() - at;
  }
  std::uint64_t number(std::uint64_t at, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
      value = (value << 8) | bytes_[at + static_cast<std::size_t>(i)];
    return value;
  }
  bool signatureAt(std::uint64_t at, std::uint32_t signature) const {
    return fits(at, 4) && number(at, 4) == signature;
  }

  std::span<const std::uint8_t> bytes_;
};

// Whether the data of two entries share bytes, as in archives built to expand far beyond their
// size.
bool overlap(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  for (const DirectoryEntry& entry : entries)
    extents.emplace_back(entry.localHeader, entry.dataEnd);
  std::sort(extents.begin(), extents.end());
  for (std::size_t i = 1; i < extents.size(); ++i)
    if (extents[i].first < extents[i - 1].second)
      return true;
  return false;
}

// Opens the archive, with the reader's consistency checks when `checked`; the reader's error
// code on failure.
Result<Archive> openArchive(std::span<const std::uint8_t> bytes, bool checked, int& code) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  Archive archive;
  if (source)
    archive.handle = zip_open_from_source(source, ZIP_RDONLY | (checked ? ZIP_CHECKCONS : 0), &error);
  code = zip_error_code_zip(&error);
  if (!archive.handle) {
    if (source)
      zip_source_free(source);
    std::string text = readerText(&error);
    zip_error_fini(&error);
    return zipError(std::move(text));
  }
  zip_error_fini(&error);
  return archive;
}

Result<Archive> openArchive(std::span<const std::uint8_t> bytes) {
  int code = ZIP_ER_OK;
  Result<Archive> archive = openArchive(bytes, true, code);
  if (archive || code != ZIP_ER_NOZIP)
    return archive;
  // The reader says "no archive" both for a missing end record and for an entry without its
  // local header; only the latter opens without the checks.
  int unchecked = ZIP_ER_OK;
  if (openArchive(bytes, false, unchecked))
    return zipError("header inconsistency detected: local file header missing from central directory");
  return archive;
}

// Whether the reader sees the entries of `directory`, in its order, with the same raw names,
// sizes and checksums. With one end record both find the same directory; this keeps it so should
// the reader ever find its directory another way.
bool readerAgrees(zip_t* archive, const std::vector<DirectoryEntry>& directory) {
  if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(directory.size()))
    return false;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const DirectoryEntry& entry = directory[i];
    const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The reader hands even raw names out with their NULs made spaces.
    std::string asReader = entry.rawName;
    std::replace(asReader.begin(), asReader.end(), '\0', ' ');
    if (rawName == nullptr || rawName != asReader || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 ||
        stat.size != entry.uncompressedSize || stat.comp_size != entry.compressedSize ||
        stat.crc != entry.crc)
      return false;
  }
  return true;
}

struct ConsistentArchive {
  Archive archive;
  std::vector<DirectoryEntry> directory;
};

Result<ConsistentArchive> openConsistentArchive(std::span<const std::uint8_t> bytes) {
  Result<Archive> archive = openArchive(bytes);
  if (!archive)
    return archive.error();
  Result<std::vector<DirectoryEntry>> directory = CentralDirectory(bytes).read();
  if (!directory)
    return directory.error();
  if (!readerAgrees(archive->handle, *directory))
    return zipError(std::string(kDirectoryMismatch));
  if (overlap(*directory))
    return zipError("header inconsistency detected: archive contains overlapping entries");
  return ConsistentArchive{std::move(*archive), std::move(*directory)};
}

bool isSymlinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// Reads an entry whole, checking its size against the declared one; the reader checks the CRC-32
// at the end of the data.
class EntryReader {
public:
  EntryReader(zip_t* archive, zip_uint64_t index, zip_uint64_t declaredSize)
      : archive_(archive), index_(index), declared_(declaredSize) {}

  // Calls `sink` with each chunk; stops at the first error of the sink or the data.
  template <class Sink> Result<void> read(Sink&& sink) {
    ArchiveFile file;
    file.handle = zip_fopen_index(archive_, index_, 0);
    if (!file.handle)
      return zipError(readerText(zip_get_error(archive_)));
    std::array<char, 65536> buffer;
    zip_uint64_t total = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(file.handle, buffer.data(), buffer.size());
      if (got < 0)
        return zipError(readerText(zip_file_get_error(file.handle)));
      if (got == 0)
        return {};
      total += static_cast<zip_uint64_t>(got);
      if (total > declared_)
        return zipError("File is larger than its declared uncompressed size");
      if (Result<void> written = sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
          !written)
        return written;
    }
  }

private:
  zip_t* archive_;
  zip_uint64_t index_;
  zip_uint64_t declared_;
};

Result<void> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return systemError(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> extractFile(EntryReader& reader, int parent, const std::string& name,
                         const std::filesystem::path& path) {
  Descriptor file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0)
    return errno == EEXIST || errno == ELOOP ? obstacleError(parent, name) : systemError(errno);
  Result<void> done = reader.read([&](std::string_view chunk) { return writeAll(file.get(), chunk); });
  if (done && ::close(file.release()) != 0)
    done = systemError(errno);
  if (!done) {
    // The data did not verify or could not be written: leave nothing of it behind.
    file = Descriptor();
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
      std::fprintf(stderr, "extract: failed to remove unauthenticated partial file %s: %s\n", path.c_str(),
                   std::strerror(errno));
  }
  return done;
}

Result<void> extractSymlink(EntryReader& reader, int parent, const std::string& name, std::size_t depth) {
  constexpr std::size_t kLongestTarget = 4096;
  std::string target;
  Result<void> read = reader.read([&](std::string_view chunk) -> Result<void> {
    target.append(chunk);
    if (target.size() > kLongestTarget)
      return zipError("Invalid symlink target path");
    return {};
  });
  if (!read)
    return read;
  if (Result<void> checked = checkSymlinkTarget(target, depth); !checked)
    return checked;
  if (::symlinkat(target.c_str(), parent, name.c_str()) != 0)
    return errno == EEXIST ? obstacleError(parent, name) : systemError(errno);
  return {};
}

// The rules for the components of a name; the bytes of a raw name are not yet text, so only a
// decoded name must be UTF-8.
Result<std::vector<std::string>> pathComponents(std::string_view entryName, bool decoded) {
  if (decoded && (entryName.find('\0') != std::string_view::npos || !isValidUtf8(entryName)))
    return zipError("Invalid component in extraction path");
  std::vector<std::string_view> parts = splitOnSeparators(entryName);
  // A leading separator or a drive ("C:") makes the name absolute.
  if (parts.size() > 1 && (parts.front().empty() || parts.front().find(':') != std::string_view::npos))
    return zipError("Path escapes the destination directory - component is not a plain name");
  std::vector<std::string> components;
  for (std::string_view part : parts) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..")
      return zipError("Path escapes the destination directory - component is '..'");
    if (isInvalidOnWindows(part) || isReservedOnWindows(part))
      return zipError("Path component is invalid or reserved on Windows: " + std::string(part));
    components.emplace_back(part);
  }
  return components;
}

} // namespace

Result<void> checkRawEntryName(std::string_view rawName) {
  Result<std::vector<std::string>> components = pathComponents(rawName, false);
  if (!components)
    return components.error();
  return {};
}

Result<std::vector<std::string>> extractionPathComponents(std::string_view entryName) {
  return pathComponents(entryName, true);
}

Result<void> checkSymlinkTarget(std::string_view target, std::size_t linkDepth) {
  if (!isValidUtf8(target))
    return zipError("Invalid UTF-8 as symlink target");
  if (target.empty() || target.find('\0') != std::string_view::npos || target.front() == '/' ||
      target.front() == '\\' || target.find(':') != std::string_view::npos)
    return zipError("Invalid symlink target path");
  std::size_t depth = linkDepth;
  bool descended = false;
  for (std::string_view part : splitOnSeparators(target)) {
    if (part.empty() || part == ".")
      continue;
    if (part != "..") {
      descended = true;
      continue;
    }
    // A name before ".." may itself become a link later; only leading ".." are checked safely.
    if (descended)
      return zipError("Path may escape the destination directory through a future symlink - '..' after a "
                      "missing component");
    if (depth == 0)
      return zipError("Symlink target escapes the destination directory");
    --depth;
  }
  return {};
}

Result<void> extractZipArchive(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
  Result<ConsistentArchive> archive = openConsistentArchive(bytes);
  if (!archive)
    return archive.error();
  zip_t* zip = archive->archive.handle;
  const zip_int64_t count = zip_get_num_entries(zip, 0);

  std::set<std::string> rawNames;
  std::set<std::vector<std::string>> placed;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* rawName = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (rawName && !rawNames.insert(rawName).second)
      return zipError(std::string(kDuplicateNames));
  }

  Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0)
    return systemError(errno);

  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0)
      return zipError(readerText(zip_get_error(zip)));
    // The reader rewrites names that are no UTF-8 (control bytes become symbols, a NUL ends the
    // name): the rules apply to the bytes as stored as well.
    if (Result<void> raw = checkRawEntryName(archive->directory[index].rawName); !raw)
      return raw.error();
    const std::string name = stat.name ? stat.name : "";
    Result<std::vector<std::string>> components = extractionPathComponents(name);
    if (!components)
      return components.error();
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return zipError("Password required to decrypt file");

    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (isFolder) {
      if (Result<Descriptor> opened = openFolders(root.get(), *components); !opened)
        return opened.error();
      continue;
    }
    if (components->empty())
      return zipError("Invalid component in extraction path");
    if (!placed.insert(*components).second)
      return zipError(std::string(kDuplicateNames));

    const std::string leaf = components->back();
    const std::span<const std::string> parents(components->data(), components->size() - 1);
    Result<Descriptor> parent = openFolders(root.get(), parents);
    if (!parent)
      return parent.error();
    EntryReader reader(zip, index, stat.size);
    std::filesystem::path path = folder;
    for (const std::string& component : *components)
      path /= component;
    Result<void> done = isSymlinkEntry(zip, index)
                            ? extractSymlink(reader, parent->get(), leaf, parents.size())
                            : extractFile(reader, parent->get(), leaf, path);
    if (!done)
      return done;
  }
  return {};
}

} // namespace palmora
