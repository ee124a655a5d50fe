#include "shell/run_loop.h"

#include <cstdio>
#include <cstdlib>

#include "shell/one_shot.h"
#include "shell/window_page_events.h"
#include "support/panic.h"

namespace palmora {
namespace {

// The shell's own listener on every window: turns window events into page events. A page that
// listens for close requests on the window keeps it open.
WindowEventListener pageEventListener(std::string label) {
  return [label](ShellHandle& shell, const WindowEvent& event, OneShot<bool>* closeReply) {
    std::optional<PageEvent> pageEvent = pageEventFor(event);
    if (!pageEvent)
      return;
    if (event.kind == WindowEventKind::CloseRequested && closeReply &&
        shell.state().listeners.listensOnWindow(pageEvent->name, label))
      closeReply->send(true);
    shell.emitToPages(pageEvent->name, pageEvent->payload, EventTarget{EventTargetKind::AnyLabel, label});
  };
}

LoopEvent loopEvent(LoopEvent::Kind kind, std::string windowLabel = {}) {
  LoopEvent event;
  event.kind = kind;
  event.windowLabel = std::move(windowLabel);
  return event;
}

} // namespace

void dispatchLoopEvent(ShellHandle& shell, const LoopEvent& event) {
  for (const std::shared_ptr<Plugin>& plugin : shell.state().plugins->plugins())
    plugin->onLoopEvent(shell, event);
}

void handleExitRequest(ShellHandle& shell, std::optional<int> code) {
  auto reply = std::make_shared<OneShot<bool>>();
  LoopEvent request = loopEvent(LoopEvent::Kind::ExitRequested);
  request.exitCode = code;
  request.prevent = [reply] { reply->send(true); };
  dispatchLoopEvent(shell, request);
  if (reply->tryTake().value_or(false))
    return;
  shell.state().loop.exit(code.value_or(0));
}

App::App(ShellHandle handle, SetupHook setupHook)
    : handle_(std::move(handle)), setupHook_(std::move(setupHook)) {
  createWindow_ = [](ShellHandle& shell, const MainWindowSettings& settings) {
    return shell.state().windowLayer.createWindow(settings, shell.definition().defaultWindowIcon);
  };
}

void App::onReady() {
  setupRan_ = true;
  for (const MainWindowSettings& settings : handle_.definition().config.app.windows) {
    if (!settings.create)
      continue;
    Result<NativeWindowId> window = createWindow_(handle_, settings);
    if (!window)
      panic("Failed to setup app: " + window.error().message);
    handle_.state().windows.insert(*window,
                                   WindowEntry{settings.label, true, {pageEventListener(settings.label)}});
    // Every page is told of a new window and its web view (the new page is not listening yet).
    for (const PageEvent& created : {windowCreatedEvent(settings.label), webviewCreatedEvent(settings.label)})
      handle_.emitToPages(created.name, created.payload, std::nullopt);
  }
  // The embedded assets need no preparation: the table is served as compiled in.
  std::optional<SetupHook> hook = std::move(setupHook_);
  setupHook_.reset();
  if (hook && *hook) {
    Result<void> setup = (*hook)(handle_);
    if (!setup)
      panic("Failed to setup app: error encountered during setup hook: " + setup.error().message);
  }
  dispatchLoopEvent(handle_, loopEvent(LoopEvent::Kind::Ready));
}

void App::handleCloseRequest(NativeWindowId window) {
  // Shared: a hook may keep the event's prevent answer beyond this turn, when it no longer counts.
  auto reply = std::make_shared<OneShot<bool>>();
  std::optional<WindowEntry> entry = handle_.state().windows.find(window);
  if (!entry)
    return;
  for (const WindowEventListener& listener : entry->listeners) {
    listener(handle_, windowEvent(window, WindowEventKind::CloseRequested), reply.get());
  }
  LoopEvent event = loopEvent(LoopEvent::Kind::CloseRequested, entry->label);
  event.prevent = [reply] { reply->send(true); };
  dispatchLoopEvent(handle_, event);
  if (reply->tryTake().value_or(false))
    return;
  closeWindow(window);
}

void App::closeWindow(NativeWindowId window) {
  std::optional<WindowEntry> entry = handle_.state().windows.find(window);
  if (!entry || !entry->hasNativeWindow)
    return;
  handle_.state().windows.markReleased(window);
  // The entry stays until the layer reports the window destroyed.
  handle_.state().windowLayer.releaseWindow(window);
}

void App::onWindowDestroyed(NativeWindowId window) {
  std::optional<WindowEntry> entry = handle_.state().windows.find(window);
  if (!entry)
    return;
  dispatchLoopEvent(handle_, loopEvent(LoopEvent::Kind::Destroyed, entry->label));
  for (const WindowEventListener& listener : entry->listeners)
    listener(handle_, windowEvent(window, WindowEventKind::Destroyed), nullptr);
  bool removed = handle_.state().windows.remove(window);
  // The window's web view, which carries the window's label, lives no longer than its window.
  handle_.state().webviews.release(entry->label);
  if (removed && handle_.state().windows.empty())
    handleExitRequest(handle_, std::nullopt);
}

void App::onWindowEvent(const WindowEvent& event) {
  std::optional<WindowEntry> entry = handle_.state().windows.find(event.window);
  if (!entry)
    return;
  for (const WindowEventListener& listener : entry->listeners)
    listener(handle_, event, nullptr);
}

void App::onExit() {
  dispatchLoopEvent(handle_, loopEvent(LoopEvent::Kind::Exit));
  handle_.cleanupBeforeExit();
}

int App::run() {
  EventLoop& loop = handle_.state().loop;
  loop.setLoopThread(std::this_thread::get_id());
  handle_.state().windowLayer.setEventSink([this](const WindowEvent& event) {
    switch (event.kind) {
    case WindowEventKind::CloseRequested:
      handleCloseRequest(event.window);
      break;
    case WindowEventKind::Destroyed:
      onWindowDestroyed(event.window);
      break;
    default:
      onWindowEvent(event);
      break;
    }
  });
  int code = loop.run([this] { onReady(); });
  onExit();
  return code;
}

void runShell(App& app) {
  int code = app.run();
  // Worker threads may still run: end the process without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

} // namespace palmora
