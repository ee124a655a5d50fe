// Messages from the browser over its debugging pipe, as the connection reads and dispatches
// them. The input is what the browser writes: NUL-terminated JSON texts, the last one
// terminated here. Three commands wait for answers (ids 1 to 3).

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/cdp_connection.h"
#include "shell/bridge_request.h"

using namespace palmora;
using Json = nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPipeRoom = 1 << 20;
  if (size + 1 > kPipeRoom)
    return 0;
  int commands[2];
  int messages[2];
  if (::pipe(commands) != 0)
    return 0;
  if (::pipe(messages) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return 0;
  }
  if (size + 1 > 65536) // the usual room of a pipe: the whole input is written before it is read
    ::fcntl(messages[1], F_SETPIPE_SZ, static_cast<int>(kPipeRoom));
  {
    CdpConnection connection(commands[1], messages[0]);
    int answered[4] = {0, 0, 0, 0};
    for (int id = 1; id <= 3; ++id) {
      connection.send("Test.call", Json::object(), "", [&answered, id](Result<Json> result) {
        fuzz::expect(++answered[id] == 1, "a command is answered at most once");
        // What reaches a handler is shallow enough to write out.
        if (result)
          (void)jsonText(*result);
      });
    }
    connection.setEventHandler([](const std::string& method, const Json& params, const std::string& session) {
      (void)jsonText(params);
      // Members read the way the engine reads them; a wrong shape throws and drops the message.
      const Json& request = cdpMember(params, "request");
      (void)request.value("url", std::string());
      (void)cdpMember(cdpMember(params, "context"), "auxData").value("frameId", std::string());
      (void)method.size();
      (void)session.size();
    });
    std::string text(fuzz::asText(data, size));
    text.push_back('\0');
    if (::write(messages[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()))
      connection.readAvailable();
  }
  ::close(commands[0]);
  ::close(messages[1]);
  return 0;
}
