#pragma once
// How a request for the local origin becomes the path and the table keys it is served by.

#include <string>
#include <string_view>

namespace palmora {

// The path of a request in that form, without query and fragment; empty for any other address.
std::string requestPathOf(std::string_view uri);

// The request path proper: one trailing "/" dropped, percent-decoded and read as UTF-8 (U+FFFD
// for invalid bytes), "index.html" when empty, else without one leading "/".
std::string cleanRequestPath(std::string_view path);

// The table key of a candidate path, read as a Windows path: rooted, "/" between components,
// so "index.html" and "/index.html" are both "/index.html" and a\b/c.html is "/a/b/c.html".
std::string normaliseAssetKey(std::string_view candidate);

} // namespace palmora
