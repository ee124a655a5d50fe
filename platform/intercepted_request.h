#pragma once
// A request the engine holds for the shell's protocols, read from the browser's words, and the
// header values an answer to it may carry.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web_view.h"

namespace palmora {

// Header values the engine takes: tab and visible ASCII only.
bool isSendableHeaderValue(const std::string& value);

// The body of a held request, its parts joined; parts that cannot be read are left out.
std::vector<std::uint8_t> requestBody(const nlohmann::json& request);

// The headers of a held request; those without a text value are left out.
std::vector<HttpHeader> requestHeaders(const nlohmann::json& request);

} // namespace palmora
