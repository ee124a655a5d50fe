#pragma once
// Reading a window property on X11 into plain values, so callers hold no Xlib buffers.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace palmora {

struct X11PropertyValue {
  Atom type = None;
  unsigned long count = 0;   // items read
  std::vector<long> numbers; // the items of a 32-bit property (atoms, cardinals, windows)
  std::string text;          // the bytes of an 8-bit property
};

// At most `length` 32-bit units of `property` of `type` (AnyPropertyType for any), removed from
// the window after reading when `remove` is set; none when the window has no such property.
std::optional<X11PropertyValue> readX11Property(::Display* connection, ::Window window, Atom property, Atom type,
                                                long length, bool remove = false);

} // namespace palmora
