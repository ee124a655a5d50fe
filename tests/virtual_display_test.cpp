// A test's own X connection: what goes wrong on it fails that test, and the test program goes on
// to its next test instead of ending with Xlib's message.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/virtual_display.h"

namespace palmora {
namespace {

struct XFailureCase {
  const char* name;
  const char* reported;
  // Does what fails on the test's connection.
  std::function<void(const VirtualDisplay&)> fail;
};

std::string caseName(const ::testing::TestParamInfo<XFailureCase>& info) {
  return info.param.name;
}

class XFailure : public ::testing::TestWithParam<XFailureCase> {};

TEST_P(XFailure, FailsTheTestAndTheProgramGoesOn) {
  VirtualDisplay display;
  ASSERT_NE(display.connection(), nullptr) << "the display did not start";
  EXPECT_NONFATAL_FAILURE(GetParam().fail(display), GetParam().reported);
  // The connection is no use after a break, but calls on it return.
  ::Window focused = None;
  int revert = 0;
  XGetInputFocus(display.connection(), &focused, &revert);
  XSync(display.connection(), False);
}

INSTANTIATE_TEST_SUITE_P(OnTheTestsConnection, XFailure,
                         ::testing::Values(
                             // As a window manager closes a window that takes no close request: it ends the
                             // window's program's connection.
                             XFailureCase{"ConnectionKilled", "broke",
                                          [](const VirtualDisplay& display) {
                                            ::Display* c = display.connection();
                                            ::Window window = XCreateSimpleWindow(c, DefaultRootWindow(c), 0,
                                                                                  0, 10, 10, 0, 0, 0);
                                            XSync(c, False);
                                            ::Display* manager = XOpenDisplay(display.name().c_str());
                                            ASSERT_NE(manager, nullptr);
                                            XKillClient(manager, window);
                                            XCloseDisplay(manager);
                                            XSync(c, False);
                                          }},
                             XFailureCase{"RequestFailed", "BadWindow",
                                          [](const VirtualDisplay& display) {
                                            ::Display* c = display.connection();
                                            ::Window gone = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0,
                                                                                10, 10, 0, 0, 0);
                                            XDestroyWindow(c, gone);
                                            XMapWindow(c, gone);
                                            XSync(c, False);
                                          }}),
                         caseName);

} // namespace
} // namespace palmora
