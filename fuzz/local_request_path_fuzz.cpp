// Requests for the local origin: the address the web view hands over, the path and table key
// made of it, and the whole answer from the compiled-in asset table. Input: the address.

#include <memory>
#include <string>

#include "definition/app_definition.h"
#include "definition/embedded_asset_table.h"
#include "fuzz/fuzz_input.h"
#include "platform/protocol_url.h"
#include "shell/local_content_protocol.h"
#include "shell/local_request_path.h"

using namespace palmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const LocalContentHandler handler{
      "http://shell.localhost",
      std::make_shared<const AppDefinition>(buildAppDefinition(compiledAssetTable())),
      {},
      []() -> Result<std::uint64_t> { return std::uint64_t{42}; }};
  const std::string_view address = fuzz::asText(data, size);
  for (bool https : {false, true}) {
    // The engine's form of an address for the local origin becomes the handler's; anything else
    // reaches the handler as it came.
    const std::string uri =
        protocolFormOf(address, https ? "https" : "http", "shell").value_or(std::string(address));
    const std::string path = cleanRequestPath(requestPathOf(uri));
    const std::string key = normaliseAssetKey(path);
    // A path without a Windows prefix (drive, UNC, verbatim) is rooted.
    fuzz::expect(key.starts_with('/') || key.starts_with('\\') || (key.size() >= 2 && key[1] == ':'),
                 "a table key is rooted unless it has a prefix");
    const LocalResponse response = answerLocalRequest(handler, LocalRequest{"GET", uri, {}, {}});
    fuzz::expect(response.status >= 200 && response.status <= 599, "the answer has an HTTP status");
    fuzz::expect(response.status != 200 || !response.body.empty(), "a served asset has its bytes");
  }
  return 0;
}
