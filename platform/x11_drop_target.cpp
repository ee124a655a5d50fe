/*
 * Takes XDND file drags on one window and turns them into drag events for the `report` callback.
 * The constructor interns the protocol atoms and advertises the version on XdndAware. handle
 * routes the source's client messages and the selection answer to the on* methods, which share the
 * per-drag state: source, whether text/uri-list is offered, position, paths, whether DragEntered
 * was sent, and whether a drop waits. Enter asks for the paths at once, and DragEntered goes out
 * when both a position and the paths are known, whichever arrives last. finish answers
 * XdndFinished and clears the state through reset.
 */
#include "platform/x11_drop_target.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/x11_property.h"
#include "support/percent_encoding.h"

namespace palmora {
namespace {

constexpr long kProtocolVersion = 5;

// A path never holds a NUL: such a name is no file of this system.
std::optional<std::string> pathOfUriPath(std::string_view text) {
  std::string decoded = percentDecode(text);
  if (decoded.find('\0') != std::string::npos)
    return std::nullopt;
  return decoded;
}

} // namespace

std::vector<std::string> filePathsOfUriList(std::string_view uriList) {
  std::vector<std::string> paths;
  while (!uriList.empty()) {
    std::size_t end = uriList.find('\n');
    std::string_view line = uriList.substr(0, end);
    uriList.remove_prefix(end == std::string_view::npos ? uriList.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    constexpr std::string_view kScheme = "file://";
    if (line.size() < kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), line.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); }))
      continue;
    std::string_view rest = line.substr(kScheme.size());
    // file://host/path: the path starts at the first slash after the (usually empty) host.
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      continue;
    std::string_view host = rest.substr(0, slash);
    // A named host other than localhost drops the line.
    if (!host.empty() && host != "localhost")
      continue;
    // The slash is kept, so the path stays absolute.
    if (std::optional<std::string> path = pathOfUriPath(rest.substr(slash)))
      paths.push_back(std::move(*path));
  }
  return paths;
}

X11DropTarget::X11DropTarget(::Display* connection, ::Window window, Report report)
    : connection_(connection), window_(window), report_(std::move(report)) {
  // Interned once here; every later message is compared against these atoms.
  enter_ = atom("XdndEnter");
  position_ = atom("XdndPosition");
  status_ = atom("XdndStatus");
  leave_ = atom("XdndLeave");
  drop_ = atom("XdndDrop");
  finished_ = atom("XdndFinished");
  selection_ = atom("XdndSelection");
  typeList_ = atom("XdndTypeList");
  actionCopy_ = atom("XdndActionCopy");
  uriList_ = atom("text/uri-list");
  // The window property that receives the converted selection; onSelection reads and deletes it.
  property_ = atom("PALMORA_DROPPED_FILES");
  long version = kProtocolVersion;
  // Format 32 with one item, passed in a C long as Xlib takes 32-bit properties.
  XChangeProperty(connection_, window_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
}

// Any other client message type, or one not in format 32, returns false so the caller can handle
// it, as the window layer does with WM_PROTOCOLS.
bool X11DropTarget::handle(const XEvent& event) {
  if (event.type == SelectionNotify && event.xselection.requestor == window_ &&
      event.xselection.selection == selection_) {
    onSelection(event.xselection);
    return true;
  }
  if (event.type != ClientMessage || event.xclient.window != window_ || event.xclient.format != 32)
    return false;
  const XClientMessageEvent& message = event.xclient;
  if (message.message_type == enter_)
    onEnter(message);
  else if (message.message_type == position_)
    onPosition(message);
  else if (message.message_type == leave_)
    onLeave();
  else if (message.message_type == drop_)
    onDrop(message);
  else
    return false;
  return true;
}

void X11DropTarget::onEnter(const XClientMessageEvent& message) {
  // A new enter discards whatever an earlier, unfinished drag left behind.
  reset();
  // Later position and drop messages are checked against this source.
  source_ = static_cast<::Window>(message.data.l[0]);
  std::vector<Atom> types;
  // Bit 0 of l[1] means the types don't fit in l[2] to l[4]; then up to 1024 atoms are read from
  // XdndTypeList.
  if (message.data.l[1] & 1) {
    // More than three types: they are listed on the source window.
    if (std::optional<X11PropertyValue> listed = readX11Property(connection_, source_, typeList_, XA_ATOM, 1024))
      types.assign(listed->numbers.begin(), listed->numbers.end());
  } else {
    // A zero slot never equals the text/uri-list atom.
    for (int i = 2; i <= 4; ++i)
      types.push_back(static_cast<Atom>(message.data.l[i]));
  }
  offersFiles_ = std::find(types.begin(), types.end(), uriList_) != types.end();
  // The paths are read at once, so the enter event can carry them.
  if (offersFiles_)
    XConvertSelection(connection_, selection_, uriList_, property_, window_, CurrentTime);
}

void X11DropTarget::onPosition(const XClientMessageEvent& message) {
  if (static_cast<::Window>(message.data.l[0]) != source_)
    return;
  // l[2] packs the root position, x in the high 16 bits and y in the low: 0x00640032 gives x 100,
  // y 50.
  const int rootX = static_cast<int>((message.data.l[2] >> 16) & 0xFFFF);
  const int rootY = static_cast<int>(message.data.l[2] & 0xFFFF);
  int x = 0;
  int y = 0;
  ::Window ignored = 0;
  XTranslateCoordinates(connection_, DefaultRootWindow(connection_), window_, rootX, rootY, &x, &y, &ignored);
  position_at_ = WindowPoint{x, y};
  // Every position is answered, files or not, so the source can show accept or refuse.
  sendStatus();
  if (!offersFiles_)
    return;
  // DragEntered goes out here only if the paths already came, else from onSelection; no
  // DraggedOver precedes it.
  if (!entered_) {
    if (paths_)
      reportEntered();
    return;
  }
  WindowEvent over;
  over.kind = WindowEventKind::DraggedOver;
  over.position = *position_at_;
  report_(std::move(over));
}

void X11DropTarget::onLeave() {
  if (entered_)
    report_(windowEvent(0, WindowEventKind::DragLeft));
  reset();
}

void X11DropTarget::onDrop(const XClientMessageEvent& message) {
  if (static_cast<::Window>(message.data.l[0]) != source_)
    return;
  // A drop with no files offered, or before any position, is refused at once.
  if (!offersFiles_ || !position_at_) {
    finish();
    return;
  }
  // The paths may still be on their way; onSelection finishes the drop when they arrive.
  dropPending_ = true;
  if (paths_)
    finish();
}

void X11DropTarget::onSelection(const XSelectionEvent& selection) {
  std::vector<std::string> paths;
  // None means the owner could not convert; the paths stay empty.
  if (selection.property != None) {
    std::optional<X11PropertyValue> list =
        readX11Property(connection_, window_, property_, AnyPropertyType, 1 << 20, true);
    if (list)
      paths = filePathsOfUriList(list->text);
  }
  // source_ is 0 after reset: an answer arriving after leave or finish is dropped.
  if (!source_)
    return;
  // Set even when empty, so a waiting drop is then finished, with an empty list.
  paths_ = std::move(paths);
  if (!entered_ && position_at_)
    reportEntered();
  if (dropPending_)
    finish();
}

// Needs both paths_ and position_at_ set; callers check first.
void X11DropTarget::reportEntered() {
  entered_ = true;
  WindowEvent entered;
  entered.kind = WindowEventKind::DragEntered;
  entered.paths = *paths_;
  entered.position = *position_at_;
  report_(std::move(entered));
}

XEvent X11DropTarget::answerToSource(Atom type) const {
  // Zero-initialised, so the data items not filled in stay 0.
  XEvent answer{};
  answer.xclient.type = ClientMessage;
  answer.xclient.window = source_;
  answer.xclient.message_type = type;
  answer.xclient.format = 32;
  answer.xclient.data.l[0] = static_cast<long>(window_);
  return answer;
}

void X11DropTarget::sendStatus() {
  XEvent status = answerToSource(status_);
  // Accepted files; positions wanted on every move (empty rectangle).
  status.xclient.data.l[1] = offersFiles_ ? 3 : 2;
  status.xclient.data.l[4] = offersFiles_ ? static_cast<long>(actionCopy_) : None;
  XSendEvent(connection_, source_, False, NoEventMask, &status);
}

void X11DropTarget::finish() {
  const bool accepted = offersFiles_ && paths_ && position_at_;
  if (accepted) {
    // DragEntered always precedes Dropped, even when the drop came before the paths.
    if (!entered_)
      reportEntered();
    WindowEvent dropped;
    dropped.kind = WindowEventKind::Dropped;
    dropped.paths = *paths_;
    dropped.position = *position_at_;
    report_(std::move(dropped));
  }
  XEvent done = answerToSource(finished_);
  done.xclient.data.l[1] = accepted ? 1 : 0;
  done.xclient.data.l[2] = accepted ? static_cast<long>(actionCopy_) : None;
  XSendEvent(connection_, source_, False, NoEventMask, &done);
  // source_ is cleared, so further messages from this source are ignored until a new enter.
  reset();
}

void X11DropTarget::reset() {
  source_ = 0;
  offersFiles_ = false;
  entered_ = false;
  dropPending_ = false;
  position_at_.reset();
  paths_.reset();
}

} // namespace palmora
