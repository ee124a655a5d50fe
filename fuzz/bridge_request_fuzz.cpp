// Bridge calls over the "ipc" protocol, read and handled by the shell's pipeline. Input: the
// method, a line feed, the URI, a line feed, header lines "Name: value", an empty line, the body.

#include <memory>
#include <string>

#include "fuzz/bridge_context.h"
#include "fuzz/fuzz_input.h"
#include "shell/bridge_protocol.h"

using namespace palmora;

namespace {

LocalRequest requestOf(std::string_view input) {
  LocalRequest request;
  const auto head = fuzz::splitInput(input, '\n', 3);
  request.method = std::string(head[0]);
  request.uri = std::string(head[1]);
  std::string_view rest = head[2];
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty())
      break;
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
      request.headers.push_back({std::string(line), ""});
    else
      request.headers.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 2))});
  }
  request.body.assign(rest.begin(), rest.end());
  return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::BridgeFixture& fixture = fuzz::bridgeFixture();
  auto answers = std::make_shared<std::atomic<int>>(0);
  readProtocolRequest(
      fixture.context, "main", requestOf(fuzz::asText(data, size)), [answers](LocalResponse response) {
        fuzz::expect(++*answers == 1, "a request is answered at most once");
        // Every answer on the protocol lets the page read it.
        fuzz::expect(response.header("Access-Control-Allow-Origin") == "*", "every answer allows any origin");
        fuzz::expect(response.header("Access-Control-Expose-Headers") == "Shell-Response",
                     "every answer exposes the reply kind");
      });
  return 0;
}
