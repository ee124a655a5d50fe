// Semantic versions (announced and signed) and RFC 3339 dates (the manifest's "pub_date").
// Input: a version text, a line feed, a date text.

#include <compare>

#include "fuzz/fuzz_input.h"
#include "support/semver.h"
#include "update/rfc3339.h"

using namespace palmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::splitInput(fuzz::asText(data, size), '\n', 2);
  if (Result<SemVer> version = parseSemVer(parts[0])) {
    // Writing a version and reading it again gives it back unchanged.
    const std::string text = version->toString();
    fuzz::expect(text == parts[0], "a version is written as it was read");
    Result<SemVer> again = parseSemVer(text);
    fuzz::expect(again && *again == *version, "a written version reads back equal");
    fuzz::expect((*version <=> *again) == std::strong_ordering::equal, "equal versions compare equal");
    SemVer newer = *version;
    ++newer.patch;
    if (newer.patch != 0)
      fuzz::expect(*version < newer, "a higher patch is newer");
  } else {
    fuzz::expect(!version.error().message.empty(), "a refused version says why");
  }
  if (Result<void> date = checkRfc3339DateTime(parts[1]); !date)
    fuzz::expect(!date.error().message.empty(), "a refused date says why");
  return 0;
}
