/*
 * Builds the program and parameters that start a downloaded NSIS or MSI installer, choosing UI
 * flags by mode. When relaunching is asked for, it also passes on the current process's arguments,
 * each quoted for the reader on the other side: NSIS parses them itself, while MSI receives them
 * inside one LAUNCHAPPARGS property. installerCommand picks the builder. joinInstallerParameters
 * both forms the final command line and packs the MSI property.
 */
#include "update/installer_command.h"

#include "support/lossy_utf8.h"

namespace palmora {
namespace {

// Starts at index 1, so the program path in processArguments[0] is never passed on.
void appendProcessArguments(std::vector<std::string>& out, const InstallerCommandInput& input,
                            std::string (*quote)(std::string_view)) {
  for (std::size_t i = 1; i < input.processArguments.size(); ++i)
    out.push_back(quote(input.processArguments[i]));
}

// Quiet adds /S and Passive adds /P; BasicUi adds no mode flag.
InstallerCommand nsisCommand(const InstallerCommandInput& input) {
  InstallerCommand command{input.installerPath, {}};
  auto& parameters = command.parameters;
  if (input.mode == InstallerUiMode::Quiet)
    parameters.push_back("/S");
  else if (input.mode == InstallerUiMode::Passive)
    parameters.push_back("/P");
  parameters.push_back("/UPDATE");
  if (input.relaunchAfterInstall) {
    // /R is left out in BasicUi mode.
    if (input.mode != InstallerUiMode::BasicUi)
      parameters.push_back("/R");
    parameters.push_back("/ARGS");
    // Each process argument becomes its own parameter after /ARGS.
    appendProcessArguments(parameters, input, quoteNsisArgument);
  }
  parameters.insert(parameters.end(), input.installerArgs.begin(), input.installerArgs.end());
  return command;
}

InstallerCommand msiCommand(const InstallerCommandInput& input) {
  // With SYSTEMROOT known, msiexec is addressed by its full path under System32; otherwise by bare
  // name.
  InstallerCommand command{input.systemRoot ? *input.systemRoot + "\\System32\\msiexec.exe" : "msiexec.exe",
                           {}};
  auto& parameters = command.parameters;
  parameters.push_back("/i");
  parameters.push_back("\"" + input.installerPath + "\"");
  switch (input.mode) {
  case InstallerUiMode::BasicUi:
    parameters.push_back("/qb+");
    break;
  case InstallerUiMode::Quiet:
    parameters.push_back("/quiet");
    break;
  case InstallerUiMode::Passive:
    parameters.push_back("/passive");
    break;
  }
  parameters.push_back("/promptrestart");
  parameters.insert(parameters.end(), input.installerArgs.begin(), input.installerArgs.end());
  // Placed after installerArgs, so the relaunch properties come last.
  if (input.relaunchAfterInstall) {
    parameters.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> escaped;
    appendProcessArguments(escaped, input, escapeMsiArgument);
    // The escaped arguments, joined by spaces, form one double-quoted property value.
    parameters.push_back("LAUNCHAPPARGS=\"" + joinInstallerParameters(escaped) + "\"");
  }
  return command;
}

} // namespace

std::string quoteNsisArgument(std::string_view argument) {
  const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (enclose)
    out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '"')
      out.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  if (enclose) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

// After lossy UTF-8 decoding, empty becomes four quotes and text without space or quote passes
// unchanged. Otherwise each quote becomes four quotes and the result is wrapped in doubled quotes:
// a b gives ""a b"". A -name=value argument is wrapped after the first '=' only: -x=a b gives
// -x=""a b"".
std::string escapeMsiArgument(std::string_view argument) {
  std::string text = decodeUtf8Lossy(argument);
  if (text.empty())
    return "\"\"\"\"";
  if (text.find_first_of(" \"") == std::string::npos)
    return text;
  std::string quoted;
  for (char c : text) {
    if (c == '"')
      quoted += "\"\"\"\"";
    else
      quoted += c;
  }
  const std::size_t equals = quoted.find('=');
  if (quoted.starts_with('-') && equals != std::string::npos)
    return quoted.substr(0, equals) + "=\"\"" + quoted.substr(equals + 1) + "\"\"";
  return "\"\"" + quoted + "\"\"";
}

// Any type other than Nsis gets the MSI command.
InstallerCommand installerCommand(InstallerType type, const InstallerCommandInput& input) {
  return type == InstallerType::Nsis ? nsisCommand(input) : msiCommand(input);
}

std::string joinInstallerParameters(const std::vector<std::string>& parameters) {
  std::string joined;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0)
      joined += ' ';
    joined += parameters[i];
  }
  return joined;
}

} // namespace palmora
