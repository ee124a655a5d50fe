/*
 * Builds the "path" command set: each command reads its arguments from the call's JSON, passes
 * them to the Windows path functions and returns the answer as JSON or an error with a code. A
 * command whose function finds no answer reports "NoPathPart", and malformed "paths" reports
 * "InvalidArgs". The set's setup callback registers a PathResolver carrying the configured
 * identifier with the shell as shared state.
 */
#include "shell/command_sets/path_commands.h"

#include "shell/command_sets/windows_path.h"

namespace palmora {
namespace {

using json = nlohmann::json;

// A command of one text argument "path" whose result may be missing.
CommandSet::Command onePath(std::optional<std::string> (*function)(std::string_view), std::string missing) {
  // The function pointer and message are captured by value, so each returned command keeps its own
  // message for when the function returns nothing.
  return [function, missing](const ShellHandle&, const CommandCall& call) -> Result<json> {
    Result<std::string> path = textArgument(call, "path");
    if (!path)
      return path.error();
    std::optional<std::string> result = function(*path);
    if (!result)
      return makeError(missing, "NoPathPart");
    return json(*result);
  };
}

Result<json> join(const ShellHandle&, const CommandCall& call) {
  // A non-object argument value is treated as if "paths" were absent, so both cases give the same
  // InvalidArgs error.
  auto paths = call.arguments.is_object() ? call.arguments.find("paths") : call.arguments.end();
  if (paths == call.arguments.end() || !paths->is_array()) {
    return makeError("invalid args `paths` for command `join`: expected a sequence of strings",
                     "InvalidArgs");
  }
  std::vector<std::string> parts;
  // One non-text element rejects the whole call, so nothing is joined partially.
  for (const json& part : *paths) {
    if (!part.is_string()) {
      return makeError("invalid args `paths` for command `join`: expected a sequence of strings",
                       "InvalidArgs");
    }
    parts.push_back(part.get<std::string>());
  }
  return json(joinWindowsPaths(parts));
}

Result<json> basename(const ShellHandle&, const CommandCall& call) {
  Result<std::string> path = textArgument(call, "path");
  if (!path)
    return path.error();
  std::optional<std::string> name = windowsBasename(*path);
  if (!name)
    return makeError("Couldn't get the basename", "NoPathPart");
  auto ext = call.arguments.find("ext");
  if (ext != call.arguments.end() && ext->is_string()) {
    std::string suffix = ext->get<std::string>();
    // The suffix is cut only when the name is strictly longer than it: "a.txt" with ext ".txt"
    // gives "a", while ".txt" stays ".txt". An empty or non-text ext is ignored.
    if (!suffix.empty() && name->size() > suffix.size() && name->ends_with(suffix)) {
      name->resize(name->size() - suffix.size());
    }
  }
  return json(*name);
}

} // namespace

std::shared_ptr<CommandSet> makePathCommandSet(std::string pageScript) {
  std::map<std::string, CommandSet::Command, std::less<>> commands{
      {"normalize",
       [](const ShellHandle&, const CommandCall& call) -> Result<json> {
         Result<std::string> path = textArgument(call, "path");
         if (!path)
           return path.error();
         return json(normalizeWindowsPath(*path));
       }},
      {"join", join},
      {"dirname", onePath(windowsDirname, "Couldn't get the parent directory")},
      {"extname", onePath(windowsExtension, "Couldn't get the extension of the file")},
      {"basename", basename},
      {"is_absolute",
       [](const ShellHandle&, const CommandCall& call) -> Result<json> {
         Result<std::string> path = textArgument(call, "path");
         if (!path)
           return path.error();
         return json(isAbsoluteWindowsPath(*path));
       }},
  };
  return std::make_shared<CommandSet>(
      "path", std::move(commands), std::move(pageScript), [](ShellHandle& shell) -> Result<void> {
        shell.manage(std::make_shared<PathResolver>(PathResolver{shell.definition().config.identifier}));
        return {};
      });
}

} // namespace palmora
