/*
 * Tells the user that no browser engine is installed, either in a dialog whose middle span is a
 * link opened in the user's browser, or as plain text on standard error. The three dialog spans
 * join to exactly the text that missingRuntimeText builds, so both ways say the same words.
 */
#include "platform/missing_runtime_dialog.h"

#include <cstdio>
#include <vector>

#include "platform/x11_error_dialog.h"

namespace palmora {

namespace {

constexpr const char* kDownloadPage = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

} // namespace

std::string missingRuntimeText() {
  return std::string(
             "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ") +
         kDownloadPage +
         "\n\nYou may have it installed on another user account, but it is not available for this one.\n";
}

void showMissingRuntime(bool onDisplay) {
  if (onDisplay) {
    std::vector<DialogSpan> content{
        {"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ", ""},
        {kDownloadPage, kDownloadPage},
        {"\n\nYou may have it installed on another user account, but it is not available for this one.\n",
         ""}};
    // When showErrorDialog returns false, control falls through to standard error, just as when
    // there is no display.
    if (showErrorDialog("Error", content, openInUsersBrowser))
      return;
  }
  // No display to show it on: the text goes where the user can still read it.
  std::fputs("Error\n", stderr);
  std::fputs(missingRuntimeText().c_str(), stderr);
  std::fflush(stderr);
}

} // namespace palmora
