/*
 * Runs a self-contained modal error box on a display connection of its own. showErrorDialog opens
 * the display and font, and has Box lay the spans out as placed words before the window exists,
 * since the window's fixed size comes from the layout. It then decorates the window as a
 * fixed-size dialog and loops on X events and the termination-signal descriptor until Box::done is
 * set. Box holds the connection, font, layout, link targets and keyboard focus; paint draws from
 * that state, and linkAt and onButton hit-test it.
 */
#include "platform/x11_error_dialog.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/termination_signals.h"

namespace palmora {
namespace {

constexpr int kTextWidth = 440; // the text wraps at this width
constexpr int kIconSize = 32;
constexpr int kIconGap = 16;
constexpr int kLineGap = 4;

// x is relative to Layout::textX, line counts rows from 0, and width is the word's advance.
struct PlacedWord {
  std::string text;
  int x = 0;
  int line = 0;
  int width = 0;
  int link = -1; // index into the links, or -1
};

// width and height are of the whole window, with margins, icon and button row included; textX and
// textY are the text's top-left corner.
struct Layout {
  std::vector<PlacedWord> words;
  int lines = 0;
  int width = 0;
  int height = 0;
  int lineHeight = 0;
  int textX = 0;
  int textY = 0;
};

struct Box {
  ::Display* c = nullptr;
  ::Window window = 0;
  XftFont* font = nullptr;
  XftDraw* draw = nullptr;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  std::vector<std::string> links;
  Layout layout;
  int focus = -1; // -1: the OK button; otherwise a link index
  bool done = false;

  // Uses the advance (xOff), so words placed one after another follow the font's own spacing.
  int textWidth(const std::string& text) const {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(c, font, reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()),
                       &extents);
    return extents.xOff;
  }

  void lay(const std::vector<DialogSpan>& content) {
    layout.lineHeight = font->ascent + font->descent + kLineGap;
    layout.textX = kDialogMargin + kIconSize + kIconGap;
    layout.textY = kDialogMargin;
    int x = 0;
    int line = 0;
    int widest = 0;
    const int space = textWidth(" ");
    for (const DialogSpan& span : content) {
      int link = -1;
      if (!span.link.empty()) {
        // Each linked span gets its own index, even when two spans share a target.
        links.push_back(span.link);
        link = static_cast<int>(links.size()) - 1;
      }
      std::size_t at = 0;
      while (at < span.text.size()) {
        if (span.text[at] == '\n') {
          ++line;
          x = 0;
          ++at;
          continue;
        }
        if (span.text[at] == ' ') {
          if (x > 0)
            x += space;
          ++at;
          continue;
        }
        std::size_t end = span.text.find_first_of(" \n", at);
        if (end == std::string::npos)
          end = span.text.size();
        std::string word = span.text.substr(at, end - at);
        const int width = textWidth(word);
        if (x > 0 && x + width > kTextWidth) {
          ++line;
          x = 0;
        }
        layout.words.push_back({word, x, line, width, link});
        x += width;
        widest = std::max(widest, x);
        at = end;
      }
    }
    // A trailing partial line counts; text ending in "\n" adds none, and empty content gives 0
    // lines.
    layout.lines = line + (x > 0 ? 1 : 0);
    // At least half the wrap width (220) wide and at least as tall as the icon, with the button
    // row below the text.
    layout.width = layout.textX + std::max(widest, kTextWidth / 2) + kDialogMargin;
    layout.height = layout.textY + std::max(layout.lines * layout.lineHeight, kIconSize) + kDialogMargin +
                    kDialogButtonHeight + kDialogMargin;
  }

  // Allocated per call; paint frees each colour it allocates.
  XftColor color(const char* name) const {
    XftColor made{};
    XftColorAllocName(c, visual, colormap, name, &made);
    return made;
  }

  // The button sits in the bottom-right corner, kDialogMargin from both edges.
  int buttonX() const { return layout.width - kDialogMargin - kDialogButtonWidth; }
  int buttonY() const { return layout.height - kDialogMargin - kDialogButtonHeight; }

  // Repaints the whole window from the layout and focus; it runs on the last Expose of a series
  // and after each Tab.
  void paint() {
    XftColor background = color("#f3f3f3");
    XftColor text = color("#1a1a1a");
    XftColor linkColour = color("#0b5cad");
    XftColor error = color("#c42b1c");
    XftColor white = color("#ffffff");
    XftColor border = color("#8a8a8a");
    XftDrawRect(draw, &background, 0, 0, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height));
    // The error sign: a red disc with a white cross.
    GC gc = XCreateGC(c, window, 0, nullptr);
    XSetForeground(c, gc, error.pixel);
    // Angles are in 64ths of a degree, so 360 * 64 is the full disc.
    XFillArc(c, window, gc, kDialogMargin, kDialogMargin, kIconSize, kIconSize, 0, 360 * 64);
    XSetForeground(c, gc, white.pixel);
    XSetLineAttributes(c, gc, 3, LineSolid, CapRound, JoinRound);
    // The cross runs corner to corner, 10 pixels inside the icon's square.
    const int a = kDialogMargin + 10;
    const int b = kDialogMargin + kIconSize - 10;
    XDrawLine(c, window, gc, a, a, b, b);
    XDrawLine(c, window, gc, a, b, b, a);
    XFreeGC(c, gc);
    for (const PlacedWord& word : layout.words) {
      const int x = layout.textX + word.x;
      const int baseline = layout.textY + word.line * layout.lineHeight + font->ascent;
      XftColor* colour = word.link >= 0 ? &linkColour : &text;
      XftDrawStringUtf8(draw, colour, font, x, baseline, reinterpret_cast<const FcChar8*>(word.text.data()),
                        static_cast<int>(word.text.size()));
      if (word.link >= 0) {
        XftDrawRect(draw, colour, x, baseline + 2, static_cast<unsigned>(word.width), 1);
        if (focus == word.link)
          XftDrawRect(draw, colour, x, baseline + 4, static_cast<unsigned>(word.width), 1);
      }
    }
    const int bx = buttonX();
    const int by = buttonY();
    // A 2-pixel frame: the outer rectangle is in the link colour when OK has the focus, and a
    // white one inset by 2 pixels is drawn over it.
    XftDrawRect(draw, focus < 0 ? &linkColour : &border, bx, by, kDialogButtonWidth, kDialogButtonHeight);
    XftDrawRect(draw, &white, bx + 2, by + 2, kDialogButtonWidth - 4, kDialogButtonHeight - 4);
    const std::string ok = "OK";
    // Centred across by the label's advance; down, the baseline sits halfway, with ascent and
    // descent balanced.
    XftDrawStringUtf8(draw, &text, font, bx + (kDialogButtonWidth - textWidth(ok)) / 2,
                      by + (kDialogButtonHeight + font->ascent - font->descent) / 2,
                      reinterpret_cast<const FcChar8*>(ok.data()), static_cast<int>(ok.size()));
    for (XftColor* used : {&background, &text, &linkColour, &error, &white, &border})
      XftColorFree(c, visual, colormap, used);
    XFlush(c);
  }

  // Hit boxes are whole line-height rows under each linked word; the gaps between the words of a
  // link are no hit, and the first word hit wins.
  int linkAt(int x, int y) const {
    for (const PlacedWord& word : layout.words) {
      const int left = layout.textX + word.x;
      const int top = layout.textY + word.line * layout.lineHeight;
      if (word.link >= 0 && x >= left && x < left + word.width && y >= top && y < top + layout.lineHeight)
        return word.link;
    }
    return -1;
  }

  // Half-open: the right and bottom edges lie outside.
  bool onButton(int x, int y) const {
    return x >= buttonX() && x < buttonX() + kDialogButtonWidth && y >= buttonY() &&
           y < buttonY() + kDialogButtonHeight;
  }
};

void setUtf8Property(::Display* c, ::Window window, const char* name, const std::string& text) {
  XChangeProperty(c, window, XInternAtom(c, name, False), XInternAtom(c, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

} // namespace

// The first child resets its signals, starts its own session and forks the opener, then exits at
// once. The parent reaps only that child, so waitpid returns quickly and the orphaned opener is
// reaped by the system. Status 127 marks an exec that failed. When the first fork fails, nothing
// is started or waited for.
void openInUsersBrowser(const std::string& target) {
  // Detached twice over: the opener outlives nothing of ours and leaves no zombie behind.
  pid_t child = ::fork();
  if (child == 0) {
    restoreSignalsForChild();
    ::setsid();
    if (::fork() == 0) {
      ::execlp("xdg-open", "xdg-open", target.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::_exit(0);
  }
  if (child > 0)
    ::waitpid(child, nullptr, 0);
}

Result<void> showErrorDialog(const std::string& title, const std::vector<DialogSpan>& content,
                             const std::function<void(const std::string&)>& openLink) {
  // An unset or empty DISPLAY fails before any connection is tried.
  const char* name = std::getenv("DISPLAY");
  ::Display* c = name && *name ? XOpenDisplay(name) : nullptr;
  if (!c)
    return makeError("no display for the message box");
  Box box;
  box.c = c;
  const int screen = DefaultScreen(c);
  box.visual = DefaultVisual(c, screen);
  box.colormap = DefaultColormap(c, screen);
  box.font = XftFontOpenName(c, screen, "sans-serif:size=10");
  // Without a font no text can be measured, so the connection is closed and the call fails.
  if (!box.font) {
    XCloseDisplay(c);
    return makeError("no font for the message box");
  }
  // Laid out first: the window is created at the layout's size.
  box.lay(content);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(c, screen);
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          StructureNotifyMask;
  box.window = XCreateWindow(c, RootWindow(c, screen), 0, 0, static_cast<unsigned>(box.layout.width),
                             static_cast<unsigned>(box.layout.height), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XStoreName(c, box.window, title.c_str());
  setUtf8Property(c, box.window, "_NET_WM_NAME", title);
  XClassHint classHint{const_cast<char*>("palmora"), const_cast<char*>("Palmora")};
  XSetClassHint(c, box.window, &classHint);
  Atom dialogType = XInternAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(c, box.window, XInternAtom(c, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialogType), 1);
  Atom deleteWindow = XInternAtom(c, "WM_DELETE_WINDOW", False);
  // The close button then arrives as a ClientMessage carrying deleteWindow, which ends the loop.
  XSetWMProtocols(c, box.window, &deleteWindow, 1);
  XWMHints hints{};
  hints.flags = InputHint;
  // Input True lets the window manager set the keyboard focus on the box directly.
  hints.input = True;
  XSetWMHints(c, box.window, &hints);
  // A fixed size, centred by the window manager when it places dialogs.
  XSizeHints* size = XAllocSizeHints();
  if (size) {
    // Equal minimum and maximum fix the size.
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = box.layout.width;
    size->min_height = size->max_height = box.layout.height;
    XSetWMNormalHints(c, box.window, size);
    XFree(size);
  }
  // Moved and closed only, with a title and a border: window managers otherwise offer to
  // minimise even a dialog.
  constexpr long kMotifFunctionsAndDecorations = 1 | 2;
  constexpr long kMotifMove = 4, kMotifClose = 32;
  constexpr long kMotifBorder = 2, kMotifTitle = 8, kMotifMenu = 16;
  // Five longs: flags, functions, decorations, input mode and status; the flags make only the
  // functions and decorations fields count.
  long motif[5] = {kMotifFunctionsAndDecorations, kMotifMove | kMotifClose,
                   kMotifBorder | kMotifTitle | kMotifMenu, 0, 0};
  Atom motifHints = XInternAtom(c, "_MOTIF_WM_HINTS", False);
  XChangeProperty(c, box.window, motifHints, motifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  box.draw = XftDrawCreate(c, box.window, box.visual, box.colormap);
  // Shown only over links; freed after the loop.
  Cursor hand = XCreateFontCursor(c, XC_hand2);
  bool handShown = false;
  XMapRaised(c, box.window);
  XFlush(c);

  // A signal asking the client to end closes the box first; the signal is handled once it is gone.
  const int signals = terminationSignalDescriptor();
  bool signalled = false;
  while (!box.done) {
    // Xlib may already hold events it read ahead, so its queue is checked before sleeping; poll
    // then waits on the display and, when the descriptor exists, on the signals.
    if (XPending(c) == 0) {
      pollfd readable[2] = {{ConnectionNumber(c), POLLIN, 0}, {signals, POLLIN, 0}};
      // A signal wins even when display data is ready too; a failed or interrupted poll just
      // loops.
      if (::poll(readable, signals >= 0 ? 2 : 1, -1) > 0 && (readable[1].revents & POLLIN) != 0) {
        signalled = true;
        break;
      }
      continue;
    }
    XEvent e;
    XNextEvent(c, &e);
    switch (e.type) {
    case MapNotify:
      // Without a window manager nobody gives the box the keyboard.
      XSetInputFocus(c, box.window, RevertToParent, CurrentTime);
      break;
    case Expose:
      // Only the last Expose of a series paints, as paint redraws everything.
      if (e.xexpose.count == 0)
        box.paint();
      break;
    case MotionNotify: {
      const bool overLink = box.linkAt(e.xmotion.x, e.xmotion.y) >= 0;
      // The cursor changes only when the pointer crosses into or out of a link.
      if (overLink != handShown) {
        XDefineCursor(c, box.window, overLink ? hand : None);
        handShown = overLink;
      }
      break;
    }
    case ButtonRelease:
      if (e.xbutton.button != Button1)
        break;
      // A link click opens the link and keeps the box; a release outside both links and button
      // does nothing.
      if (int link = box.linkAt(e.xbutton.x, e.xbutton.y); link >= 0)
        openLink(box.links[static_cast<std::size_t>(link)]);
      else if (box.onButton(e.xbutton.x, e.xbutton.y))
        box.done = true;
      break;
    case KeyPress: {
      // Index 0 ignores Shift, so Shift+Tab may still read as Tab; the ShiftMask check below sets
      // the direction.
      const KeySym key = XLookupKeysym(&e.xkey, 0);
      if (key == XK_Escape) {
        box.done = true;
      } else if (key == XK_Return || key == XK_KP_Enter || key == XK_space) {
        if (box.focus < 0)
          box.done = true;
        else
          openLink(box.links[static_cast<std::size_t>(box.focus)]);
      } else if (key == XK_Tab || key == XK_ISO_Left_Tab) {
        // Tab walks the links and the button, as in the system's own message boxes.
        const int stops = static_cast<int>(box.links.size()) + 1;
        const bool back = key == XK_ISO_Left_Tab || (e.xkey.state & ShiftMask);
        int index = box.focus < 0 ? stops - 1 : box.focus;
        index = (index + (back ? stops - 1 : 1)) % stops;
        box.focus = index == stops - 1 ? -1 : index;
        box.paint();
      }
      break;
    }
    case ClientMessage:
      if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow)
        box.done = true;
      break;
    default:
      break;
    }
  }
  // The Xft draw and font go before the window, the display last.
  XFreeCursor(c, hand);
  XftDrawDestroy(box.draw);
  XftFontClose(c, box.font);
  XDestroyWindow(c, box.window);
  XCloseDisplay(c);
  if (signalled)
    handleTerminationSignals();
  // Success whether the user or a signal ended the box.
  return {};
}

} // namespace palmora
