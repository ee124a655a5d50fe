/*
 * Turns a text posted by a page into a bridge request and builds the scripts that answer it.
 * parseBridgeMessage parses the JSON under a watch that rejects repeated fields, accepts either a
 * six-element array or an object with the named fields, and checks each value in turn.
 * readBridgeMessage hands the result to the shared pipeline with messageResponder, which delivers
 * each outcome either over the channel queue or as a runCallback script built by replyScript.
 */
#include "shell/bridge_message.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>

#include "shell/bridge_pipeline.h"
#include "shell/channel_messages.h"
#include "shell/command_dispatch.h"
#include "shell/script_template.h"

namespace palmora {
namespace {

using json = nlohmann::json;

// The fields in array order: the array form must give exactly these six, by position.
constexpr std::array<const char*, 6> kFields = {"cmd",     "callback", "error",
                                                "payload", "options",  "__SHELL_INVOKE_KEY__"};

Error malformed(std::string text) {
  return makeError(std::move(text), "MalformedMessage");
}

constexpr std::size_t kOptionsIndex = 4; // of the options in the array form
constexpr std::array<const char*, 2> kOptionFields = {"headers", "customProtocolIpcBlocked"};

bool isOneOf(const std::string& key, std::span<const char* const> names) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// Watches the reading of a message for a field, of the message or of its options, given twice:
// the parsed value keeps only the last copy, which must not silently replace the first. Keys
// inside the payload and the headers are no fields.
class RepeatedFieldWatch {
public:
  // Called by the parser for each event; depth 0 is the message itself. A depth-1 open or value is
  // a message member: in array form the element at index 4 is the options, and in object form it
  // is the member whose last key was options. Its depth-2 keys are checked only when that member
  // opens an object, so keys inside the payload or a scalar options value are ignored. Returning
  // true keeps every value.
  bool operator()(int depth, json::parse_event_t event, const json& parsed) {
    using Event = json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    if (depth == 0 && opens) {
      arrayForm_ = event == Event::array_start;
    } else if (depth == 1 && (opens || event == Event::value)) {
      // element_ counts depth-1 elements; for ["c",1,2,{},{"headers":{}},"k"] the object at index
      // 4 turns inOptions_ on and the next element turns it off.
      const bool isOptions = arrayForm_ ? element_++ == kOptionsIndex : member_ == "options";
      inOptions_ = isOptions && event == Event::object_start;
    } else if (depth == 1 && event == Event::key) {
      member_ = parsed.get<std::string>();
      if (isOneOf(member_, kFields) && !fields_.insert(member_).second)
        note(member_);
    } else if (depth == 2 && event == Event::key && inOptions_) {
      std::string key = parsed.get<std::string>();
      if (isOneOf(key, kOptionFields) && !optionFields_.insert(key).second)
        note(key);
    }
    return true;
  }

  // The first field given twice, if any.
  const std::optional<std::string>& repeated() const { return repeated_; }

private:
  void note(const std::string& field) {
    if (!repeated_)
      repeated_ = field;
  }

  bool arrayForm_ = false;
  std::size_t element_ = 0;
  std::string member_;
  bool inOptions_ = false;
  std::set<std::string> fields_;
  std::set<std::string> optionFields_;
  std::optional<std::string> repeated_;
};

Result<std::uint32_t> callbackId(const json& value, const char* field) {
  // Only non-negative integers pass is_number_unsigned; 4294967295 is accepted, while 4294967296,
  // -1 and 1.5 are rejected.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return malformed("invalid value for `" + std::string(field) + "`: expected a 32-bit unsigned number, got " +
                   jsonText(value));
}

// Null options mean no headers. customProtocolIpcBlocked is written through the reference only
// when it is given as a boolean, and the first bad header name or value ends the whole read.
Result<std::vector<HttpHeader>> headersOf(const json& options, bool& customProtocolIpcBlocked) {
  std::vector<HttpHeader> headers;
  if (options.is_null())
    return headers;
  if (!options.is_object())
    return malformed("invalid value for `options`: expected an object or null");
  if (auto blocked = options.find("customProtocolIpcBlocked"); blocked != options.end()) {
    if (!blocked->is_boolean())
      return malformed("invalid value for `customProtocolIpcBlocked`: expected a boolean");
    customProtocolIpcBlocked = blocked->get<bool>();
  }
  auto given = options.find("headers");
  if (given == options.end() || given->is_null())
    return headers;
  if (!given->is_object())
    return malformed("invalid value for `headers`: expected an object of header names and texts");
  for (const auto& [name, value] : given->items()) {
    if (!isHttpToken(name))
      return malformed("invalid header name " + jsonText(name));
    if (!value.is_string() || !isVisibleAsciiHeaderValue(value.get<std::string>()))
      return malformed("invalid value for header " + jsonText(name));
    headers.push_back({name, value.get<std::string>()});
  }
  return headers;
}

bool opensObjectOrArray(const std::string& text) {
  return !text.empty() && (text.front() == '{' || text.front() == '[');
}

} // namespace

Result<BridgeMessage> parseBridgeMessage(std::string_view text) {
  RepeatedFieldWatch watch;
  Result<json> parsed = parsePageJson(text, [&watch](int depth, json::parse_event_t event, json& value) {
    return watch(depth, event, value);
  });
  if (!parsed)
    return malformed(parsed.error().message);
  if (watch.repeated())
    return malformed("duplicate field `" + *watch.repeated() + "`");
  json document = std::move(*parsed);
  std::array<const json*, 6> values{};
  // Array form: position decides the field, and extra or missing elements fail the length check.
  if (document.is_array()) {
    if (document.size() != kFields.size())
      return malformed("invalid length " + std::to_string(document.size()) +
                       ", expected an array of 6 elements");
    for (std::size_t i = 0; i < kFields.size(); ++i)
      values[i] = &document[i];
  } else if (document.is_object()) {
    // Object form: every field but options must be present, and members with other names are
    // ignored. A missing options leaves its slot null.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto member = document.find(kFields[i]);
      if (member != document.end())
        values[i] = &*member;
      else if (std::string_view(kFields[i]) != "options")
        return malformed("missing field `" + std::string(kFields[i]) + "`");
    }
  } else {
    return malformed("invalid message: expected an object or an array");
  }

  BridgeMessage message;
  if (!values[0]->is_string())
    return malformed("invalid value for `cmd`: expected a text");
  message.request.command = values[0]->get<std::string>();
  Result<std::uint32_t> callback = callbackId(*values[1], "callback");
  if (!callback)
    return callback.error();
  Result<std::uint32_t> error = callbackId(*values[2], "error");
  if (!error)
    return error.error();
  message.request.callback = *callback;
  message.request.error = *error;
  message.request.body = *values[3];
  // An absent options slot reads as JSON null, which headersOf treats as no headers.
  Result<std::vector<HttpHeader>> headers =
      headersOf(values[4] ? *values[4] : json(nullptr), message.customProtocolIpcBlocked);
  if (!headers)
    return headers.error();
  message.request.headers = std::move(*headers);
  if (!values[5]->is_string())
    return malformed("invalid value for `__SHELL_INVOKE_KEY__`: expected a text");
  message.request.key = values[5]->get<std::string>();
  return message;
}

std::string replyScript(std::uint32_t callback, std::uint32_t error, const std::string& jsonText) {
  std::uint32_t id = callback;
  std::string argument = jsonText;
  // Invalid JSON goes to the error callback, carrying the JSON reader's message as a JSON string
  // in place of the text.
  if (!json::accept(jsonText)) {
    id = error;
    try {
      json parsed = json::parse(jsonText);
      argument = palmora::jsonText(json("invalid JSON"));
    } catch (const json::exception& failure) {
      argument = palmora::jsonText(json(failure.what()));
    }
  } else if (jsonText.size() > kParseFormThreshold && opensObjectOrArray(jsonText)) {
    std::string parseForm = jsonTextScriptLiteral(jsonText);
    if (parseForm.size() < kParseFormLimit)
      argument = std::move(parseForm);
  }
  return "window['__SHELL_INTERNALS__'].runCallback(" + std::to_string(id) + ", " + argument + ")";
}

BridgeResponder messageResponder(std::shared_ptr<BridgeWebview> webview, ChannelDataQueue* channelData,
                                 bool customProtocolIpcBlocked) {
  return [webview = std::move(webview), channelData, customProtocolIpcBlocked](
             const std::string& command, BridgeOutcome outcome, std::uint32_t callback, std::uint32_t error) {
    // The channel is used only when a queue exists, the page did not block it, and the command is
    // not the channel fetch itself.
    const bool channelAllowed = command != kChannelFetchCommand && !customProtocolIpcBlocked && channelData;
    const auto reply = [&](std::uint32_t id, const std::string& text) {
      (void)webview->runScript(replyScript(id, error, text)); // a page that is gone needs no reply
    };
    // A failed outcome's message goes to the error callback as a JSON string.
    if (!outcome) {
      reply(error, jsonText(json(outcome.error().message)));
      return;
    }
    const bool raw = outcome->is_binary();
    std::string text = raw ? std::string() : jsonText(*outcome);
    // Binary outcomes and object or array results go through the channel when it is allowed.
    // Numbers, strings, booleans and null always go back as a reply script.
    if (channelAllowed && (raw || opensObjectOrArray(text))) {
      BridgeChannel channel{BridgeChannel::Kind::Callback, callback, webview};
      (void)sendChannelMessage(*channelData, channel, *outcome);
      return;
    }
    // Without the channel, the bytes are turned into JSON text by byteArrayJson before the reply.
    if (raw)
      text = byteArrayJson(outcome->get_binary());
    reply(callback, text);
  };
}

void readBridgeMessage(const BridgeContext& context, const std::string& webviewLabel, const Url& pageUrl,
                       std::string_view text) {
  std::shared_ptr<BridgeWebview> webview = context.findWebview ? context.findWebview(webviewLabel) : nullptr;
  // An unknown label, or a context without findWebview, drops the message with no reply.
  if (!webview)
    return;
  Result<BridgeMessage> message = parseBridgeMessage(text);
  if (!message) {
    (void)webview->runScript("console.error(" + jsonText(json(message.error().message)) + ")");
    return;
  }
  message->request.pageUrl = pageUrl;
  // The flag is read before the request is moved out of message.
  const bool blocked = message->customProtocolIpcBlocked;
  handleBridgeRequest(context, webview, std::move(message->request),
                      messageResponder(webview, context.channelData, blocked));
}

} // namespace palmora
