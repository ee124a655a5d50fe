/*
 * Derives the display scale from the Xft.dpi entry of an X resource database text, relative to 96
 * dpi, and uses it to round logical sizes to physical pixels.
 */
#include "platform/window_scale.h"

#include <charconv>
#include <cmath>

namespace palmora {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

} // namespace

double scaleFactorFromResources(std::string_view resourceDatabase) {
  double scale = 1.0;
  while (!resourceDatabase.empty()) {
    std::size_t end = resourceDatabase.find('\n');
    std::string_view line = resourceDatabase.substr(0, end);
    resourceDatabase.remove_prefix(end == std::string_view::npos ? resourceDatabase.size() : end + 1);
    std::size_t colon = line.find(':');
    // Lines without a colon, or whose name is not Xft.dpi after trimming spaces and tabs, are
    // skipped.
    if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi")
      continue;
    std::string_view value = trimmed(line.substr(colon + 1));
    double dpi = 0;
    // A value of "144" gives 1.5. A malformed, non-positive, non-finite or trailing-text value
    // resets the scale to 1.0, so a later bad entry cancels an earlier good one.
    auto [rest, failure] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    // The last entry of a name counts, as in the resource manager itself.
    if (failure == std::errc() && rest == value.data() + value.size() && dpi > 0 && std::isfinite(dpi))
      scale = dpi / 96.0;
    else
      scale = 1.0;
  }
  return scale;
}

int toPhysicalPixels(double logical, double scale) {
  // Rounds halves away from zero: 10 logical pixels at scale 1.25 give 12.5, which becomes 13.
  return static_cast<int>(std::lround(logical * scale));
}

} // namespace palmora
