// The engine on a system that has no process descriptors (pidfd_open fails, as on kernels older
// than 5.3), made so for a child process of the test by a seccomp filter, with a real headless
// browser.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "engine_run.h"

namespace palmora {
namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_AARCH64;
#endif

// From now on every pidfd_open of this process, its threads and its children fails with ENOSYS.
bool refuseProcessDescriptors() {
#ifdef SYS_pidfd_open
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
    return false;
  return ::syscall(SYS_pidfd_open, ::getpid(), 0) == -1 && errno == ENOSYS;
#else
  return true;
#endif
}

// The page's window is released, then a script is asked of its web view: the exit code says how
// it went (0: the window was reported destroyed and nothing broke).
int releaseThenAskForAScript() {
  if (!refuseProcessDescriptors())
    return 3;
  TestServer server(
      [&](const TestRequest&) { return htmlPage("<script>window.ipc.postMessage('up')</script>"); });
  EngineRun run;
  bool destroyed = false;
  run.engine->setEventSink([&](const WindowEvent& event) {
    destroyed = destroyed || (event.window == run.window && event.kind == WindowEventKind::Destroyed);
  });
  run.onMessage = [&](const std::string&, const std::string&) {
    run.engine->releaseWindow(run.window);
    run.webView->executeScript("document.title = 'late'");
  };
  if (!run.run(run.attributes(server.url("/")), [&] { return destroyed; }))
    return 1;
  // And once the window is gone.
  run.webView->executeScript("document.title = 'later'");
  return 0;
}

TEST(EngineWithoutProcessDescriptorsDeathTest, AReleasedWebViewTakesScriptsWithoutEffect) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // the filter is the child's alone
  EXPECT_EXIT(std::_Exit(releaseThenAskForAScript()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace palmora
