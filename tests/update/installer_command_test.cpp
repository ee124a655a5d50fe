/*
 * Checks how update installer command lines are built: one argument-quoting rule for NSIS
 * installers, one escaping rule for MSI properties, and installerCommand, which turns an
 * InstallerCommandInput into a program plus parameter list for each installer type. For NSIS the
 * installer itself is the program. For MSI the program is msiexec.exe, the package path follows
 * /i, and the relaunch arguments are folded into a single LAUNCHAPPARGS property. In both, the
 * first process argument is left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/installer_command.h"

namespace palmora {
namespace {

using Mode = InstallerUiMode;

// An argument stays bare unless it is empty or holds a space, tab or slash; then it is wrapped in
// double quotes. A quote gets a backslash, and backslashes right before a quote are doubled. For
// example, a\\"b becomes a, five backslashes, then the quote and b. Trailing backslashes are
// doubled only when the argument is wrapped, so "plain\" is kept as it is.
TEST(InstallerArgumentQuoting, NsisRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--flag", "--flag"},
      {"", "\"\""},
      {"C:\\My Files\\ledger.plm", "\"C:\\My Files\\ledger.plm\""},
      {"/path", "\"/path\""},
      {"tab\there", "\"tab\there\""},
      {"say\"hi", "say\\\"hi"},
      {"a\\\\\"b", "a\\\\\\\\\\\"b"},
      {"ends with\\", "\"ends with\\\\\""},
      {"two \\\\", "\"two \\\\\\\\\""},
      {"plain\\", "plain\\"},
  };
  for (const auto& [argument, quoted] : cases)
    EXPECT_EQ(quoteNsisArgument(argument), quoted) << argument;
}

// An empty argument or one with a space or quote is wrapped in doubled quotes, and each embedded
// quote becomes four. For an argument starting with '-', only the part after the first '=' is
// wrapped, so "-key=a=b c" keeps "-key=" bare. A byte that is not valid UTF-8 is replaced by the
// three-byte sequence shown.
TEST(InstallerArgumentQuoting, MsiRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\"\"\""},
      {"--flag", "--flag"},
      {"a b", "\"\"a b\"\""},
      {"say\"hi", "\"\"say\"\"\"\"hi\"\""},
      {"-key=some value", "-key=\"\"some value\"\""},
      {"-key=a=b c", "-key=\"\"a=b c\"\""},
      {"key=some value", "\"\"key=some value\"\""},
      {"bad\xff byte", "\"\"bad\xEF\xBF\xBD byte\"\""},
  };
  for (const auto& [argument, escaped] : cases)
    EXPECT_EQ(escapeMsiArgument(argument), escaped) << argument;
}

// The installer path is fixed. The process arguments default to a single entry, which the builders
// drop as the program path.
InstallerCommandInput input(Mode mode, bool relaunch,
                            std::vector<std::string> processArguments = {"/opt/palmora"},
                            std::vector<std::string> installerArgs = {}) {
  return {"/tmp/Palmora-1.0.2-updater-abc123/Palmora-1.0.2-installer.exe",
          mode,
          std::move(installerArgs),
          std::move(processArguments),
          relaunch,
          std::nullopt};
}

// The parameter order is: the mode switch (/P, /S, or none for BasicUi), then /UPDATE, then /R
// /ARGS followed by the process arguments when relaunching, then the installer arguments verbatim.
// Without relaunch the process arguments vanish entirely.
TEST(InstallerCommandLine, Nsis) {
  const std::string path = "/tmp/Palmora-1.0.2-updater-abc123/Palmora-1.0.2-installer.exe";
  const std::vector<std::string> args = {"/opt/palmora", "--flag", "C:\\My Files\\x", "a/b", ""};
  struct Case {
    InstallerCommandInput input;
    std::string parameters;
  };
  const std::vector<Case> cases = {
      {input(Mode::Passive, true), "/P /UPDATE /R /ARGS"},
      {input(Mode::Quiet, true), "/S /UPDATE /R /ARGS"},
      {input(Mode::BasicUi, true), "/UPDATE /ARGS"},
      {input(Mode::Passive, false), "/P /UPDATE"},
      {input(Mode::BasicUi, false), "/UPDATE"},
      {input(Mode::Passive, true, args), "/P /UPDATE /R /ARGS --flag \"C:\\My Files\\x\" \"a/b\" \"\""},
      {input(Mode::BasicUi, true, args), "/UPDATE /ARGS --flag \"C:\\My Files\\x\" \"a/b\" \"\""},
      {input(Mode::Passive, false, args, {"/D=C:\\P", "x y"}), "/P /UPDATE /D=C:\\P x y"},
      {input(Mode::Quiet, true, {"/opt/palmora", "-v"}, {"/NCRC"}), "/S /UPDATE /R /ARGS -v /NCRC"},
  };
  for (const Case& c : cases) {
    InstallerCommand command = installerCommand(InstallerType::Nsis, c.input);
    EXPECT_EQ(command.program, path);
    EXPECT_EQ(joinInstallerParameters(command.parameters), c.parameters);
  }
}

// After /i come the quoted package path, the mode switch (/passive, /quiet or /qb+),
// /promptrestart and the installer arguments. On relaunch, AUTOLAUNCHAPP=True is added, plus
// LAUNCHAPPARGS holding the MSI-escaped arguments, where "" turns into four quotes.
TEST(InstallerCommandLine, Msi) {
  const std::string quoted = "\"/tmp/Palmora-1.0.2-updater-abc123/Palmora-1.0.2-installer.exe\"";
  const std::vector<std::string> args = {"/opt/palmora", "--flag", "-key=a value", ""};
  struct Case {
    InstallerCommandInput input;
    std::string parameters;
  };
  const std::vector<Case> cases = {
      {input(Mode::Passive, true),
       "/i " + quoted + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {input(Mode::Quiet, false), "/i " + quoted + " /quiet /promptrestart"},
      {input(Mode::BasicUi, false, args, {"X=1"}), "/i " + quoted + " /qb+ /promptrestart X=1"},
      {input(Mode::BasicUi, true, args, {"X=1"}),
       "/i " + quoted +
           " /qb+ /promptrestart X=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag -key=\"\"a value\"\" "
           "\"\"\"\"\""},
  };
  for (const Case& c : cases) {
    InstallerCommand command = installerCommand(InstallerType::Msi, c.input);
    EXPECT_EQ(command.program, "msiexec.exe");
    EXPECT_EQ(joinInstallerParameters(command.parameters), c.parameters);
  }
  // Once a system root is set, msiexec is addressed under its System32 folder instead of by bare
  // name.
  InstallerCommandInput withRoot = input(Mode::Passive, false);
  withRoot.systemRoot = "C:\\Windows";
  EXPECT_EQ(installerCommand(InstallerType::Msi, withRoot).program, "C:\\Windows\\System32\\msiexec.exe");
}

} // namespace
} // namespace palmora
