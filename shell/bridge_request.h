#pragma once
// One bridge call as both transports hand it to the common pipeline, and what the pipeline
// needs from the web view the call came from.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_header.h"
#include "support/result.h"
#include "support/url.h"

namespace palmora {

class AppCommandHandler;
class ChannelDataQueue;
class LockedCommandGrant;
class PluginRegistry;

struct BridgeRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Url pageUrl;
  nlohmann::json body; // a JSON value, or raw bytes as a JSON binary value
  std::vector<HttpHeader> headers;
  std::string key;
};

// What a command produced: a success holds a JSON value, or raw bytes as a JSON binary value;
// an error's message is sent to the page as a JSON string.
using BridgeOutcome = Result<nlohmann::json>;

// Answers one call over the transport it came by.
using BridgeResponder = std::function<void(const std::string& command, BridgeOutcome outcome,
                                           std::uint32_t callback, std::uint32_t error)>;

// The web view a call came from, as the bridge sees it.
class BridgeWebview {
public:
  virtual ~BridgeWebview() = default;
  virtual std::string label() const = 0;
  virtual std::string windowLabel() const = 0;
  virtual bool useHttpsScheme() const = 0;
  // Runs a script in the web view's current page; an error when it cannot be run.
  virtual Result<void> runScript(const std::string& script) = 0;
};

using WebviewLookup = std::function<std::shared_ptr<BridgeWebview>(const std::string& label)>;

// What the pipeline works with; the referenced objects outlive every call.
struct BridgeContext {
  std::string invokeKey;
  const LockedCommandGrant* grant = nullptr;
  const PluginRegistry* plugins = nullptr;
  AppCommandHandler* app = nullptr;
  ChannelDataQueue* channelData = nullptr;
  WebviewLookup findWebview;
  std::ostream* errors = nullptr; // standard error in the running client
};

// Header values the bridge reads must be visible ASCII (space included) or tab, on both
// transports alike: a call must not be read one way over the protocol and another as a message.
bool isVisibleAsciiHeaderValue(std::string_view value);

// An unsigned 32-bit decimal number, an optional leading "+" allowed.
std::optional<std::uint32_t> parseDecimalU32(std::string_view text);

// The JSON text of a value; invalid UTF-8 in texts becomes replacement characters.
std::string jsonText(const nlohmann::json& value);

// Reads a JSON text that came from the page. Values nested deeper than the shell can walk
// without exhausting its stack are refused; the failure text is the reader's own. `watch`, when
// given, sees every step of the reading (nlohmann's parser callback) and must keep every value.
Result<nlohmann::json> parsePageJson(std::string_view text,
                                     const nlohmann::json::parser_callback_t& watch = nullptr);

} // namespace palmora
