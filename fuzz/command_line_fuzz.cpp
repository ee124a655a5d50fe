// Windows command-line text: split into arguments and joined back, both ways. Input: a command
// line; read again as an argument list, the arguments separated by NUL bytes.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/windows_command_line.h"

using namespace palmora;

namespace {

// The program name knows no escapes: its quotes are left out when it is joined.
std::vector<std::string> withoutQuotesInProgram(std::vector<std::string> arguments) {
  std::erase(arguments.front(), '"');
  return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  if (text.find('\0') == std::string_view::npos) {
    // A line as Windows hands it over: its split list joins into a line that splits the same.
    const std::vector<std::string> split = splitWindowsCommandLine(text, "C:\\palmora.exe");
    fuzz::expect(!split.empty(), "a split line holds the program");
    fuzz::expect(splitWindowsCommandLine(joinWindowsCommandLine(split), "unused") ==
                     withoutQuotesInProgram(split),
                 "a split line joins into one that splits the same");
  }
  std::vector<std::string> list;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\0');
    list.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  fuzz::expect(splitWindowsCommandLine(joinWindowsCommandLine(list), "unused") ==
                   withoutQuotesInProgram(list),
               "a joined list splits back unchanged");
  return 0;
}
