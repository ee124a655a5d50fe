#pragma once
// Test helper: a CA of its own with server certificates for 127.0.0.1 whose revocation status is
// known, an OCSP responder on 127.0.0.1 that runs the real `openssl ocsp` for every request, and
// OCSP responses made by the same tool for a server to staple. Everything is made at test time
// in a temporary folder removed with the object.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tests/test_files.h"
#include "tests/update/http_test_servers.h"

namespace palmora::testing {

// A port that takes connections (the system completes them) but never answers: a responder
// that hangs.
class SilentListener {
public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

class RevocationPki {
public:
  // The server certificates, each for 127.0.0.1, by what their Authority Information Access
  // names as OCSP responder.
  enum class Cert {
    Good,        // the responder, which says "good"
    Revoked,     // the responder, which says "revoked"
    NoResponder, // no Authority Information Access at all
    Unreachable, // a port where nothing listens
    Silent,      // a port that never answers
    TwoSilent,   // the silent port, twice
  };

  RevocationPki() : dir_(makeTempDirectory("palmora-revocation")) {
    const std::string d = dir_.string() + "/";
    runOrThrow("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d +
               "ca.key -out " + d +
               "ca.pem -days 2 -subj '/CN=Palmora Revocation Test CA' "
               "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    // Signs OCSP answers but is vouched for by nobody the client trusts.
    runOrThrow("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d +
               "stranger.key -out " + d + "stranger.pem -days 2 -subj /CN=Stranger");
    const std::string responder = "http://127.0.0.1:" + std::to_string(responder_.port()) + "/";
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/";
    const std::string silent = "http://127.0.0.1:" + std::to_string(silent_.port()) + "/";
    issue(Cert::Good, "good", 0x1001, {responder});
    issue(Cert::Revoked, "revoked", 0x1002, {responder});
    issue(Cert::NoResponder, "plain", 0x1003, {});
    issue(Cert::Unreachable, "unreachable", 0x1004, {nowhere});
    issue(Cert::Silent, "silent", 0x1005, {silent});
    issue(Cert::TwoSilent, "twosilent", 0x1006, {silent, silent});
    // What the responder knows, and the opposite for staples that contradict it.
    writeIndex("index.txt", {Cert::Revoked});
    writeIndex("flipped.txt", {Cert::Good, Cert::NoResponder});
  }

  ~RevocationPki() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  RevocationPki(const RevocationPki&) = delete;
  RevocationPki& operator=(const RevocationPki&) = delete;

  std::filesystem::path caFile() const { return dir_ / "ca.pem"; }

  // TLS on 127.0.0.1 with `cert`, stapling `staple` (DER; empty for none).
  TestServerOptions server(Cert cert, std::string staple = {}) const {
    TestServerOptions options =
        tlsOptions(dir_ / (names_.at(cert) + ".pem"), dir_ / (names_.at(cert) + ".key"));
    options.stapledOcsp = std::move(staple);
    return options;
  }

  // An OCSP answer about `cert` from `openssl ocsp`: by the responder's own records, or by the
  // flipped records ("good" for the revoked certificate, "revoked" for the good one and the one
  // without a responder), signed by the CA or by a stranger.
  std::string staple(Cert cert, bool flipped = false, bool byStranger = false) const {
    const std::string d = dir_.string() + "/";
    const std::string name = names_.at(cert);
    runOrThrow("openssl ocsp -issuer " + d + "ca.pem -cert " + d + name + ".pem -no_nonce -reqout " + d +
               name + ".req");
    const std::string signer = byStranger ? "stranger" : "ca";
    runOrThrow("openssl ocsp -index " + d + (flipped ? "flipped.txt" : "index.txt") + " -CA " + d +
               "ca.pem -rsigner " + d + signer + ".pem -rkey " + d + signer + ".key -reqin " + d + name +
               ".req -respout " + d + name + ".resp");
    return readFileText(dir_ / (name + ".resp"));
  }

  // Requests the responder has answered.
  std::size_t responderRequests() const { return responder_.requests().size(); }

private:
  void issue(Cert cert, const std::string& name, int serial, const std::vector<std::string>& responders) {
    const std::string d = dir_.string() + "/";
    names_[cert] = name;
    serials_[cert] = serial;
    std::ofstream extensions(d + name + ".ext");
    extensions << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    if (!responders.empty()) {
      extensions << "authorityInfoAccess=";
      for (std::size_t i = 0; i < responders.size(); ++i)
        extensions << (i ? "," : "") << "OCSP;URI:" << responders[i];
      extensions << "\n";
    }
    extensions.close();
    runOrThrow("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + name +
               ".key -out " + d + name + ".csr -subj /CN=" + name);
    runOrThrow("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
               "ca.key -set_serial " + std::to_string(serial) + " -days 2 -out " + d + name +
               ".pem -extfile " + d + name + ".ext");
  }

  // The records of a CA database: every certificate valid, but those in `revoked`.
  void writeIndex(const std::string& file, const std::vector<Cert>& revoked) const {
    std::ofstream index(dir_ / file);
    for (const auto& [cert, name] : names_) {
      const bool isRevoked = std::find(revoked.begin(), revoked.end(), cert) != revoked.end();
      char serial[16];
      std::snprintf(serial, sizeof serial, "%04X", serials_.at(cert));
      index << (isRevoked ? "R" : "V") << "\t301231000000Z\t"
            << (isRevoked ? "250101000000Z,keyCompromise" : "") << "\t" << serial << "\tunknown\t/CN=" << name
            << "\n";
    }
  }

  // Runs `openssl ocsp` as the responder for one request.
  TestResponse answer(const TestRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string d = dir_.string() + "/";
    std::ofstream(d + "asked.req", std::ios::binary) << request.body;
    std::filesystem::remove(d + "answer.resp");
    std::system(("openssl ocsp -index " + d + "index.txt -CA " + d + "ca.pem -rsigner " + d +
                 "ca.pem -rkey " + d + "ca.key -reqin " + d + "asked.req -respout " + d +
                 "answer.resp >/dev/null 2>&1")
                    .c_str());
    return TestResponse{
        200, "OK", {{"Content-Type", "application/ocsp-response"}}, readFileText(d + "answer.resp")};
  }

  std::filesystem::path dir_;
  std::mutex mutex_;
  std::map<Cert, std::string> names_;
  std::map<Cert, int> serials_;
  SilentListener silent_;
  TestServer responder_{[this](const TestRequest& request) { return answer(request); }};
};

} // namespace palmora::testing
