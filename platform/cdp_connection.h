#pragma once
// A connection to a browser over its debugging pipe: NUL-terminated JSON messages, commands
// answered by id, events by method and session.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace palmora {

// Deepest nesting of arrays and objects read from the browser, the message itself counting as
// one level. Deeper messages are refused: copying or writing out such a value would exhaust the
// stack.
inline constexpr int kCdpMessageDepthLimit = 512;

// The member `name` of a message object, read in place; an empty object when it is absent.
// Throws, as nlohmann's value() does, when `object` is not an object.
const nlohmann::json& cdpMember(const nlohmann::json& object, const char* name);

class CdpConnection {
public:
  using Json = nlohmann::json;
  using ResponseHandler = std::function<void(Result<Json>)>;
  using EventHandler =
      std::function<void(const std::string& method, const Json& params, const std::string& sessionId)>;

  // Takes ownership of both descriptors: commands are written to `writeDescriptor`, messages
  // read from `readDescriptor` (made non-blocking).
  CdpConnection(int writeDescriptor, int readDescriptor);
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  int readDescriptor() const { return readDescriptor_; }
  bool closed() const { return closed_; }
  void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }

  // Sends a command; `onResponse`, when given, receives its result or its error text later.
  void send(const std::string& method, Json params, const std::string& sessionId = {},
            ResponseHandler onResponse = {});

  // Sends a command and waits at most `timeout` for its answer, handling events meanwhile.
  Result<Json> call(const std::string& method, Json params, const std::string& sessionId,
                    std::chrono::milliseconds timeout);

  // Waits at most `timeout` until `done` holds, handling messages meanwhile; false on timeout
  // or when the browser's end of the pipe is closed.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Handles every message that can be read now; false once the pipe has been closed.
  bool readAvailable();

private:
  void handleMessage(const std::string& text);
  void handleReadableMessage(const std::string& text);
  void dispatchQueued();
  void close();

  int writeDescriptor_;
  int readDescriptor_;
  bool closed_ = false;
  long nextId_ = 1;
  std::string buffer_;
  std::deque<std::string> queued_;
  std::map<long, ResponseHandler> pending_;
  EventHandler onEvent_;
};

} // namespace palmora
