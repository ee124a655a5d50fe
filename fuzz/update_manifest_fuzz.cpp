// The release manifest an update endpoint serves, read from its JSON text in either form.

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "update/update_manifest.h"

using namespace palmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::ordered_json::parse(fuzz::asText(data, size), nullptr, false);
  if (value.is_discarded())
    return 0;
  Result<UpdateManifest> manifest = readUpdateManifest(value);
  if (!manifest) {
    fuzz::expect(!manifest.error().message.empty(), "a refused manifest says why");
    return 0;
  }
  // What was read is usable as it is.
  fuzz::expect(!manifest->version.toString().empty(), "a read version can be written");
  fuzz::expect(manifest->platforms || (manifest->url && manifest->signature),
               "a manifest without platforms has its download and signature");
  if (manifest->platforms) {
    for (const auto& [key, package] : *manifest->platforms)
      fuzz::expect(!package.url.href().empty(), "every platform entry has its address");
  }
  return 0;
}
