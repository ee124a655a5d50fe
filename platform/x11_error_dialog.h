#pragma once
// A small modal error box of the client's own on X11: an error sign, a text that may hold links,
// and an OK button. It blocks until OK, Enter, Esc or the close button ends it; a link opens in
// the user's browser and the box stays.

#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace palmora {

// A piece of the box's text; with a link target it shows as a link. "\n" breaks the line.
struct DialogSpan {
  std::string text;
  std::string link;
};

// Where the OK button sits: this far from the right and bottom edges, this large.
inline constexpr int kDialogMargin = 16;
inline constexpr int kDialogButtonWidth = 88;
inline constexpr int kDialogButtonHeight = 30;

// Fails when no display can be opened; `openLink` gets the target of a link the user follows.
Result<void> showErrorDialog(const std::string& title, const std::vector<DialogSpan>& content,
                             const std::function<void(const std::string&)>& openLink);

// Starts `xdg-open target` on its own, not waiting for it.
void openInUsersBrowser(const std::string& target);

} // namespace palmora
