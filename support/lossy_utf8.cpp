/*
 * Walks the bytes one sequence at a time, copying valid sequences unchanged and writing one
 * replacement character for each invalid one.
 */
#include "support/lossy_utf8.h"

#include "support/utf8.h"

namespace palmora {

std::string decodeUtf8Lossy(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Sequence sequence = readUtf8Sequence(bytes);
    if (sequence.valid) {
      out.append(bytes.substr(0, sequence.length));
    } else {
      out += kReplacement;
    }
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

} // namespace palmora
