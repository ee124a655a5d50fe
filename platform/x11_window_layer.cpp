#include "platform/x11_window_layer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/blocking_wait_services.h"
#include "platform/loop_timer.h"
#include "platform/window_scale.h"
#include "platform/x11_drop_target.h"
#include "platform/x11_icon_property.h"
#include "platform/x11_property.h"

namespace palmora {
namespace {

// A window can vanish between an event naming it and the request that follows (its program
// ended): such errors are expected and must not end the client.
int tolerateProtocolError(::Display*, XErrorEvent*) {
  return 0;
}

// How long a window manager gets to let go of a window it already manages before it is taken.
constexpr std::chrono::milliseconds kWithdrawWait{1000};

} // namespace

struct X11WindowLayer::Display {
  ::Display* connection = nullptr;
  ::Window root = 0;
  double scale = 1.0;
  int waitHook = 0;
  int waitService = 0;
  long rootEvents = 0; // what the layer watches on the root window
  Atom utf8String = 0, netWmName = 0, netWmIcon = 0, netWmPid = 0, wmProtocols = 0, wmDeleteWindow = 0,
       wmTakeFocus = 0, netWmWindowType = 0, wmState = 0, netWmState = 0, netWmStateHidden = 0,
       netWmStateFullscreen = 0, netFrameExtents = 0, netSupportingWmCheck = 0, netClientList = 0;

  void watchRoot(long events) {
    rootEvents |= events;
    XSelectInput(connection, root, rootEvents);
  }

  Atom atom(const char* name) const { return XInternAtom(connection, name, False); }
};

struct X11WindowLayer::Host {
  ::Window window = 0;
  int width = 0;
  int height = 0;
  bool hidden = false;
  bool focusWhenShown = true;
  std::string adoptClass;   // the class of the window to take in; empty when none is awaited
  ::Window child = 0;       // the window taken in
  ::Window withdrawing = 0; // a window being taken back from the window manager
  std::set<::Window> candidates;
  std::unique_ptr<LoopTimer> withdrawTimer;
  std::unique_ptr<X11DropTarget> drops;
  std::optional<WindowPoint> position; // last reported, on the screen
  bool focused = false;
  bool fullscreen = false;
  std::optional<XRectangle> beforeFullscreen; // without a window manager, where it was
};

namespace {

bool hasProperty(::Display* connection, ::Window window, Atom property) {
  std::optional<X11PropertyValue> value = readX11Property(connection, window, property, AnyPropertyType, 1);
  return value && value->count > 0;
}

bool hasAtom(::Display* connection, ::Window window, Atom property, Atom wanted) {
  std::optional<X11PropertyValue> value = readX11Property(connection, window, property, XA_ATOM, 64);
  if (!value)
    return false;
  for (long atom : value->numbers) {
    if (static_cast<Atom>(atom) == wanted)
      return true;
  }
  return false;
}

std::string rootResources(::Display* connection) {
  std::optional<X11PropertyValue> value =
      readX11Property(connection, DefaultRootWindow(connection), XA_RESOURCE_MANAGER, XA_STRING, 1 << 20);
  return value ? value->text : std::string();
}

// The engine's top-level window: its class is the one it was started with, it is an ordinary
// window (not a pop-up menu), and it carries a window type (its group leader of the same class
// has none).
bool isWindowOfClass(const X11WindowLayer::Display& display, ::Window window,
                     const std::string& windowClass) {
  XClassHint hint{};
  if (!XGetClassHint(display.connection, window, &hint))
    return false;
  const bool matches = hint.res_class && windowClass == hint.res_class;
  if (hint.res_name)
    XFree(hint.res_name);
  if (hint.res_class)
    XFree(hint.res_class);
  if (!matches)
    return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display.connection, window, &attributes) || attributes.override_redirect ||
      attributes.c_class != InputOutput)
    return false;
  return hasProperty(display.connection, window, display.netWmWindowType);
}

void setUtf8Property(const X11WindowLayer::Display& display, ::Window window, Atom property,
                     const std::string& text) {
  XChangeProperty(display.connection, window, property, display.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// WM_NAME in the encodings older window managers read: Latin-1 where the title fits, else the
// compound text that carries any character (never UTF-8 bytes labelled as Latin-1).
void setLegacyName(::Display* connection, ::Window window, const std::string& title) {
  char* text = const_cast<char*>(title.c_str());
  XTextProperty property{};
  int converted = Xutf8TextListToTextProperty(connection, &text, 1, XStdICCTextStyle, &property);
  if (converted != Success) {
    if (property.value)
      XFree(property.value);
    property = XTextProperty{};
    converted = Xutf8TextListToTextProperty(connection, &text, 1, XUTF8StringStyle, &property);
  }
  if (converted == Success || converted > 0)
    XSetWMName(connection, window, &property);
  if (property.value)
    XFree(property.value);
}

} // namespace

X11WindowLayer::X11WindowLayer(EventLoop& loop) : loop_(loop), events_(loop) {}

X11WindowLayer::~X11WindowLayer() {
  if (!display_)
    return;
  hosts_.clear();
  loop_.removeWaitHook(display_->waitHook);
  removeBlockingWaitService(display_->waitService);
  loop_.unwatch(ConnectionNumber(display_->connection));
  XCloseDisplay(display_->connection);
}

void X11WindowLayer::setEventSink(WindowEventSink sink) {
  events_.setSink(std::move(sink));
}

Result<void> X11WindowLayer::openDisplay() {
  if (display_)
    return {};
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    std::fputs("No X display to show the window on: DISPLAY is not set.\n", stderr);
    return makeError("failed to create window");
  }
  ::Display* connection = XOpenDisplay(name);
  if (!connection) {
    std::fprintf(stderr, "The X display \"%s\" could not be opened.\n", name);
    return makeError("failed to create window");
  }
  XSetErrorHandler(tolerateProtocolError);
  auto display = std::make_unique<Display>();
  display->connection = connection;
  display->root = DefaultRootWindow(connection);
  const char* resources = XResourceManagerString(connection);
  display->scale = scaleFactorFromResources(resources ? resources : "");
  display->utf8String = display->atom("UTF8_STRING");
  display->netWmName = display->atom("_NET_WM_NAME");
  display->netWmIcon = display->atom("_NET_WM_ICON");
  display->netWmPid = display->atom("_NET_WM_PID");
  display->wmProtocols = display->atom("WM_PROTOCOLS");
  display->wmDeleteWindow = display->atom("WM_DELETE_WINDOW");
  display->wmTakeFocus = display->atom("WM_TAKE_FOCUS");
  display->netWmWindowType = display->atom("_NET_WM_WINDOW_TYPE");
  display->wmState = display->atom("WM_STATE");
  display->netWmState = display->atom("_NET_WM_STATE");
  display->netWmStateHidden = display->atom("_NET_WM_STATE_HIDDEN");
  display->netWmStateFullscreen = display->atom("_NET_WM_STATE_FULLSCREEN");
  display->netFrameExtents = display->atom("_NET_FRAME_EXTENTS");
  display->netSupportingWmCheck = display->atom("_NET_SUPPORTING_WM_CHECK");
  display->netClientList = display->atom("_NET_CLIENT_LIST");
  // A changed resource database may bring another scale. New top-level windows are seen as they
  // are created, before they can map, so the browser's window can be taken in; and what the
  // hosted window asks of a window manager (fullscreen) arrives on the root too. Synced here,
  // before anything of the client's is on the screen, the selection is in force before any
  // other program's window can be.
  display->watchRoot(PropertyChangeMask | SubstructureNotifyMask);
  XSync(connection, False);
  // Xlib reads events ahead into its own queue: the loop looks there before it sleeps.
  display->waitHook = loop_.addWaitHook([this] { readEvents(); });
  // Also while the loop's thread waits for the browser's start-up answers: the browser's window
  // is created then and must be taken in before it maps.
  display->waitService = addBlockingWaitService(ConnectionNumber(connection), [this] { readEvents(); });
  loop_.watch(ConnectionNumber(connection), [this] { readEvents(); });
  display_ = std::move(display);
  return {};
}

Result<NativeWindowId> X11WindowLayer::createWindow(const MainWindowSettings& settings,
                                                    const std::optional<RgbaImage>& icon) {
  if (Result<void> opened = openDisplay(); !opened)
    return opened.error();
  Display& display = *display_;
  ::Display* c = display.connection;

  auto host = std::make_unique<Host>();
  host->width = std::max(1, toPhysicalPixels(settings.width, display.scale));
  host->height = std::max(1, toPhysicalPixels(settings.height, display.scale));
  host->focusWhenShown = settings.focus;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(c, DefaultScreen(c));
  // SubstructureRedirect: the hosted window's own moves, resizes and maps come to this layer as
  // requests, so a page's resizeTo/moveTo change nothing by themselves.
  attributes.event_mask = StructureNotifyMask | SubstructureNotifyMask | SubstructureRedirectMask |
                          FocusChangeMask | PropertyChangeMask;
  ::Window window = XCreateWindow(c, display.root, 0, 0, static_cast<unsigned>(host->width),
                                  static_cast<unsigned>(host->height), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  if (!window)
    return makeError("failed to create window");
  host->window = window;

  setLegacyName(c, window, settings.title);
  setUtf8Property(display, window, display.netWmName, settings.title);
  XClassHint classHint{const_cast<char*>(kWindowInstanceName), const_cast<char*>(kWindowClassName)};
  XSetClassHint(c, window, &classHint);
  // The window takes the focus itself when the window manager offers it (WM_TAKE_FOCUS) and
  // hands it to the hosted window: a manager that set the focus on this window would take it
  // from the page for a moment on every click into it, which the page sees as blur and focus.
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = False;
  hints.initial_state = NormalState;
  XSetWMHints(c, window, &hints);
  Atom protocols[] = {display.wmDeleteWindow, display.wmTakeFocus};
  XSetWMProtocols(c, window, protocols, 2);
  XSizeHints* sizeHints = XAllocSizeHints();
  if (sizeHints) {
    sizeHints->flags = PSize;
    sizeHints->width = host->width;
    sizeHints->height = host->height;
    XSetWMNormalHints(c, window, sizeHints);
    XFree(sizeHints);
  }
  if (!settings.focus) {
    // Shown without taking the focus from the window that has it.
    long never = 0;
    XChangeProperty(c, window, display.atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&never), 1);
  }
  long pid = ::getpid();
  XChangeProperty(c, window, display.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  char hostName[256] = {};
  ::gethostname(hostName, sizeof hostName - 1);
  char* machine = hostName;
  XTextProperty machineProperty{};
  if (XStringListToTextProperty(&machine, 1, &machineProperty)) {
    XSetWMClientMachine(c, window, &machineProperty);
    XFree(machineProperty.value);
  }
  if (icon) {
    std::vector<long> property = netWmIconProperty(*icon);
    if (!property.empty())
      XChangeProperty(c, window, display.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(property.data()), static_cast<int>(property.size()));
  }
  NativeWindowId id = static_cast<NativeWindowId>(window);
  host->drops = std::make_unique<X11DropTarget>(c, window, [this, id](WindowEvent event) {
    event.window = id;
    events_.deliver(std::move(event));
  });
  if (settings.visible)
    XMapWindow(c, window);
  else
    host->hidden = true;
  // Not synced: the server maps and paints the window while the client goes on.
  XFlush(c);
  hosts_[window] = std::move(host);
  return static_cast<NativeWindowId>(window);
}

void X11WindowLayer::releaseWindow(NativeWindowId id) {
  auto found = hosts_.find(id);
  if (found == hosts_.end())
    return;
  XDestroyWindow(display_->connection, found->second->window);
  XFlush(display_->connection);
  hosts_.erase(found);
  events_.deliver(windowEvent(id, WindowEventKind::Destroyed));
}

std::optional<ClientArea> X11WindowLayer::clientArea(NativeWindowId id) const {
  auto found = hosts_.find(id);
  if (found == hosts_.end())
    return std::nullopt;
  return ClientArea{found->second->width, found->second->height, display_->scale};
}

unsigned long X11WindowLayer::adoptedWindow(NativeWindowId id) const {
  auto found = hosts_.find(id);
  return found == hosts_.end() ? 0 : found->second->child;
}

void X11WindowLayer::requestClose(NativeWindowId id) {
  auto found = hosts_.find(id);
  if (found == hosts_.end())
    return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = found->second->window;
  event.xclient.message_type = display_->wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(display_->wmDeleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_->connection, found->second->window, False, NoEventMask, &event);
  XFlush(display_->connection);
}

void X11WindowLayer::adoptWindowOfClass(NativeWindowId id, const std::string& windowClass) {
  auto found = hosts_.find(id);
  if (found == hosts_.end())
    return;
  found->second->adoptClass = windowClass;
}

X11WindowLayer::Host* X11WindowLayer::hostOf(unsigned long xWindow) {
  auto found = hosts_.find(xWindow);
  return found == hosts_.end() ? nullptr : found->second.get();
}

X11WindowLayer::Host* X11WindowLayer::hostAdopting(unsigned long candidate) {
  for (auto& [id, host] : hosts_) {
    if (host->candidates.contains(candidate))
      return host.get();
  }
  return nullptr;
}

namespace {

struct EventHandler {
  X11WindowLayer::Display& display;
  EventLoop& loop;
  WindowEventDelivery& events;

  void report(const X11WindowLayer::Host& host, WindowEvent event) {
    event.window = host.window;
    events.deliver(std::move(event));
  }

  bool windowManagerRuns() const {
    return hasProperty(connection(), display.root, display.netSupportingWmCheck);
  }

  // The window's outer place on the screen: its client area's, less the frame the window
  // manager put around it.
  WindowPoint outerPosition(const X11WindowLayer::Host& host) const {
    int x = 0;
    int y = 0;
    ::Window ignored = 0;
    XTranslateCoordinates(connection(), host.window, display.root, 0, 0, &x, &y, &ignored);
    std::optional<X11PropertyValue> extents =
        readX11Property(connection(), host.window, display.netFrameExtents, XA_CARDINAL, 4);
    if (extents && extents->numbers.size() == 4) {
      x -= static_cast<int>(extents->numbers[0]);
      y -= static_cast<int>(extents->numbers[2]);
    }
    return {x, y};
  }

  void reportPosition(X11WindowLayer::Host& host) {
    WindowPoint now = outerPosition(host);
    if (host.position == now)
      return;
    host.position = now;
    WindowEvent moved = windowEvent(host.window, WindowEventKind::Moved);
    moved.position = now;
    report(host, std::move(moved));
  }

  // The hosted window's state as a window manager would keep it on a top-level window: the
  // engine learns from it that it is hidden or fullscreen.
  void writeChildState(const X11WindowLayer::Host& host) {
    if (!host.child)
      return;
    std::vector<Atom> states;
    if (host.hidden)
      states.push_back(display.netWmStateHidden);
    if (host.fullscreen)
      states.push_back(display.netWmStateFullscreen);
    if (states.empty())
      XDeleteProperty(connection(), host.child, display.netWmState);
    else
      XChangeProperty(connection(), host.child, display.netWmState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  }

  void setFullscreen(X11WindowLayer::Host& host, bool on) {
    if (host.fullscreen == on)
      return;
    host.fullscreen = on;
    if (windowManagerRuns()) {
      XEvent request{};
      request.xclient.type = ClientMessage;
      request.xclient.window = host.window;
      request.xclient.message_type = display.netWmState;
      request.xclient.format = 32;
      request.xclient.data.l[0] = on ? 1 : 0;
      request.xclient.data.l[1] = static_cast<long>(display.netWmStateFullscreen);
      request.xclient.data.l[3] = 1; // asked by an application
      XSendEvent(connection(), display.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &request);
    } else if (on) {
      // Nobody else arranges windows: the window covers the screen itself, and goes back after.
      XWindowAttributes attributes;
      XGetWindowAttributes(connection(), host.window, &attributes);
      host.beforeFullscreen = XRectangle{static_cast<short>(attributes.x), static_cast<short>(attributes.y),
                                         static_cast<unsigned short>(attributes.width),
                                         static_cast<unsigned short>(attributes.height)};
      Atom state = display.netWmStateFullscreen;
      XChangeProperty(connection(), host.window, display.netWmState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
      XMoveResizeWindow(connection(), host.window, 0, 0,
                        static_cast<unsigned>(DisplayWidth(connection(), DefaultScreen(connection()))),
                        static_cast<unsigned>(DisplayHeight(connection(), DefaultScreen(connection()))));
    } else {
      XDeleteProperty(connection(), host.window, display.netWmState);
      if (host.beforeFullscreen)
        XMoveResizeWindow(connection(), host.window, host.beforeFullscreen->x, host.beforeFullscreen->y,
                          host.beforeFullscreen->width, host.beforeFullscreen->height);
      host.beforeFullscreen.reset();
    }
    writeChildState(host);
  }

  ::Display* connection() const { return display.connection; }

  bool viewable(::Window window) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection(), window, &attributes) && attributes.map_state == IsViewable;
  }

  void focusChild(X11WindowLayer::Host& host, Time time) {
    if (host.child && viewable(host.child))
      XSetInputFocus(connection(), host.child, RevertToParent, time);
  }

  // Where the focus goes in this window: the hosted window, or this one until the hosted one is
  // shown, which then takes it over.
  ::Window focusTarget(const X11WindowLayer::Host& host) const {
    return host.child && viewable(host.child) ? host.child : host.window;
  }

  // The window manager offers the focus, at the time of its offer: an offer answered late never
  // takes the focus from another program's window the user has gone to since. Some managers
  // (icewm) move the focus to a window of their own right after the offer, which makes the answer
  // too old to count: then, with the focus in no program's window, it is taken now.
  void takeFocus(X11WindowLayer::Host& host, Time time) {
    const ::Window target = focusTarget(host);
    XSetInputFocus(connection(), target, RevertToParent, time);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(connection(), &focus, &revert);
    if (focus != host.window && focus != target && !inManagedWindow(focus))
      XSetInputFocus(connection(), target, RevertToParent, CurrentTime);
  }

  // Whether `window` is, or lies inside, a window the window manager manages for a program.
  bool inManagedWindow(::Window window) const {
    std::optional<X11PropertyValue> managed =
        readX11Property(connection(), display.root, display.netClientList, XA_WINDOW, 4096);
    if (!managed)
      return false;
    for (::Window at = window; at && at != PointerRoot && at != display.root; at = parentOf(at)) {
      if (std::find(managed->numbers.begin(), managed->numbers.end(), static_cast<long>(at)) !=
          managed->numbers.end())
        return true;
    }
    return false;
  }

  // Tells the hosted window where it is on screen: X reports only moves relative to the parent,
  // and the engine places its pop-ups (menus, selects) by its screen position.
  void tellChildGeometry(X11WindowLayer::Host& host) {
    int x = 0;
    int y = 0;
    ::Window ignored = 0;
    XTranslateCoordinates(connection(), host.window, display.root, 0, 0, &x, &y, &ignored);
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = host.child;
    event.xconfigure.window = host.child;
    event.xconfigure.x = x;
    event.xconfigure.y = y;
    event.xconfigure.width = host.width;
    event.xconfigure.height = host.height;
    XSendEvent(connection(), host.child, False, StructureNotifyMask, &event);
  }

  void finishAdoption(X11WindowLayer::Host& host, ::Window window, bool map) {
    host.withdrawing = 0;
    host.adoptClass.clear();
    host.candidates.clear();
    host.child = window;
    XSelectInput(connection(), window, StructureNotifyMask | PropertyChangeMask);
    XReparentWindow(connection(), window, host.window, 0, 0);
    XMoveResizeWindow(connection(), window, 0, 0, static_cast<unsigned>(host.width),
                      static_cast<unsigned>(host.height));
    writeChildState(host);
    if (map)
      XMapWindow(connection(), window);
    XFlush(connection());
    // Destroyed last: this may run inside the timer's own expiry.
    host.withdrawTimer.reset();
  }

  ::Window parentOf(::Window window) const {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(connection(), window, &root, &parent, &children, &count))
      return 0;
    if (children)
      XFree(children);
    return parent;
  }

  void adopt(X11WindowLayer::Host& host, ::Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection(), window, &attributes))
      return;
    const ::Window parent = parentOf(window);
    if (!parent)
      return;
    const bool mapped = attributes.map_state != IsUnmapped;
    const bool managed = parent != display.root || hasProperty(connection(), window, display.wmState);
    if (mapped && managed) {
      // The window manager got to it first: it must let go (ICCCM withdraw) before the window
      // is taken, or its late clean-up would unmap the window inside the host.
      takeFromWindowManager(host, window);
      return;
    }
    finishAdoption(host, window, mapped);
  }

  void takeFromWindowManager(X11WindowLayer::Host& host, ::Window window) {
    XWithdrawWindow(connection(), window, DefaultScreen(connection()));
    XFlush(connection());
    host.withdrawing = window;
    host.candidates.clear();
    X11WindowLayer::Host* hostPointer = &host;
    EventHandler self = *this;
    host.withdrawTimer = std::make_unique<LoopTimer>(loop, kWithdrawWait, [self, hostPointer]() mutable {
      if (hostPointer->withdrawing)
        self.finishAdoption(*hostPointer, hostPointer->withdrawing, true);
    });
  }

  bool awaiting(const X11WindowLayer::Host& host) const {
    return !host.adoptClass.empty() && !host.withdrawing;
  }
};

} // namespace

void X11WindowLayer::onResourcesChanged() {
  const double scale = scaleFactorFromResources(rootResources(display_->connection));
  const double before = display_->scale;
  if (scale == before)
    return;
  display_->scale = scale;
  // The window keeps its logical size: its physical size follows the new scale.
  for (auto& [id, host] : hosts_) {
    WindowEvent event = windowEvent(host->window, WindowEventKind::ScaleChanged);
    event.scale = scale;
    event.size = {std::max(1, toPhysicalPixels(host->width / before, scale)),
                  std::max(1, toPhysicalPixels(host->height / before, scale))};
    XResizeWindow(display_->connection, host->window, static_cast<unsigned>(event.size.width),
                  static_cast<unsigned>(event.size.height));
    events_.deliver(std::move(event));
  }
}

void X11WindowLayer::readEvents() {
  if (!display_)
    return;
  EventHandler handler{*display_, loop_, events_};
  ::Display* c = display_->connection;
  while (XPending(c) > 0) {
    XEvent e;
    XNextEvent(c, &e);
    if (e.type == ClientMessage || e.type == SelectionNotify) {
      ::Window target = e.type == ClientMessage ? e.xclient.window : e.xselection.requestor;
      if (Host* host = hostOf(target); host && host->drops->handle(e))
        continue;
    }
    switch (e.type) {
    case CreateNotify: {
      const XCreateWindowEvent& created = e.xcreatewindow;
      if (created.parent != display_->root || created.override_redirect)
        break;
      for (auto& [id, host] : hosts_) {
        if (!handler.awaiting(*host) || created.window == host->window)
          continue;
        host->candidates.insert(created.window);
        XSelectInput(c, created.window, PropertyChangeMask | StructureNotifyMask);
        if (isWindowOfClass(*display_, created.window, host->adoptClass))
          handler.adopt(*host, created.window);
      }
      break;
    }
    case PropertyNotify: {
      const XPropertyEvent& property = e.xproperty;
      if (property.window == display_->root && property.atom == XA_RESOURCE_MANAGER) {
        onResourcesChanged();
        break;
      }
      if (Host* host = hostOf(property.window); host && property.atom == display_->netWmState) {
        // The window manager may take the window in or out of fullscreen on its own.
        const bool fullscreen =
            hasAtom(c, host->window, display_->netWmState, display_->netWmStateFullscreen);
        if (fullscreen != host->fullscreen && !host->beforeFullscreen) {
          host->fullscreen = fullscreen;
          handler.writeChildState(*host);
        }
        break;
      }
      for (auto& [id, host] : hosts_) {
        // Some managers (kwin) drop the state before they put the window back on the root:
        // taken while still in their frame, it would be moved out again.
        if (host->withdrawing == property.window && property.atom == display_->wmState &&
            property.state == PropertyDelete && handler.parentOf(property.window) == display_->root) {
          handler.finishAdoption(*host, host->withdrawing, true);
          break;
        }
      }
      if (Host* host = hostAdopting(property.window);
          host && handler.awaiting(*host) && isWindowOfClass(*display_, property.window, host->adoptClass))
        handler.adopt(*host, property.window);
      break;
    }
    case MapNotify: {
      const XMapEvent& map = e.xmap;
      if (map.event != map.window)
        break;
      if (Host* host = hostAdopting(map.window);
          host && handler.awaiting(*host) && isWindowOfClass(*display_, map.window, host->adoptClass)) {
        handler.adopt(*host, map.window);
        break;
      }
      for (auto& [id, host] : hosts_) {
        if (host->child != map.window)
          continue;
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(c, &focus, &revert);
        // The focus came to this window before the hosted one was there to take it. Without a
        // window manager nobody hands out the focus: the first map takes it; and the engine
        // focused its window while it was still its own top-level one, which taking it in sent
        // back to the root.
        const bool unfocused = focus == PointerRoot || focus == None || focus == display_->root;
        if (focus == host->window || (unfocused && host->focusWhenShown))
          handler.focusChild(*host, CurrentTime);
      }
      break;
    }
    case ConfigureNotify: {
      const XConfigureEvent& configure = e.xconfigure;
      if (configure.event != configure.window)
        break;
      if (Host* host = hostOf(configure.window)) {
        const bool resized = configure.width != host->width || configure.height != host->height;
        host->width = configure.width;
        host->height = configure.height;
        if (host->child && resized)
          XMoveResizeWindow(c, host->child, 0, 0, static_cast<unsigned>(host->width),
                            static_cast<unsigned>(host->height));
        else if (host->child && configure.send_event)
          handler.tellChildGeometry(*host);
        if (resized) {
          WindowEvent event = windowEvent(host->window, WindowEventKind::Resized);
          event.size = {host->width, host->height};
          handler.report(*host, std::move(event));
        }
        handler.reportPosition(*host);
        break;
      }
      for (auto& [id, host] : hosts_) {
        if (host->child == configure.window && !configure.send_event &&
            (configure.x != 0 || configure.y != 0 || configure.width != host->width ||
             configure.height != host->height))
          XMoveResizeWindow(c, host->child, 0, 0, static_cast<unsigned>(host->width),
                            static_cast<unsigned>(host->height));
      }
      break;
    }
    case ReparentNotify: {
      const XReparentEvent& reparent = e.xreparent;
      if (reparent.event != reparent.window)
        break;
      for (auto& [id, host] : hosts_) {
        if (host->withdrawing == reparent.window && reparent.parent == display_->root) {
          handler.finishAdoption(*host, reparent.window, true);
          break;
        }
        // The window had asked to be shown before it was taken in, and the window manager,
        // answering that late, took it into a frame of its own: it is taken back.
        if (host->child == reparent.window && reparent.parent != host->window) {
          host->child = 0;
          // A manager finishing late with a window it had let go of puts it back on the root.
          if (reparent.parent == display_->root && !hasProperty(c, reparent.window, display_->wmState))
            handler.finishAdoption(*host, reparent.window, true);
          else
            handler.takeFromWindowManager(*host, reparent.window);
          break;
        }
      }
      break;
    }
    case DestroyNotify: {
      // Another program destroyed a window of the client's: it is gone as if it had been let
      // go of, and reported so.
      if (auto destroyed = hosts_.find(e.xdestroywindow.window); destroyed != hosts_.end()) {
        const NativeWindowId id = destroyed->first;
        hosts_.erase(destroyed);
        events_.deliver(windowEvent(id, WindowEventKind::Destroyed));
        break;
      }
      for (auto& [id, host] : hosts_) {
        host->candidates.erase(e.xdestroywindow.window);
        if (host->child == e.xdestroywindow.window)
          host->child = 0; // the window stays, empty
        if (host->withdrawing == e.xdestroywindow.window) {
          host->withdrawing = 0;
          host->withdrawTimer.reset();
        }
      }
      break;
    }
    case FocusIn: {
      Host* host = hostOf(e.xfocus.window);
      if (!host || e.xfocus.detail == NotifyPointer)
        break;
      // Whenever the focus lands on the host itself (from elsewhere, or back from the hosted
      // window under click-to-focus), it goes on to the hosted window.
      if (e.xfocus.detail != NotifyVirtual && e.xfocus.detail != NotifyNonlinearVirtual)
        handler.focusChild(*host, CurrentTime);
      // Moves between the host and the hosted window (Inferior) and grabs (menus) are no
      // change of the window's focus.
      if (!host->focused && e.xfocus.mode != NotifyGrab && e.xfocus.detail != NotifyInferior) {
        host->focused = true;
        handler.report(*host, windowEvent(host->window, WindowEventKind::Focused));
      }
      break;
    }
    case FocusOut: {
      Host* host = hostOf(e.xfocus.window);
      if (!host || !host->focused || e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior ||
          e.xfocus.mode == NotifyGrab)
        break;
      host->focused = false;
      handler.report(*host, windowEvent(host->window, WindowEventKind::Blurred));
      break;
    }
    case MapRequest: {
      if (Host* host = hostOf(e.xmaprequest.parent); host && e.xmaprequest.window == host->child)
        XMapWindow(c, host->child);
      break;
    }
    case ConfigureRequest: {
      // The hosted window asked for another size or place: it keeps filling the host, and is
      // told so (a request not granted as asked is answered with a synthetic notice).
      if (Host* host = hostOf(e.xconfigurerequest.parent);
          host && e.xconfigurerequest.window == host->child) {
        XMoveResizeWindow(c, host->child, 0, 0, static_cast<unsigned>(host->width),
                          static_cast<unsigned>(host->height));
        handler.tellChildGeometry(*host);
      }
      break;
    }
    case ClientMessage: {
      if (e.xclient.message_type == display_->netWmState && e.xclient.format == 32) {
        // The hosted window asks its window manager (this layer) for fullscreen: a page's
        // element went fullscreen, or left it.
        for (auto& [id, candidate] : hosts_) {
          if (candidate->child != e.xclient.window)
            continue;
          const Atom fullscreen = display_->netWmStateFullscreen;
          if (static_cast<Atom>(e.xclient.data.l[1]) != fullscreen &&
              static_cast<Atom>(e.xclient.data.l[2]) != fullscreen)
            break;
          const long action = e.xclient.data.l[0];
          handler.setFullscreen(*candidate, action == 2 ? !candidate->fullscreen : action == 1);
        }
        break;
      }
      Host* host = hostOf(e.xclient.window);
      if (!host || e.xclient.message_type != display_->wmProtocols || e.xclient.format != 32)
        break;
      const Atom protocol = static_cast<Atom>(e.xclient.data.l[0]);
      if (protocol == display_->wmDeleteWindow)
        events_.deliver(windowEvent(host->window, WindowEventKind::CloseRequested));
      else if (protocol == display_->wmTakeFocus)
        handler.takeFocus(*host, static_cast<Time>(e.xclient.data.l[1]));
      break;
    }
    default:
      break;
    }
  }
  // No flush here: the last XPending sent what was written, and a flush may read events into
  // Xlib's queue that the loop would then sleep on.
}

void X11WindowLayer::hideWindow(NativeWindowId id) {
  auto found = hosts_.find(id);
  if (found == hosts_.end())
    return;
  Host& host = *found->second;
  ::Display* c = display_->connection;
  host.hidden = true;
  XWithdrawWindow(c, host.window, DefaultScreen(c));
  EventHandler{*display_, loop_, events_}.writeChildState(host);
  XFlush(c);
}

void X11WindowLayer::showWindow(NativeWindowId id) {
  auto found = hosts_.find(id);
  if (found == hosts_.end())
    return;
  Host& host = *found->second;
  ::Display* c = display_->connection;
  host.hidden = false;
  EventHandler{*display_, loop_, events_}.writeChildState(host);
  XMapWindow(c, host.window);
  XFlush(c);
}

} // namespace palmora
