#pragma once
// Real peers for HTTP tests, all on 127.0.0.1 only: a small HTTP/1.1 server (plain or TLS
// through OpenSSL) that records what it receives, a test CA with server certificates made at
// test time with the openssl tool, and Debian's tinyproxy started on a free port.
// Header-only so that every test program can include it. Every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ascii.h"
#include "tests/test_files.h"

extern char** environ;

namespace palmora::testing {

namespace fs = std::filesystem;

inline fs::path makeTempDirectory(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline void runOrThrow(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

// A CA and server certificates, made once per test program in a temporary folder that is
// removed at exit. Nothing of it is committed.
class TestCertificates {
public:
  static const TestCertificates& get() {
    static TestCertificates certificates;
    return certificates;
  }

  fs::path caFile() const { return dir_ / "ca.pem"; }
  // Issued by the CA for 127.0.0.1 and localhost.
  fs::path serverCert() const { return dir_ / "server.pem"; }
  fs::path serverKey() const { return dir_ / "server.key"; }
  // Issued by the CA, but for another host name only.
  fs::path otherHostCert() const { return dir_ / "other.pem"; }
  fs::path otherHostKey() const { return dir_ / "other.key"; }
  // Self-signed for 127.0.0.1.
  fs::path selfSignedCert() const { return dir_ / "self.pem"; }
  fs::path selfSignedKey() const { return dir_ / "self.key"; }

  ~TestCertificates() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

private:
  TestCertificates() : dir_(makeTempDirectory("palmora-test-ca")) {
    const std::string d = dir_.string() + "/";
    const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    runOrThrow("openssl req -x509 " + newKey + " -keyout " + d + "ca.key -out " + d +
               "ca.pem -days 2 -subj '/CN=Palmora Test CA' -addext basicConstraints=critical,CA:TRUE "
               "-addext keyUsage=critical,keyCertSign,cRLSign");
    issue("server", "subjectAltName=IP:127.0.0.1,DNS:localhost");
    issue("other", "subjectAltName=DNS:other.example");
    runOrThrow("openssl req -x509 " + newKey + " -keyout " + d + "self.key -out " + d +
               "self.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
  }

  void issue(const std::string& name, const std::string& altNames) {
    const std::string d = dir_.string() + "/";
    std::ofstream(d + name + ".ext") << altNames
                                     << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    runOrThrow("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + name +
               ".key -out " + d + name + ".csr -subj /CN=" + name);
    runOrThrow("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
               "ca.key -CAcreateserial -days 2 -out " + d + name + ".pem -extfile " + d + name + ".ext");
  }

  fs::path dir_;
};

struct TestRequest {
  std::string method;
  std::string target;  // as in the request line
  std::string version; // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> alpnOffered; // protocols the client offered in its TLS handshake
  std::string serverName;               // the name the client sent in its TLS handshake

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (equalsIgnoringAsciiCase(key, name))
        return value;
    }
    return std::nullopt;
  }
};

struct TestResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false; // send the body with chunked transfer coding
  bool close = false;   // close the connection once the response is written
  std::vector<std::pair<std::string, std::string>> trailers{}; // after a chunked body
  // Sent after the head in place of `body`, piece by piece (as chunks when `chunked`), until it
  // gives nothing more or the peer stops taking it; then the connection closes. The head carries
  // the given headers only. Give it a bound: it is the test's own loop.
  std::function<std::optional<std::string>()> stream{};
  // When set, sent as the whole first line in place of "HTTP/1.1", the status and the reason.
  std::optional<std::string> statusLine{};
};

struct TestServerOptions {
  std::optional<fs::path> cert; // TLS when set
  std::optional<fs::path> key;
  int minTls = TLS1_2_VERSION;
  int maxTls = TLS1_3_VERSION;
  bool http2Only = false;   // the TLS handshake accepts only the "h2" application protocol
  std::string tls12Ciphers; // OpenSSL cipher list for TLS 1.2; empty for the default
  std::string tls13Ciphers; // TLS 1.3 cipher suites; empty for the default
  std::string groups;       // key-exchange groups; empty for the default
  int port = 0;             // 0: a free port the system picks
  std::string stapledOcsp;  // DER OCSP response sent to clients that ask for one; empty: none
};

inline TestServerOptions tlsOptions(const fs::path& cert, const fs::path& key) {
  TestServerOptions options;
  options.cert = cert;
  options.key = key;
  return options;
}

// A body that goes on as far as a client will read it, up to `bound` bytes in 64 KiB pieces
// of `fill`, so the server stops by itself even if the client never does.
inline std::function<std::optional<std::string>()> endlessBody(std::uint64_t bound, char fill = ' ') {
  return [bound, fill, sent = std::uint64_t{0}]() mutable -> std::optional<std::string> {
    constexpr std::uint64_t kPiece = 64 * 1024;
    if (sent >= bound)
      return std::nullopt;
    const std::uint64_t size = std::min(kPiece, bound - sent);
    sent += size;
    return std::string(size, fill);
  };
}

// TLS with the server certificate that the test CA issued for 127.0.0.1.
inline TestServerOptions trustedTls() {
  const auto& certificates = TestCertificates::get();
  return tlsOptions(certificates.serverCert(), certificates.serverKey());
}

// An HTTP/1.1 server on 127.0.0.1 with an ephemeral port, one thread per connection.
class TestServer {
public:
  using Handler = std::function<TestResponse(const TestRequest&)>;

  explicit TestServer(Handler handler, TestServerOptions options = {})
      : handler_(std::move(handler)), options_(std::move(options)) {
    signal(SIGPIPE, SIG_IGN);
    if (options_.cert)
      setUpTls();
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~TestServer() {
    stopping_ = true;
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_)
        shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
      worker.join();
    close(listener_);
    if (tls_)
      SSL_CTX_free(tls_);
  }

  int port() const { return port_; }
  std::string origin() const {
    return std::string(options_.cert ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string url(const std::string& path) const { return origin() + path; }

  std::vector<TestRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // How many streamed bodies the peer stopped taking before they ran out.
  int streamsCut() const { return streamsCut_; }
  // How many handshakes asked for the certificate's status (OCSP stapling).
  int statusRequests() const { return statusRequests_; }

private:
  struct Connection {
    int fd;
    SSL* ssl = nullptr;
    long read(char* buffer, int size) {
      return ssl ? SSL_read(ssl, buffer, size) : ::recv(fd, buffer, size, 0);
    }
    bool write(const std::string& data) {
      std::size_t done = 0;
      while (done < data.size()) {
        const long n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                           : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
          return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    }
  };

  static int selectProtocol(SSL* ssl, const unsigned char** out, unsigned char* outLength,
                            const unsigned char* in, unsigned inLength, void* arg) {
    auto* self = static_cast<TestServer*>(arg);
    std::vector<std::string> offered;
    for (unsigned i = 0; i < inLength;) {
      const unsigned length = in[i];
      offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), length);
      i += 1 + length;
    }
    auto* record = static_cast<std::vector<std::string>*>(SSL_get_app_data(ssl));
    if (record)
      *record = offered;
    const std::string wanted = self->options_.http2Only ? "h2" : "http/1.1";
    for (unsigned i = 0; i < inLength;) {
      const unsigned length = in[i];
      if (std::string(reinterpret_cast<const char*>(in + i + 1), length) == wanted) {
        *out = in + i + 1;
        *outLength = static_cast<unsigned char>(length);
        return SSL_TLSEXT_ERR_OK;
      }
      i += 1 + length;
    }
    return self->options_.http2Only ? SSL_TLSEXT_ERR_ALERT_FATAL : SSL_TLSEXT_ERR_NOACK;
  }

  void setUpTls() {
    tls_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(tls_, options_.minTls);
    SSL_CTX_set_max_proto_version(tls_, options_.maxTls);
    if (options_.maxTls < TLS1_2_VERSION)
      SSL_CTX_set_cipher_list(tls_, "DEFAULT:@SECLEVEL=0");
    if (!options_.tls12Ciphers.empty())
      SSL_CTX_set_cipher_list(tls_, options_.tls12Ciphers.c_str());
    if (!options_.tls13Ciphers.empty())
      SSL_CTX_set_ciphersuites(tls_, options_.tls13Ciphers.c_str());
    if (!options_.groups.empty())
      SSL_CTX_set1_groups_list(tls_, options_.groups.c_str());
    if (SSL_CTX_use_certificate_chain_file(tls_, options_.cert->c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, options_.key->c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the test certificate");
    SSL_CTX_set_alpn_select_cb(tls_, &TestServer::selectProtocol, this);
    SSL_CTX_set_tlsext_status_cb(tls_, &TestServer::stapleStatus);
    SSL_CTX_set_tlsext_status_arg(tls_, this);
  }

  static int stapleStatus(SSL* ssl, void* arg) {
    auto* self = static_cast<TestServer*>(arg);
    ++self->statusRequests_;
    const std::string& staple = self->options_.stapledOcsp;
    if (staple.empty())
      return SSL_TLSEXT_ERR_NOACK;
    auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(staple.size()));
    std::copy(staple.begin(), staple.end(), copy);
    SSL_set_tlsext_status_ocsp_resp(ssl, copy, static_cast<long>(staple.size()));
    return SSL_TLSEXT_ERR_OK;
  }

  void acceptLoop() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0)
        continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0)
        continue;
      timeval limit{20, 0}; // no test waits longer on a silent peer
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    Connection connection{fd};
    std::vector<std::string> alpn;
    std::string serverName;
    if (tls_) {
      connection.ssl = SSL_new(tls_);
      SSL_set_app_data(connection.ssl, &alpn);
      SSL_set_fd(connection.ssl, fd);
      if (SSL_accept(connection.ssl) != 1) {
        finish(connection);
        return;
      }
      if (const char* name = SSL_get_servername(connection.ssl, TLSEXT_NAMETYPE_host_name))
        serverName = name;
    }
    std::string pending;
    while (auto request = readRequest(connection, pending)) {
      request->alpnOffered = alpn;
      request->serverName = serverName;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      const TestResponse response = handler_(*request);
      if (response.stream) {
        sendStream(connection, response);
        break;
      }
      if (!connection.write(serialise(response, request->method == "HEAD")) || response.close)
        break;
      auto connectionHeader = request->header("Connection");
      if (connectionHeader && *connectionHeader == "close")
        break;
    }
    finish(connection);
  }

  void sendStream(Connection& connection, const TestResponse& response) {
    std::string head = firstLine(response);
    for (const auto& [name, value] : response.headers)
      head.append(name).append(": ").append(value).append("\r\n");
    head += response.chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "\r\n";
    bool open = connection.write(head);
    while (open && !stopping_) {
      std::optional<std::string> piece = response.stream();
      if (!piece || piece->empty())
        break;
      if (response.chunked) {
        std::ostringstream size;
        size << std::hex << piece->size();
        *piece = size.str() + "\r\n" + *piece + "\r\n";
      }
      open = connection.write(*piece);
    }
    if (open && response.chunked)
      connection.write("0\r\n\r\n");
    if (!open)
      ++streamsCut_;
  }

  void finish(Connection& connection) {
    if (connection.ssl) {
      SSL_shutdown(connection.ssl);
      SSL_free(connection.ssl);
    }
    std::lock_guard lock(mutex_);
    std::erase(open_, connection.fd);
    close(connection.fd);
  }

  static std::optional<TestRequest> readRequest(Connection& connection, std::string& pending) {
    char buffer[16384];
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > (1u << 20))
        return std::nullopt;
      const long n = connection.read(buffer, sizeof buffer);
      if (n <= 0)
        return std::nullopt;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    TestRequest request;
    std::istringstream head(pending.substr(0, end));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target >> request.version;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos)
        continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    pending.erase(0, end + 4);
    const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    while (pending.size() < length) {
      const long n = connection.read(buffer, sizeof buffer);
      if (n <= 0)
        return std::nullopt;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    return request;
  }

  static std::string firstLine(const TestResponse& response) {
    if (response.statusLine)
      return *response.statusLine + "\r\n";
    return "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  }

  static std::string serialise(const TestResponse& response, bool head) {
    std::string out = firstLine(response);
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
      out.append(name).append(": ").append(value).append("\r\n");
      if (name == "Content-Length")
        hasLength = true;
    }
    if (response.chunked) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      for (std::size_t at = 0; at < response.body.size(); at += 7) {
        const std::string piece = response.body.substr(at, 7);
        std::ostringstream size;
        size << std::hex << piece.size();
        out += size.str() + "\r\n" + piece + "\r\n";
      }
      out += "0\r\n";
      for (const auto& [name, value] : response.trailers)
        out.append(name).append(": ").append(value).append("\r\n");
      return out + "\r\n";
    }
    if (!hasLength)
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "\r\n";
    if (!head)
      out += response.body;
    return out;
  }

  Handler handler_;
  TestServerOptions options_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> streamsCut_{0};
  std::atomic<int> statusRequests_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<TestRequest> requests_;
};

// A port on 127.0.0.1 that was free a moment ago (and refuses connections until taken).
inline int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool acceptsConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Debian's tinyproxy as a forward proxy on 127.0.0.1, with its own generated configuration
// and log, stopped when the object goes.
class TinyProxy {
public:
  // `extraConfig`: more configuration lines, e.g. "ConnectPort 443" to refuse other tunnels.
  explicit TinyProxy(const std::string& extraConfig = {})
      : dir_(makeTempDirectory("palmora-tinyproxy")), port_(freeLoopbackPort()) {
    const auto config = dir_ / "tinyproxy.conf";
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
                          << "Allow 127.0.0.1\nLogLevel Info\nLogFile \"" << log().string() << "\"\n"
                          << extraConfig;
    const std::string program = "tinyproxy";
    const std::string configPath = config.string();
    std::vector<char*> arguments = {const_cast<char*>(program.c_str()), const_cast<char*>("-d"),
                                    const_cast<char*>("-c"), const_cast<char*>(configPath.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (dir_ / "output.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int failed = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
      throw std::runtime_error("cannot start tinyproxy");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!acceptsConnections(port_)) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("tinyproxy did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  ~TinyProxy() {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  fs::path log() const { return dir_ / "tinyproxy.log"; }
  std::string logText() const { return readFileText(log()); }

private:
  fs::path dir_;
  int port_;
  pid_t pid_ = 0;
};

// Sets (or unsets, with nullopt) environment variables for one scope and restores them after.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Every proxy variable this client reads, unset.
inline ScopedEnvironment withoutProxyVariables() {
  return ScopedEnvironment{
      {"ALL_PROXY", std::nullopt},  {"all_proxy", std::nullopt},   {"HTTP_PROXY", std::nullopt},
      {"http_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
      {"NO_PROXY", std::nullopt},   {"no_proxy", std::nullopt},    {"REQUEST_METHOD", std::nullopt}};
}

} // namespace palmora::testing
