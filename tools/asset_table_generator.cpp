// Build-time generator: compresses every file below a folder with Brotli and writes a C++
// source that defines compiledAssetTable() over the compressed bytes.
//
//   palmora_asset_table_generator <folder> <output.cpp>
//
// The key of a file is "/" followed by its path relative to the folder, with "/" separators.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/perfect_hash_builder.h"

namespace fs = std::filesystem;

namespace {

// One file of the folder: key is "/" plus its generic relative path, and compressed is its Brotli
// output.
struct Asset {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

// Reads the whole file as raw bytes, and throws when the file cannot be opened.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input) {
  // BrotliEncoderMaxCompressedSize returns 0 when it cannot give a bound, and input size plus 1024
  // bytes is used then.
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0)
    size = input.size() + 1024;
  std::vector<std::uint8_t> out(size);
  // On success, BrotliEncoderCompress overwrites size with the bytes it actually wrote, and the
  // resize below trims the buffer to that.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             input.data(), &size, out.data())) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The key as a C++ string literal: printable ASCII kept, everything else escaped by octal.
std::string literal(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      // The escape always has three octal digits (a newline becomes \012), so a digit following in
      // the key cannot be read as part of it.
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

// Emits one kAssetN array per asset, numbered by the asset's index in the sorted vector. It then
// emits the displacement pairs in bucket order and one entry per table slot in slot order, each
// entry pairing a key literal with its array.
std::string tableSource(const std::vector<Asset>& assets, const palmora::PerfectHashLayout& layout) {
  std::ostringstream out;
  out << "// Generated when the client is built: the pages of dist/, Brotli-compressed.\n"
         "#include \"definition/embedded_asset_table.h\"\n\n"
         "namespace palmora {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "constexpr std::uint8_t kAsset" << i << "[] = {";
    const auto& bytes = assets[i].compressed;
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      // Writes sixteen bytes per line, as decimal numbers.
      out << (b % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[b]) << ",";
    }
    out << "\n};\n\n";
  }
  out << "constexpr DisplacementPair kAssetPairs[] = {";
  for (const auto& pair : layout.pairs)
    out << "\n    {" << pair.d1 << "u, " << pair.d2 << "u},";
  out << "\n};\n\nconstexpr PerfectHashEntry<AssetBytes> kAssetEntries[] = {";
  // keyAtEntry holds indices into keys, and keys was built in the same order as assets, so
  // assets[key] is the file placed at this entry.
  for (std::size_t key : layout.keyAtEntry) {
    out << "\n    {" << literal(assets[key].key) << ", AssetBytes(kAsset" << key << ")},";
  }
  out << "\n};\n\n}  // namespace\n\n"
         "const EmbeddedAssetTable& compiledAssetTable() {\n"
         "  static constexpr EmbeddedAssetTable table{\n"
         "      {"
      << layout.seed
      << "ull, kAssetPairs, kAssetEntries},\n"
         "      {},\n"
         "      {},\n"
         "  };\n"
         "  return table;\n"
         "}\n\n}  // namespace palmora\n";
  return out.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  // Creates the output's parent folders first, so the output path may name a folder that does not
  // exist yet.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <folder> <output.cpp>\n";
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    std::vector<Asset> assets;
    // Only regular files are kept; directories and other kinds of entries are skipped.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file())
        continue;
      assets.push_back(
          {"/" + fs::relative(entry.path(), folder).generic_string(), compress(readFile(entry.path()))});
    }
    // Directory iteration order is unspecified. Sorting by key makes the asset numbering, and so
    // the generated file, the same on every build.
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
    if (assets.empty()) {
      // An empty table needs arrays of at least one element to compile; it has no entries.
      throw std::runtime_error("no files in " + folder.string());
    }

    std::vector<std::string> keys;
    for (const auto& asset : assets)
      keys.push_back(asset.key);
    // Fails on duplicate keys or when no seed yields a layout, and the message is printed by the
    // catch below with exit code 1.
    auto layout = palmora::layOutPerfectHash(keys);
    if (!layout)
      throw std::runtime_error(layout.error().message);
    writeFile(argv[2], tableSource(assets, *layout));
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
