/*
 * Reads the embedded asset table: a key lookup yields Brotli-compressed bytes that decodeBrotli
 * expands in full. The content-security hashes for a page are gathered from the table's global
 * list and its per-page list.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace palmora {
namespace {

constexpr std::size_t kDecodeChunk = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

void setupAssets(const EmbeddedAssetTable& table, ShellHandle& app) {
  (void)table;
  (void)app;
}

std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stream) {
  // The deleter frees the decoder on every return path, including the failure returns inside the
  // loop.
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder)
    return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::uint8_t chunk[kDecodeChunk];
  // The whole stream is handed over at once; the decoder advances next_in and available_in itself
  // across calls.
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    // The bytes written this round run from the chunk start to next_out. They are appended before
    // the result is checked, so output is kept while the decoder asks for more room.
    out.insert(out.end(), chunk, next_out);
    switch (result) {
    case BROTLI_DECODER_RESULT_SUCCESS:
      if (available_in != 0)
        return std::nullopt; // bytes after the end of the stream
      return out;
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
      continue;
    // All input was supplied up front, so a request for more input means the stream ended early.
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // the stream is cut short
    case BROTLI_DECODER_RESULT_ERROR:
      return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> getAsset(const EmbeddedAssetTable& table, std::string_view key) {
  const AssetBytes* stored = table.assets.find(key);
  if (!stored)
    return std::nullopt;
  return decodeBrotli(*stored);
}

std::span<const PerfectHashEntry<AssetBytes>> listAssets(const EmbeddedAssetTable& table) {
  return table.assets.entries;
}

std::vector<CspHashEntry> cspHashesFor(const EmbeddedAssetTable& table, std::string_view pageKey) {
  std::vector<CspHashEntry> hashes(table.globalHashes.begin(), table.globalHashes.end());
  if (const CspHashList* page = table.pageHashes.find(pageKey))
    hashes.insert(hashes.end(), page->begin(), page->end());
  return hashes;
}

} // namespace palmora
