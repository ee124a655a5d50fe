#pragma once
// The origin a web view's own requests come from, fixed when the web view is prepared: the
// local content protocol names it in "Access-Control-Allow-Origin".

#include <string>

#include "support/url.h"

namespace palmora {

// "null" for data: addresses; http(s)://<scheme>.localhost for schemes other than http and
// https; otherwise scheme://host, with ":port" when the address names a non-default port.
std::string windowOrigin(const Url& webviewUrl, bool useHttpsScheme);

} // namespace palmora
