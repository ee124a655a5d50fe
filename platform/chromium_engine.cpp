#include "platform/chromium_engine.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/browser_process.h"
#include "platform/browser_runtime.h"
#include "platform/chromium_web_view.h"
#include "platform/engine_document_scripts.h"
#include "platform/missing_runtime_dialog.h"
#include "platform/x11_window_layer.h"

namespace palmora {

using Json = nlohmann::json;

ChromiumEngine::ChromiumEngine(EventLoop& loop, ChromiumOptions options)
    : loop_(loop), events_(loop), options_(std::move(options)) {
  // The one probe: no process is run, so the start-up does not wait for one.
  if (options_.program) {
    const std::string_view only[] = {*options_.program};
    program_ = findBrowserProgram(std::nullopt, only);
  } else {
    program_ = findInstalledBrowser();
  }
  if (!options_.headless) {
    windows_ = std::make_unique<X11WindowLayer>(loop_);
    windows_->setEventSink([this](const WindowEvent& event) {
      if (event.kind == WindowEventKind::Destroyed) {
        // A window destroyed from outside still has its web view: it ends its browser here,
        // outside the lock.
        std::shared_ptr<ChromiumWebView> webView;
        {
          std::lock_guard lock(lock_);
          if (auto found = records_.find(event.window); found != records_.end()) {
            webView = std::move(found->second.webView);
            records_.erase(found);
          }
        }
        webView.reset();
      }
      events_.deliver(event);
    });
  }
}

ChromiumEngine::~ChromiumEngine() {
  std::map<NativeWindowId, Window> records;
  {
    std::lock_guard lock(lock_);
    records.swap(records_);
  }
  records.clear(); // each web view ends its browser
  windows_.reset();
}

void ChromiumEngine::setEventSink(WindowEventSink sink) {
  events_.setSink(std::move(sink));
}

Result<NativeWindowId> ChromiumEngine::createWindow(const MainWindowSettings& settings,
                                                    const std::optional<RgbaImage>& icon) {
  Window record;
  record.width = static_cast<int>(std::lround(settings.width));
  record.height = static_cast<int>(std::lround(settings.height));
  NativeWindowId id = 0;
  if (windows_) {
    Result<NativeWindowId> created = windows_->createWindow(settings, icon);
    if (!created)
      return created.error();
    id = *created;
  }
  std::lock_guard lock(lock_);
  if (!windows_)
    id = nextHeadlessId_++;
  records_[id] = record;
  return id;
}

Result<std::shared_ptr<WebView>> ChromiumEngine::attachWebView(NativeWindowId id, WebViewAttributes attributes) {
  Window window;
  {
    std::lock_guard lock(lock_);
    auto found = records_.find(id);
    if (found == records_.end() || found->second.releasing)
      return makeError("WebView2 error: the window does not exist");
    window = found->second;
  }
  if (!program_)
    return makeError("WebView2 error: no browser engine is installed");
  BrowserLaunch launch{*program_, options_.headless, ::geteuid() == 0, std::nullopt};
  HostedBrowserWindow hosted{"", window.width, window.height};
  if (windows_) {
    // A class of its own per browser: the window taken in is this browser's, whatever else runs.
    hosted.windowClass = "PalmoraEngine" + std::to_string(::getpid()) + "_" + std::to_string(id);
    if (std::optional<ClientArea> area = windows_->clientArea(id)) {
      hosted.width = static_cast<int>(std::lround(area->width / area->scale));
      hosted.height = static_cast<int>(std::lround(area->height / area->scale));
    }
    windows_->adoptWindowOfClass(id, hosted.windowClass);
  }
  launch.hostedWindow = hosted;
  auto reportTheme = [this, id](ColorScheme scheme) {
    WindowEvent event = windowEvent(id, WindowEventKind::ThemeChanged);
    event.theme = colorSchemeName(scheme);
    events_.deliver(std::move(event));
  };
  auto webView = std::make_shared<ChromiumWebView>(loop_, std::move(attributes), options_.timeout, reportTheme);
  // Known from the moment it runs, so that a client asked to end during the start ends it too.
  auto recordBrowser = [this, id](pid_t pid) {
    std::lock_guard lock(lock_);
    if (auto found = records_.find(id); found != records_.end())
      found->second.browser = pid;
  };
  Result<void> started = makeError("the browser answered with a message that could not be read");
  try {
    started = webView->start(launch, recordBrowser);
  } catch (const Json::exception&) {
  }
  if (!started) {
    webView.reset(); // ends the browser
    recordBrowser(-1);
    return makeError("WebView2 error: " + started.error().message);
  }
  std::lock_guard lock(lock_);
  records_[id].webView = webView;
  records_[id].browser = webView->process();
  return std::shared_ptr<WebView>(webView);
}

void ChromiumEngine::releaseWindow(NativeWindowId id) {
  std::shared_ptr<ChromiumWebView> webView;
  {
    std::lock_guard lock(lock_);
    auto found = records_.find(id);
    if (found == records_.end() || found->second.releasing)
      return;
    found->second.releasing = true;
    webView = found->second.webView;
  }
  if (!webView) {
    finishRelease(id);
    return;
  }
  // The window leaves the screen at once, as a closed window does, but goes only once its
  // browser has ended: nothing the page stored is lost.
  if (windows_)
    windows_->hideWindow(id);
  webView->endBrowser(options_.closeBound, [this, id] { loop_.post([this, id] { finishRelease(id); }); });
}

void ChromiumEngine::finishRelease(NativeWindowId id) {
  std::shared_ptr<ChromiumWebView> webView;
  {
    std::lock_guard lock(lock_);
    auto found = records_.find(id);
    if (found == records_.end())
      return;
    webView = std::move(found->second.webView);
    found->second.browser = -1;
    if (!windows_)
      records_.erase(found);
  }
  webView.reset();
  if (windows_)
    windows_->releaseWindow(id); // reports the window destroyed
  else
    events_.deliver(windowEvent(id, WindowEventKind::Destroyed));
}

void ChromiumEngine::hideWindow(NativeWindowId id) {
  if (windows_)
    windows_->hideWindow(id);
}

void ChromiumEngine::showWindow(NativeWindowId id) {
  if (windows_)
    windows_->showWindow(id);
}

void ChromiumEngine::endBeforeProcessExit(std::chrono::milliseconds bound) {
  // Any thread: the browsers are told to end as a desktop session would tell them, which lets
  // them write their profiles, and are waited for together.
  std::vector<pid_t> browsers;
  {
    std::lock_guard lock(lock_);
    for (const auto& [id, record] : records_) {
      if (record.browser > 0)
        browsers.push_back(record.browser);
    }
  }
  std::vector<int> descriptors;
  for (pid_t pid : browsers) {
    descriptors.push_back(processDescriptor(pid));
    ::kill(pid, SIGTERM);
  }
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!waitForProcessEnd(browsers[i], descriptors[i], std::max(left, std::chrono::milliseconds(0))))
      ::kill(browsers[i], SIGKILL);
    if (descriptors[i] >= 0)
      ::close(descriptors[i]);
  }
}

pid_t ChromiumEngine::browserProcess(NativeWindowId id) const {
  std::lock_guard lock(lock_);
  auto found = records_.find(id);
  return found == records_.end() ? -1 : found->second.browser;
}

void ChromiumEngine::showMissingRuntimeDialog() {
  showMissingRuntime(windows_ != nullptr);
}

} // namespace palmora
