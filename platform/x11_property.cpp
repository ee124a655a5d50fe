/*
 * Reads a property with one XGetWindowProperty call, copies its items out and frees Xlib's buffer.
 * A failed request or an absent property (type None) gives nothing; one longer than `length` is
 * cut short.
 */
#include "platform/x11_property.h"

namespace palmora {

std::optional<X11PropertyValue> readX11Property(::Display* connection, ::Window window, Atom property, Atom type,
                                                long length, bool remove) {
  X11PropertyValue value;
  int format = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection, window, property, 0, length, remove ? True : False, type, &value.type,
                         &format, &value.count, &after, &data) != Success)
    return std::nullopt;
  if (data) {
    // Xlib hands 32-bit items over in C longs, whatever the width of long.
    if (format == 32) {
      const long* items = reinterpret_cast<const long*>(data);
      value.numbers.assign(items, items + value.count);
    } else if (format == 8) {
      value.text.assign(reinterpret_cast<const char*>(data), value.count);
    }
    XFree(data);
  }
  if (value.type == None)
    return std::nullopt;
  return value;
}

} // namespace palmora
