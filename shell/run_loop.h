#pragma once
// The turns of the event loop the shell relies on: the ready turn, closing windows, the exit
// request when the last window is gone, and the exit event.

#include <functional>
#include <optional>

#include "shell/shell_handle.h"

namespace palmora {

// Called once, on the first ready turn, after the windows exist.
using SetupHook = std::function<Result<void>(ShellHandle& shell)>;

// Creates a window entry's window (with what it shows); returns once it exists.
using MainWindowCreator =
    std::function<Result<NativeWindowId>(ShellHandle& shell, const MainWindowSettings& settings)>;

class App {
public:
  App(ShellHandle handle, SetupHook setupHook);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  ShellHandle& handle() { return handle_; }
  bool setupRan() const { return setupRan_; }
  void setMainWindowCreator(MainWindowCreator creator) { createWindow_ = std::move(creator); }

  void onReady();
  void handleCloseRequest(NativeWindowId window);
  void closeWindow(NativeWindowId window);
  void onWindowDestroyed(NativeWindowId window);
  // The window's other events (size, place, focus, scale, theme, drops) go to its listeners.
  void onWindowEvent(const WindowEvent& event);
  void onExit();

  // Runs the event loop on this thread until the exit is decided, then the exit event; returns
  // the exit code.
  int run();

private:
  ShellHandle handle_;
  std::optional<SetupHook> setupHook_;
  bool setupRan_ = false;
  MainWindowCreator createWindow_;
};

// Hands an event to every plug-in's loop-event hook, in plug-in order.
void dispatchLoopEvent(ShellHandle& shell, const LoopEvent& event);

// Loop thread: raises an exit request; unless a plug-in prevents it, the loop exits with `code`
// (0 when absent).
void handleExitRequest(ShellHandle& shell, std::optional<int> code);

// Runs the app, then ends the process with the loop's exit code.
[[noreturn]] void runShell(App& app);

} // namespace palmora
