// A user signs in to a hosted page in the client's window on a virtual X display: the browser
// neither offers to save the password nor keeps it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../test_files.h"
#include "engine_run.h"
#include "platform/x11_window_layer.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace palmora {
namespace {

using namespace display_probe;

// The page after signing in is one colour only, so anything the browser draws over it shows.
constexpr int kPageRed = 18;
constexpr int kPageGreen = 140;
constexpr int kPageBlue = 98;

// The page posts 'focused' whether the user field gains focus after the script runs or already has
// it through autofocus. 'painted' is buffered, so a paint before the observer existed still
// counts. Input is reported as the user name's text but only the password's length.
constexpr const char* kSignInPage = R"(<!doctype html><title>Sign in</title>
<form action="/signed-in" method="post">
  <input id="user" name="username" autocomplete="username" autofocus>
  <input id="password" name="password" type="password" autocomplete="current-password">
  <button type="submit">Sign in</button>
</form>
<script>
  const post = (text) => window.ipc.postMessage(text);
  user.addEventListener('focus', () => post('focused'));
  if (document.activeElement === user && document.hasFocus()) post('focused');
  addEventListener('focus', () => { if (document.activeElement === user) post('focused'); });
  new PerformanceObserver(() => post('painted')).observe({type: 'paint', buffered: true});
  user.addEventListener('input', () => post('user ' + user.value));
  password.addEventListener('input', () => post('password ' + password.value.length));
</script>)";

// Its background rgb(18, 140, 98) must match kPageRed, kPageGreen and kPageBlue, which
// foreignPixels compares against. Its paint observer posts 'signed in', the message the Enter step
// waits for.
constexpr const char* kSignedInPage = R"(<!doctype html><title>Ledger</title>
<style>html, body { margin: 0; height: 100%; background: rgb(18, 140, 98); overflow: hidden; }</style>
<script>new PerformanceObserver(() => window.ipc.postMessage('signed in')).observe({type: 'paint', buffered: true});</script>)";

// How many pixels of `window` are not the signed-in page's colour; -1 when it cannot be read.
long foreignPixels(::Display* connection, ::Window window) {
  // A window that cannot be read gives -1. The caller keeps the largest result with std::max
  // starting from -1, so a window never read leaves -1 and fails the check against 0.
  std::optional<XWindowAttributes> attributes = attributesOf(connection, window);
  if (!attributes || attributes->map_state != IsViewable)
    return -1;
  // Catches X errors from XGetImage, so a failed read returns -1 instead of ending the test.
  ErrorTrap trap(connection);
  XImage* image = XGetImage(connection, window, 0, 0, static_cast<unsigned>(attributes->width),
                            static_cast<unsigned>(attributes->height), AllPlanes, ZPixmap);
  if (!image || trap.caught()) {
    if (image)
      XDestroyImage(image);
    return -1;
  }
  // Shifts mask and pixel right together until the mask's lowest bit is set, then masks. With
  // red_mask 0xff0000 and pixel 0x128c62, sixteen shifts leave 0x12, which is 18.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    while (mask && !(mask & 1)) {
      mask >>= 1;
      pixel >>= 1;
    }
    return static_cast<int>(pixel & mask);
  };
  long foreign = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // A pixel counts as foreign when any one channel is more than 8 away from the page colour.
      if (std::abs(channel(pixel, image->red_mask) - kPageRed) > 8 ||
          std::abs(channel(pixel, image->green_mask) - kPageGreen) > 8 ||
          std::abs(channel(pixel, image->blue_mask) - kPageBlue) > 8)
        ++foreign;
    }
  }
  XDestroyImage(image);
  return foreign;
}

// The number of entries in the profile's login database, by Python's SQLite; 0 without a database.
std::string loginEntries(const std::filesystem::path& dataFolder) {
  const std::filesystem::path database = dataFolder / "Default" / "Login Data";
  if (!std::filesystem::exists(database))
    return "0";
  // Opens the database read-only through a file: URI and prints the row count of logins. A failed
  // popen or query leaves the output empty rather than "0", so it fails the test's comparison.
  const std::string command =
      "python3 -c \"import sqlite3, sys; print(sqlite3.connect('file:' + sys.argv[1] + "
      "'?mode=ro', uri=True).execute('select count(*) from logins').fetchone()[0])\" '" +
      database.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      output.append(chunk, n);
    ::pclose(pipe);
  }
  // Strips print's trailing newline so a count of zero compares equal to "0".
  while (!output.empty() && output.back() == '\n')
    output.pop_back();
  return output;
}

TEST(PasswordPrompt, ASignInTypedIntoAHostedPageIsNeitherOfferedForSavingNorKept) {
  VirtualDisplay display(VirtualDisplayOptions::roomy(false));
  if (display.name().empty())
    GTEST_SKIP() << "no X server could be started";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::Display* observer = display.connection();
  TestServer server([](const TestRequest& request) {
    return htmlPage(request.target == "/signed-in" ? kSignedInPage : kSignInPage);
  });
  EngineRun run;
  ChromiumOptions headed;
  headed.headless = false;
  run.engine = std::make_unique<ChromiumEngine>(run.loop, headed);

  // Gives the browser's window adopted for run.window only while it is still a direct child of
  // run.window, else 0. The first step waits for it to be non-zero.
  auto hosted = [&]() -> ::Window {
    ::Window adopted = run.engine->windows()->adoptedWindow(run.window);
    return adopted && treeOf(observer, adopted).parent == static_cast<::Window>(run.window) ? adopted : 0;
  };
  // Scans messages newest first and returns what follows `prefix` in the latest one that has it,
  // or an empty string.
  auto latest = [&](const std::string& prefix) {
    for (auto message = run.messages.rbegin(); message != run.messages.rend(); ++message) {
      if (message->text.starts_with(prefix))
        return message->text.substr(prefix.size());
    }
    return std::string();
  };
  // Holds Control around the key when asked, so press(XK_a, true) sends Ctrl+A. XFlush pushes the
  // fake events to the server at once.
  auto press = [&](KeySym symbol, bool control = false) {
    const KeyCode controlKey = XKeysymToKeycode(observer, XK_Control_L);
    if (control)
      XTestFakeKeyEvent(observer, controlKey, True, CurrentTime);
    const KeyCode key = XKeysymToKeycode(observer, symbol);
    XTestFakeKeyEvent(observer, key, True, CurrentTime);
    XTestFakeKeyEvent(observer, key, False, CurrentTime);
    if (control)
      XTestFakeKeyEvent(observer, controlKey, False, CurrentTime);
    XFlush(observer);
  };
  // Ctrl+A first: typing again replaces whatever part came through before (the engine drops keys
  // that come before its first frame is on the screen, as a user would notice and type again).
  std::chrono::steady_clock::time_point typedAt;
  auto typeInto = [&](const std::vector<KeySym>& keys) {
    press(XK_a, true);
    for (KeySym key : keys)
      press(key);
    typedAt = std::chrono::steady_clock::now();
  };
  // Retypes only while the expected text is missing and more than five seconds have passed since
  // the last typing, so each attempt gets that long to arrive.
  auto typedAgainUnless = [&](bool typed, const std::vector<KeySym>& keys) {
    if (!typed && std::chrono::steady_clock::now() - typedAt > std::chrono::seconds(5))
      typeInto(keys);
    return typed;
  };
  // The keys a, d, a should make the 'user ' message read "ada"; the eight password keys should
  // make 'password 8'.
  const std::vector<KeySym> user{XK_a, XK_d, XK_a};
  const std::vector<KeySym> password{XK_s, XK_e, XK_c, XK_r, XK_e, XK_t, XK_4, XK_2};
  std::chrono::steady_clock::time_point shownAt;
  long mostForeign = -1;
  bool otherWindow = false;
  StepCourse course;
  course
      .step("the sign-in page is shown with its user field focused", {},
            [&] { return hosted() != 0 && run.receivedText("focused") && run.receivedText("painted"); })
      .step(
          "the user name is typed", [&] { typeInto(user); },
          [&] { return typedAgainUnless(latest("user ") == "ada", user); })
      .step(
          "the password is typed",
          [&] {
            // Tab moves focus from the user field to the password field before Ctrl+A and the
            // typing.
            press(XK_Tab);
            typeInto(password);
          },
          [&] { return typedAgainUnless(latest("password ") == "8", password); })
      .step(
          "the form is sent by its Enter key", [&] { press(XK_Return); },
          [&] { return run.receivedText("signed in"); })
      // The browser would offer to save the password as the next page comes up.
      .step(
          "the signed-in page is all the window shows for a while",
          [&] { shownAt = std::chrono::steady_clock::now(); },
          [&] {
            // Sampled on every check during the five seconds, keeping the largest count. Any
            // viewable top-level window other than run.window sets otherWindow for good.
            mostForeign = std::max(mostForeign, foreignPixels(observer, hosted()));
            for (::Window child : treeOf(observer, DefaultRootWindow(observer)).children)
              otherWindow =
                  otherWindow || (child != static_cast<::Window>(run.window) && isViewable(observer, child));
            return std::chrono::steady_clock::now() - shownAt > std::chrono::seconds(5);
          });
  // Opens the sign-in page and polls course.advance until every step has passed or the course's
  // total limit runs out.
  const bool ran = run.run(
      run.attributes(server.url("/")), [&] { return course.advance(); }, course.totalLimit());
  // Collects every posted message for the failure output, so a stuck step shows how far the page
  // got.
  std::string posted;
  for (const PostedMessage& message : run.messages)
    posted += "\n  " + message.text;
  EXPECT_TRUE(ran) << run.attachError;
  EXPECT_EQ(course.stuck(), "") << "the page posted:" << posted;
  EXPECT_EQ(mostForeign, 0) << "pixels of something drawn over the page";
  EXPECT_FALSE(otherWindow) << "a window besides the client's";
  // The browser ends, writing its profile.
  run.webView.reset();
  run.engine.reset();
  ::unsetenv("DISPLAY");
  EXPECT_EQ(loginEntries(run.dataFolder()), "0");
  // The browser kept the setting through its run and wrote it back with its profile.
  const nlohmann::json preferences = nlohmann::json::parse(
      testing::readFileText(run.dataFolder() / "Default" / "Preferences"), nullptr, false);
  ASSERT_TRUE(preferences.is_object());
  // Defaults to true when the key is absent, so a missing setting fails just as one left on would.
  EXPECT_EQ(preferences.value("credentials_enable_service", true), false);
}

} // namespace
} // namespace palmora
