#pragma once
// The desktop's scale factor and the conversion of logical window sizes to physical pixels.

#include <string_view>

namespace palmora {

// The scale factor the X resource database gives: its "Xft.dpi" value divided by 96; 1 when
// the value is absent, unreadable or not positive.
double scaleFactorFromResources(std::string_view resourceDatabase);

// `logical` pixels times `scale`, rounded to the nearest integer, halves away from zero.
int toPhysicalPixels(double logical, double scale);

} // namespace palmora
