#pragma once
// Telling the user that no browser engine is installed: a dialog with the download page as a
// link, or the same text on standard error where there is no display.

#include <string>

namespace palmora {

// The text of the dialog shown when no browser engine is installed.
std::string missingRuntimeText();

// Returns once the user has been told; `onDisplay` is false when there is no display to show the
// dialog on.
void showMissingRuntime(bool onDisplay);

} // namespace palmora
