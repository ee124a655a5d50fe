/*
 * Connects to a browser's debugging port over loopback TCP, upgrades the connection with an HTTP
 * handshake, then exchanges JSON commands and answers as WebSocket text frames. open waits for the
 * browser's port file to name a port, and hands out a socket only when the handshake is answered
 * with 101. call numbers each command from nextId_, writes it with sendText, and reads frames with
 * receiveText until the answer with that id comes. Anything else carrying a method is kept in
 * events on the way. Every read goes through readExactly against one deadline, so a silent browser
 * gives an empty result instead of a hang.
 */
#pragma once
// A second DevTools client for tests: it drives the browser as an outside tool would, over the
// debugging port that `--remote-debugging-port=0` opens beside the engine's own pipe. Just enough
// WebSocket (RFC 6455) for that: masked text frames out, text frames in. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace palmora::testing {

class DevToolsSocket {
public:
  using Json = nlohmann::json;

  // Connects to the browser whose data folder is `dataFolder`, once it has announced its port.
  static std::optional<DevToolsSocket> open(const std::filesystem::path& dataFolder,
                                            std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int port = 0;
    std::string path;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream announced(dataFolder / "DevToolsActivePort");
      // The file's first token is the port and its second the WebSocket path; a file still being
      // written fails the read or gives 0, and the loop tries again after 50 ms.
      if (announced >> port >> path && port > 0)
        break;
      // A port read by a failed attempt must not count as found once the deadline passes.
      port = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port == 0)
      return std::nullopt;
    DevToolsSocket socket;
    if (!socket.connect(port, path))
      return std::nullopt;
    return socket;
  }

  // The moved-from object is left with -1, so only the new owner's destructor closes the socket.
  DevToolsSocket(DevToolsSocket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {
    events = std::move(other.events);
    nextId_ = other.nextId_;
  }
  DevToolsSocket& operator=(DevToolsSocket&&) = delete;
  ~DevToolsSocket() {
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }

  // Sends a command and waits for its answer ("result", or "error"), keeping the events that
  // come meanwhile; an empty object when nothing came in time.
  Json call(const std::string& method, Json params = Json::object(), const std::string& sessionId = "",
            std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Ids start at 1, so the -1 default used when matching replies never equals a real id.
    long id = nextId_++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty())
      message["sessionId"] = sessionId;
    if (!sendText(message.dump()))
      return Json::object();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::optional<std::string> text = receiveText(deadline)) {
      // Parsing without exceptions turns malformed text into a discarded value, which fails
      // is_object and is dropped.
      Json received = Json::parse(*text, nullptr, false);
      if (received.is_object() && received.value("id", -1L) == id)
        return received;
      // An object with neither the awaited id nor a method, such as a late answer to an earlier
      // call, is dropped.
      if (received.is_object() && received.contains("method"))
        events.push_back(std::move(received));
    }
    return Json::object();
  }

  // Every event received so far, in order.
  std::vector<Json> events;

private:
  DevToolsSocket() = default;

  bool connect(int port, const std::string& path) {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (descriptor_ < 0 || ::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return false;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!writeAll(request))
      return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string head;
    // Reading one byte at a time stops right at the blank line, so no frame bytes after the
    // headers are taken into head.
    while (head.find("\r\n\r\n") == std::string::npos) {
      std::optional<std::string> bytes = readExactly(1, deadline);
      if (!bytes)
        return false;
      head += *bytes;
    }
    return head.starts_with("HTTP/1.1 101");
  }

  bool writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = ::send(descriptor_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      written += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::optional<std::string> readExactly(std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::string bytes;
    while (bytes.size() < size) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{descriptor_, POLLIN, 0};
      // The time left is worked out again on each pass, so several partial reads share one
      // deadline.
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char chunk[65536];
      // It asks for no more than is still missing, so bytes of the next frame stay in the socket.
      ssize_t n = ::recv(descriptor_, chunk, std::min(sizeof chunk, size - bytes.size()), 0);
      if (n <= 0)
        return std::nullopt;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  bool sendText(const std::string& text) {
    std::string frame(1, static_cast<char>(0x81)); // final text frame
    const std::uint64_t size = text.size();
    // Lengths below 126 fit in the second byte; 300 becomes 126 then 0x01 0x2C; from 65536 on, 127
    // then eight big-endian bytes. The 0x80 bit marks the frame as masked.
    if (size < 126) {
      frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(size >> 8);
      frame += static_cast<char>(size & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    frame += std::string(4, '\0'); // a zero mask leaves the payload as it is
    frame += text;
    return writeAll(frame);
  }

  std::optional<std::string> receiveText(std::chrono::steady_clock::time_point deadline) {
    std::string message;
    for (;;) {
      std::optional<std::string> head = readExactly(2, deadline);
      if (!head)
        return std::nullopt;
      // The opcode bits are not read: each frame's payload is appended until a frame has the final
      // bit set.
      const bool final = (static_cast<unsigned char>((*head)[0]) & 0x80) != 0;
      // Only the low seven bits are taken as the length, so incoming frames are read as unmasked.
      std::uint64_t size = static_cast<unsigned char>((*head)[1]) & 0x7F;
      if (size >= 126) {
        std::optional<std::string> extended = readExactly(size == 126 ? 2 : 8, deadline);
        if (!extended)
          return std::nullopt;
        size = 0;
        // The extended length is big-endian: bytes 0x01 0x00 give 256.
        for (char byte : *extended)
          size = (size << 8) | static_cast<unsigned char>(byte);
      }
      std::optional<std::string> payload = readExactly(size, deadline);
      if (!payload)
        return std::nullopt;
      message += *payload;
      if (final)
        return message;
    }
  }

  int descriptor_ = -1;
  long nextId_ = 1;
};

} // namespace palmora::testing
