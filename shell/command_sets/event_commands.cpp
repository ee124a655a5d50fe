/*
 * Implements the event commands. listen and unlisten keep the shell's listener registry and the
 * page's own listener table in step by running a small script in the calling web view. emit and
 * emit_to pass a payload to the shell's emitToPages, the latter with a target read from the
 * arguments. Every command checks its event name first, and any argument error becomes an
 * InvalidArgs or InvalidEventName reply.
 */
#include "shell/command_sets/event_commands.h"

namespace palmora {
namespace {

using json = nlohmann::json;

std::string listenersObject() {
  return "window['" + std::string(kListenersObjectName) + "']";
}

Result<std::string> eventNameArgument(const CommandCall& call) {
  Result<std::string> event = textArgument(call, "event");
  if (!event)
    return event;
  if (!isValidEventName(*event)) {
    return makeError("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.",
                     "InvalidEventName");
  }
  return event;
}

Result<std::uint32_t> idArgument(const CommandCall& call, const char* key) {
  auto value = call.arguments.is_object() ? call.arguments.find(key) : call.arguments.end();
  // Only integers from 0 to 4294967295 pass. 4294967296, -1, 1.5 or a missing key are refused
  // before the value is narrowed.
  if (value == call.arguments.end() || !value->is_number_integer() || value->get<std::int64_t>() < 0 ||
      value->get<std::int64_t>() > std::int64_t{UINT32_MAX}) {
    return makeError("invalid args `" + std::string(key) + "` for command `" + call.command +
                         "`: expected a 32-bit unsigned number",
                     "InvalidArgs");
  }
  return value->get<std::uint32_t>();
}

Result<EventTarget> targetArgument(const CommandCall& call) {
  auto value = call.arguments.find("target");
  // A missing target gives a default EventTarget, while a present but malformed one is refused
  // with the reader's message.
  if (value == call.arguments.end())
    return EventTarget{};
  Result<EventTarget> target = readEventTarget(*value);
  if (!target) {
    return makeError("invalid args `target` for command `" + call.command + "`: " + target.error().message,
                     "InvalidArgs");
  }
  return target;
}

json payloadArgument(const CommandCall& call) {
  auto value = call.arguments.find("payload");
  // A missing payload is sent as null.
  return value == call.arguments.end() ? json(nullptr) : *value;
}

// Arguments are checked in the order event, target, handler, and the first failure becomes the
// reply.
Result<json> listen(const ShellHandle& shell, const CommandCall& call) {
  Result<std::string> event = eventNameArgument(call);
  if (!event)
    return event.error();
  Result<EventTarget> target = targetArgument(call);
  if (!target)
    return target.error();
  Result<std::uint32_t> handler = idArgument(call, "handler");
  if (!handler)
    return handler.error();
  // The returned listener id is what the page later passes to unlisten as eventId. The script
  // quotes the event name as JSON and creates missing objects. For example, listener 4 with
  // handler 9 on "ready" sets listeners["ready"][4] = { handlerId: 9 }.
  std::uint32_t id = shell.state().listeners.listen(call.webviewLabel, *event, *target, *handler);
  // The page keeps its side of the registry: which callback each listener id runs.
  shell.state().runPageScript(
      call.webviewLabel, "(function () { const listeners = " + listenersObject() + " = " + listenersObject() +
                             " || {}; const forEvent = "
                             "listeners[" +
                             json(*event).dump() + "] = listeners[" + json(*event).dump() +
                             "] || {}; forEvent[" + std::to_string(id) +
                             "] = { handlerId: " + std::to_string(*handler) + " } })()");
  return json(id);
}

Result<json> unlisten(const ShellHandle& shell, const CommandCall& call) {
  Result<std::string> event = eventNameArgument(call);
  if (!event)
    return event.error();
  Result<std::uint32_t> id = idArgument(call, "eventId");
  if (!id)
    return id.error();
  // The page's entry is removed only when the registry held the listener; either way the reply is
  // null.
  if (shell.state().listeners.unlisten(call.webviewLabel, *event, *id)) {
    shell.state().runPageScript(call.webviewLabel, "(function () { const forEvent = (" + listenersObject() +
                                                       " || {})[" + json(*event).dump() +
                                                       "]; if (forEvent) delete forEvent[" +
                                                       std::to_string(*id) + "] })()");
  }
  return json(nullptr);
}

Result<json> emit(const ShellHandle& shell, const CommandCall& call) {
  Result<std::string> event = eventNameArgument(call);
  if (!event)
    return event.error();
  shell.emitToPages(*event, payloadArgument(call));
  return json(nullptr);
}

Result<json> emitTo(const ShellHandle& shell, const CommandCall& call) {
  Result<std::string> event = eventNameArgument(call);
  if (!event)
    return event.error();
  Result<EventTarget> target = targetArgument(call);
  if (!target)
    return target.error();
  shell.emitToPages(*event, payloadArgument(call), *target);
  return json(nullptr);
}

} // namespace

std::shared_ptr<CommandSet> makeEventCommandSet(std::string pageScript) {
  return std::make_shared<CommandSet>(
      "event",
      std::map<std::string, CommandSet::Command, std::less<>>{
          {"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emitTo}},
      std::move(pageScript));
}

} // namespace palmora
