#pragma once
// The message channel from the page's documents to the client: the binding they post through,
// the scripts that give it its names, and which document each message came from.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/document_contexts.h"
#include "platform/web_view.h"

namespace palmora {

// The binding the message channel posts through; the shim below hides it from the page.
inline constexpr const char* kMessageBinding = "__palmoraWebMessage";

inline constexpr const char* kMessageChannelShim = R"((() => {
  const post = globalThis.__palmoraWebMessage;
  if (typeof post !== 'function') return;
  delete globalThis.__palmoraWebMessage;
  const webview = Object.freeze({
    postMessage(message) { if (typeof message === 'string') post(message); },
  });
  if (typeof window.chrome !== 'object' || window.chrome === null) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
})();)";

// The page's own name for the message channel, the first script of every document.
inline constexpr const char* kIpcScript =
    "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => "
    "window.chrome.webview.postMessage(s) }) });";

class MessageChannel {
public:
  using Json = nlohmann::json;

  // `receiver` outlives the channel; it may be empty, and then no message is taken.
  explicit MessageChannel(const WebMessageHandler& receiver) : receiver_(receiver) {}

  // Follows the documents and script contexts of every session from the browser's events;
  // other events pass by.
  void onEvent(const std::string& method, const Json& params, const std::string& sessionId);
  void sessionEnded(const std::string& sessionId);
  // A binding was called; a message on the channel reaches the receiver with its sender. A
  // message from a document whose URL is not known yet waits for it, in order; it is dropped
  // when the document goes first, or when too much waits.
  void onBindingCalled(const Json& params, const std::string& sessionId);

  // What may wait for its sender's URL: per document, and on the whole channel.
  static constexpr std::size_t kWaitingMessagesPerContext = 64;
  static constexpr std::size_t kWaitingBytesPerContext = 1024 * 1024;
  static constexpr std::size_t kWaitingBytes = 16 * 1024 * 1024;

private:
  using ContextKey = std::pair<std::string, int>; // (session, context)
  struct Waiting {
    std::vector<std::string> messages;
    std::size_t bytes = 0;
    bool overflowed = false; // later ones are dropped too, so none arrives past a lost one
  };

  void hold(const ContextKey& key, std::string message);
  void releaseLearnt(const std::string& sessionId, const std::vector<int>& contexts);
  void dropWaiting(const std::string& sessionId, std::optional<int> context);

  const WebMessageHandler& receiver_;
  DocumentContexts contexts_; // who posts on the message channel
  std::map<ContextKey, Waiting> waiting_;
  std::size_t waitingBytes_ = 0;
};

} // namespace palmora
