/*
 * Builds a zip in memory by having libzip write a temporary file, then returns that file's bytes
 * after removing it. Each ZipEntry becomes a folder, file or link entry, with optional Unix mode
 * bits, stored data or AES encryption.
 */
#pragma once
// Test helper: zip archives made at test time with libzip, entry by entry, including the names,
// links and flags an unsafe archive may carry.

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace palmora::testing {

// For a Symlink, data holds the link's target, written as the entry's content; a Folder ignores
// data.
struct ZipEntry {
  std::string name;
  std::string data;
  enum class Kind { File, Folder, Symlink } kind = Kind::File;
  bool stored = false;            // no compression, so the data appears as is
  const char* password = nullptr; // encrypt with AES-256
  bool executable = false;
};

inline ZipEntry zipFile(std::string name, std::string data) {
  return {std::move(name), std::move(data)};
}
inline ZipEntry zipFolder(std::string name) {
  return {std::move(name), {}, ZipEntry::Kind::Folder};
}
inline ZipEntry zipSymlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), ZipEntry::Kind::Symlink};
}

inline std::vector<std::uint8_t> makeZip(const std::vector<ZipEntry>& entries) {
  char pattern[] = "/tmp/palmora-zip-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0)
    throw std::runtime_error("mkstemp failed");
  // Only the unique name is needed: libzip opens the path itself, and ZIP_TRUNCATE has it start
  // the archive afresh there.
  close(fd);
  int error = 0;
  zip_t* archive = zip_open(pattern, ZIP_TRUNCATE, &error);
  if (!archive)
    throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    zip_int64_t index;
    if (entry.kind == ZipEntry::Kind::Folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // With freep 0 the source points into entry.data and libzip reads it only at zip_close,
      // while entries is still alive.
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    if (index < 0)
      throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
    const auto at = static_cast<zip_uint64_t>(index);
    // Unix external attributes keep the mode in their upper 16 bits; S_IFLNK marks a link whose
    // content is its target.
    if (entry.kind == ZipEntry::Kind::Symlink)
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    else if (entry.executable)
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0755u) << 16);
    if (entry.stored)
      zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
    if (entry.password && zip_file_set_encryption(archive, at, ZIP_EM_AES_256, entry.password) != 0)
      throw std::runtime_error("cannot encrypt " + entry.name);
  }
  if (zip_close(archive) != 0)
    throw std::runtime_error("zip_close failed");
  // zip_close has written the archive, so its bytes are read back whole before the file goes.
  std::ifstream in(pattern, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(pattern);
  return bytes;
}

} // namespace palmora::testing
