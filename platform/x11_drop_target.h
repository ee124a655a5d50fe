#pragma once
// The client window's own drop target on X11 (the XDND protocol, version 5): it takes file
// drags from other programs and reports them as drag events, so the hosted engine never sees a
// drop and a dropped file never replaces the page.

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_layer.h"

namespace palmora {

// The file paths of a text/uri-list: file URIs only, percent-decoded; comments and other
// schemes are left out.
std::vector<std::string> filePathsOfUriList(std::string_view uriList);

class X11DropTarget {
public:
  using Report = std::function<void(WindowEvent event)>;

  // Marks `window` as a drop target; `report` receives its drag events (window field unset).
  X11DropTarget(::Display* connection, ::Window window, Report report);

  // True when the event was the drop target's.
  bool handle(const XEvent& event);

private:
  void onEnter(const XClientMessageEvent& message);
  void onPosition(const XClientMessageEvent& message);
  void onLeave();
  void onDrop(const XClientMessageEvent& message);
  void onSelection(const XSelectionEvent& selection);
  // A message of `type` from this target to the current source, its first item filled in.
  XEvent answerToSource(Atom type) const;
  void sendStatus();
  void finish();
  void reportEntered();
  void reset();
  Atom atom(const char* name) const { return XInternAtom(connection_, name, False); }

  ::Display* connection_;
  ::Window window_;
  Report report_;
  Atom enter_, position_, status_, leave_, drop_, finished_, selection_, typeList_, actionCopy_, uriList_,
      property_;

  ::Window source_ = 0;
  bool offersFiles_ = false;
  bool entered_ = false;
  bool dropPending_ = false;
  std::optional<WindowPoint> position_at_;
  std::optional<std::vector<std::string>> paths_;
};

} // namespace palmora
