#pragma once
// A drag source of the test's own on an X display, speaking XDND version 5 as a dragging
// program does: it owns XdndSelection and serves its data by type, sends the enter, position,
// drop and leave messages, and records the target's status and finished answers.
// One thread only, on a connection of its own; include it after the test framework (Xlib's
// macros None and Bool clash with names there).

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace palmora {

// An XdndStatus or XdndFinished as the target sent it.
struct XdndAnswer {
  ::Window target = 0;
  bool accepted = false;
  std::string action; // the action's atom name, empty for None
};

class X11DropSource {
public:
  // `data`: what the source serves for each type it offers.
  X11DropSource(::Display* connection, std::map<std::string, std::string> data)
      : connection_(connection), data_(std::move(data)) {
    ::Window root = DefaultRootWindow(connection_);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(connection_, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &attributes);
  }

  ~X11DropSource() {
    XDestroyWindow(connection_, window_);
    XSync(connection_, False);
  }

  X11DropSource(const X11DropSource&) = delete;
  X11DropSource& operator=(const X11DropSource&) = delete;

  ::Window window() const { return window_; }

  // Starts a drag over `target` offering `types` (in the message when three or fewer, else in
  // XdndTypeList), taking the selection first as a source does when the drag begins.
  void enter(::Window target, const std::vector<std::string>& types) {
    std::vector<long> atoms;
    for (const std::string& type : types)
      atoms.push_back(static_cast<long>(atom(type.c_str())));
    XSetSelectionOwner(connection_, atom("XdndSelection"), window_, serverTime());
    const bool listed = atoms.size() > 3;
    if (listed)
      XChangeProperty(connection_, window_, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XEvent message = clientMessage(target, "XdndEnter");
    message.xclient.data.l[1] = (5L << 24) | (listed ? 1 : 0);
    for (std::size_t i = 0; !listed && i < atoms.size(); ++i)
      message.xclient.data.l[2 + i] = atoms[i];
    send(target, message);
  }

  // The pointer at (rootX, rootY) on the screen, asking for a copy.
  void position(::Window target, int rootX, int rootY) {
    XEvent message = clientMessage(target, "XdndPosition");
    message.xclient.data.l[2] = (static_cast<long>(rootX) << 16) | (rootY & 0xFFFF);
    message.xclient.data.l[3] = static_cast<long>(serverTime());
    message.xclient.data.l[4] = static_cast<long>(atom("XdndActionCopy"));
    send(target, message);
  }

  void drop(::Window target) {
    XEvent message = clientMessage(target, "XdndDrop");
    message.xclient.data.l[2] = static_cast<long>(serverTime());
    send(target, message);
  }

  void leave(::Window target) { send(target, clientMessage(target, "XdndLeave")); }

  // Handles what has arrived: serves selection requests and records the target's answers.
  void pump() {
    while (XPending(connection_) > 0) {
      XEvent event;
      XNextEvent(connection_, &event);
      if (event.type == SelectionRequest)
        serve(event.xselectionrequest);
      else if (event.type == ClientMessage && event.xclient.window == window_)
        record(event.xclient);
    }
  }

  std::vector<XdndAnswer> statuses;
  std::vector<XdndAnswer> finishes;
  std::vector<std::string> requestedTypes; // the types the target converted the selection to

private:
  Atom atom(const char* name) const { return XInternAtom(connection_, name, False); }

  // Now on the server's clock, got as programs get it: from a change of their own (a source
  // would take the time of the pointer's latest event).
  Time serverTime() {
    XChangeProperty(connection_, window_, atom("PALMORA_TEST_TIME"), XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent event;
    XWindowEvent(connection_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  XEvent clientMessage(::Window target, const char* type) const {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = target;
    message.xclient.message_type = atom(type);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(window_);
    return message;
  }

  void send(::Window target, XEvent message) {
    XSendEvent(connection_, target, False, NoEventMask, &message);
    XSync(connection_, False);
  }

  void serve(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Requestors from before ICCCM 2 name no property: the target stands in for it.
    reply.xselection.property = request.property == None ? request.target : request.property;
    char* name = XGetAtomName(connection_, request.target);
    std::string type = name ? name : "";
    if (name)
      XFree(name);
    requestedTypes.push_back(type);
    auto found = data_.find(type);
    if (request.selection != atom("XdndSelection") || found == data_.end())
      reply.xselection.property = None;
    else
      XChangeProperty(connection_, request.requestor, reply.xselection.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(found->second.data()),
                      static_cast<int>(found->second.size()));
    XSendEvent(connection_, request.requestor, False, NoEventMask, &reply);
    XSync(connection_, False);
  }

  void record(const XClientMessageEvent& message) {
    const bool status = message.message_type == atom("XdndStatus");
    if (!status && message.message_type != atom("XdndFinished"))
      return;
    XdndAnswer answer;
    answer.target = static_cast<::Window>(message.data.l[0]);
    answer.accepted = (message.data.l[1] & 1) != 0;
    // The action is the fifth item of a status, the third of a finished message.
    const Atom action = static_cast<Atom>(message.data.l[status ? 4 : 2]);
    if (action != None) {
      char* name = XGetAtomName(connection_, action);
      answer.action = name ? name : "";
      if (name)
        XFree(name);
    }
    (status ? statuses : finishes).push_back(answer);
  }

  ::Display* connection_;
  std::map<std::string, std::string> data_;
  ::Window window_ = 0;
};

} // namespace palmora
