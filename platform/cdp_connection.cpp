#include "platform/cdp_connection.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/blocking_wait_services.h"

namespace palmora {

using Json = CdpConnection::Json;

namespace {

// A browser that has ended leaves a pipe nobody reads: writing to it must fail with EPIPE
// instead of raising SIGPIPE, which would end this process. The signal is blocked for this
// thread during the write and a SIGPIPE the write raised is taken back.
ssize_t writeWithoutSigpipe(int descriptor, const char* data, std::size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t written = ::write(descriptor, data, size);
  const int failure = errno;
  if (written < 0 && failure == EPIPE && !alreadyPending) {
    timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = failure;
  return written;
}

// Reads a message, leaving out what lies deeper than the limit; `tooDeep` tells whether anything
// was left out. The parser keeps its own stack, so any depth is safe to read this way.
Json parseBounded(const std::string& text, bool& tooDeep) {
  tooDeep = false;
  Json::parser_callback_t keepShallow = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kCdpMessageDepthLimit) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  return Json::parse(text, keepShallow, false);
}

} // namespace

const Json& cdpMember(const Json& object, const char* name) {
  static const Json empty = Json::object();
  const auto& members = object.get_ref<const Json::object_t&>();
  auto found = members.find(name);
  return found == members.end() ? empty : found->second;
}

CdpConnection::CdpConnection(int writeDescriptor, int readDescriptor)
    : writeDescriptor_(writeDescriptor), readDescriptor_(readDescriptor) {
  ::fcntl(readDescriptor_, F_SETFL, ::fcntl(readDescriptor_, F_GETFL) | O_NONBLOCK);
  ::fcntl(writeDescriptor_, F_SETFD, FD_CLOEXEC);
  ::fcntl(readDescriptor_, F_SETFD, FD_CLOEXEC);
}

CdpConnection::~CdpConnection() {
  if (writeDescriptor_ >= 0)
    ::close(writeDescriptor_);
  if (readDescriptor_ >= 0)
    ::close(readDescriptor_);
}

void CdpConnection::close() {
  if (closed_)
    return;
  closed_ = true;
  // Nobody will answer what is still pending.
  std::map<long, ResponseHandler> pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, handler] : pending) {
    if (handler)
      handler(makeError("the browser closed its debugging pipe"));
  }
}

void CdpConnection::send(const std::string& method, Json params, const std::string& sessionId,
                         ResponseHandler onResponse) {
  if (closed_) {
    if (onResponse)
      onResponse(makeError("the browser closed its debugging pipe"));
    return;
  }
  long id = nextId_++;
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty())
    message["sessionId"] = sessionId;
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\0');
  if (onResponse)
    pending_[id] = std::move(onResponse);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = writeWithoutSigpipe(writeDescriptor_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      close();
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

Result<CdpConnection::Json> CdpConnection::call(const std::string& method, Json params,
                                                const std::string& sessionId,
                                                std::chrono::milliseconds timeout) {
  std::optional<Result<Json>> answer;
  send(method, std::move(params), sessionId, [&answer](Result<Json> result) { answer = std::move(result); });
  if (!waitUntil([&answer] { return answer.has_value(); }, timeout) && !answer)
    return makeError(method + " got no answer in time");
  return std::move(*answer);
}

bool CdpConnection::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  dispatchQueued();
  while (!done()) {
    if (closed_)
      return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // The wait may be long: a signal asking the client to end, and the window system's events,
    // are not left waiting meanwhile.
    pollfd descriptor{readDescriptor_, POLLIN, 0};
    int ready = pollServingDuringWait(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready > 0)
      readAvailable();
  }
  return true;
}

bool CdpConnection::readAvailable() {
  char chunk[65536];
  while (!closed_) {
    ssize_t n = ::read(readDescriptor_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    if (n <= 0) {
      dispatchQueued();
      close();
      break;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer_.find('\0', start)) != std::string::npos; start = end + 1)
      queued_.push_back(buffer_.substr(start, end - start));
    buffer_.erase(0, start);
  }
  dispatchQueued();
  return !closed_;
}

void CdpConnection::dispatchQueued() {
  // Handlers may wait for answers themselves, which dispatches later messages first.
  while (!queued_.empty()) {
    std::string text = std::move(queued_.front());
    queued_.pop_front();
    handleMessage(text);
  }
}

void CdpConnection::handleMessage(const std::string& text) {
  // A message whose members are not of the kinds expected is dropped, never fatal.
  try {
    handleReadableMessage(text);
  } catch (const Json::exception&) {
  }
}

void CdpConnection::handleReadableMessage(const std::string& text) {
  bool tooDeep = false;
  Json message = parseBounded(text, tooDeep);
  if (tooDeep) {
    // The browser is trusted, but one broken message must not end the client: it is dropped.
    std::fprintf(stderr, "The browser engine sent a message nested deeper than %d levels; it was ignored.\n",
                 kCdpMessageDepthLimit);
    std::fflush(stderr);
  }
  if (!message.is_object())
    return;
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    auto pending = pending_.find(id->get<long>());
    if (pending == pending_.end())
      return;
    ResponseHandler handler = std::move(pending->second);
    pending_.erase(pending);
    if (tooDeep) {
      // The command it answers fails instead of waiting for ever.
      handler(makeError("the browser engine's answer was nested deeper than " +
                        std::to_string(kCdpMessageDepthLimit) + " levels"));
    } else if (auto error = message.find("error"); error != message.end()) {
      std::string text = "unknown error";
      if (auto found = error->find("message"); found != error->end() && found->is_string())
        text = found->get<std::string>();
      handler(makeError(text));
    } else if (auto result = message.find("result"); result != message.end()) {
      handler(std::move(*result));
    } else {
      handler(Json::object());
    }
    return;
  }
  auto method = message.find("method");
  if (tooDeep || method == message.end() || !method->is_string() || !onEvent_)
    return;
  auto session = message.find("sessionId");
  std::string sessionId = session != message.end() && session->is_string() ? session->get<std::string>() : "";
  onEvent_(method->get<std::string>(), cdpMember(message, "params"), sessionId);
}

} // namespace palmora
