// URLs as the shell reads them (page origins, the hosted address, update endpoints): what parses
// serialises into a text that parses into the same URL, and serialising is stable.
// Input: a base URL, a line feed, the input URL (read against the base when the base parses).

#include <string>

#include "fuzz/fuzz_input.h"
#include "support/url.h"

using namespace palmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::splitInput(fuzz::asText(data, size), '\n', 2);
  Result<Url> base = Url::parse(parts[0]);
  Result<Url> url = base ? Url::parse(parts[1], &*base) : Url::parse(parts[1]);
  for (const Result<Url>* parsed : {&base, &url}) {
    if (!*parsed) {
      fuzz::expect(!(*parsed).error().message.empty(), "a refused URL says why");
      continue;
    }
    const std::string href = (*parsed)->href();
    Result<Url> again = Url::parse(href);
    fuzz::expect(bool(again), "a serialised URL parses");
    fuzz::expect(again->href() == href, "a serialised URL serialises the same");
  }
  return 0;
}
