#include "support/panic.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "support/result.h"

namespace palmora {
namespace {

// Read from the signal handler, so plain storage only.
constexpr std::size_t kThreadNameCapacity = 64;
thread_local char threadName[kThreadNameCapacity] = {};
thread_local std::uintptr_t stackGuardLow = 0;  // lowest address that counts as overflow
thread_local std::uintptr_t stackGuardHigh = 0; // lowest usable stack address

// Stack space kept aside for reporting an overflow.
constexpr std::size_t kStackGuarantee = 20480;

void writeAll(const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void writeText(const char* text) {
  writeAll(text, std::strlen(text));
}

void writeNumber(unsigned long long value) {
  char digits[24];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  writeAll(digits + at, sizeof digits - at);
}

void onSegmentationFault(int signal, siginfo_t* info, void*) {
  // A signal sent by a process (kill, tgkill, sigqueue) carries no fault address and is not
  // repeated by returning.
  bool sent = info->si_code <= 0;
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (!sent && stackGuardHigh != 0 && address >= stackGuardLow && address < stackGuardHigh) {
    writeText("\nthread '");
    writeText(threadName[0] != '\0' ? threadName : "<unknown>");
    writeText("' (");
    writeNumber(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    writeText(") has overflowed its stack\n");
  }
  // Let the system end the process: with the default action restored the fault happens again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  if (sent)
    ::raise(signal); // held until the handler returns, then it ends the process
}

void installOverflowHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = onSegmentationFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
    return true;
  }();
  (void)installed;
}

// The alternate signal stack of a prepared thread. It serves until the thread ends; then the stack
// the thread had before is put back and the memory released, so nothing points at freed memory.
struct AlternateSignalStack {
  void* memory = nullptr;
  stack_t previous{};

  ~AlternateSignalStack() {
    if (memory == nullptr)
      return;
    ::sigaltstack(&previous, nullptr);
    std::free(memory);
  }
};
thread_local AlternateSignalStack alternateSignalStack;

void prepareStackGuard() {
  if (alternateSignalStack.memory != nullptr)
    return;
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
    return;
  void* stackAddress = nullptr;
  std::size_t stackSize = 0;
  std::size_t guardSize = 0;
  ::pthread_attr_getstack(&attributes, &stackAddress, &stackSize);
  ::pthread_attr_getguardsize(&attributes, &guardSize);
  ::pthread_attr_destroy(&attributes);

  long minimum = ::sysconf(_SC_SIGSTKSZ);
  std::size_t size = std::max<std::size_t>(kStackGuarantee, minimum > 0 ? minimum : 0);
  stack_t alternate{};
  alternate.ss_sp = std::malloc(size);
  alternate.ss_size = size;
  if (alternate.ss_sp == nullptr)
    return;
  if (::sigaltstack(&alternate, &alternateSignalStack.previous) != 0) {
    std::free(alternate.ss_sp);
    return;
  }
  alternateSignalStack.memory = alternate.ss_sp;

  auto low = reinterpret_cast<std::uintptr_t>(stackAddress);
  std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  stackGuardLow = low - std::max(guardSize, page);
  stackGuardHigh = low + page;
  installOverflowHandler();
}

} // namespace

void prepareCurrentThread(std::string_view name) {
  std::size_t length = std::min(name.size(), kThreadNameCapacity - 1);
  std::memcpy(threadName, name.data(), length);
  threadName[length] = '\0';
  // The system keeps at most 15 characters; the report keeps the whole name. The main thread's
  // system name is the process's name, which stays as it is.
  if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid))) {
    std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
  }
  prepareStackGuard();
}

std::string currentThreadName() {
  return threadName;
}

void installPanicRuntime() {
  prepareCurrentThread("main");
}

void panic(std::string_view message, std::source_location where) {
  std::string report = "thread '";
  report += threadName[0] != '\0' ? threadName : "<unnamed>";
  report += "' panicked at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line());
  report += ':';
  report += std::to_string(where.column());
  report += ":\n";
  report += message;
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

void panicOnError(const Error& error, std::source_location where) {
  panic("called `Result::unwrap()` on an `Err` value: " + (error.kind.empty() ? error.message : error.kind),
        where);
}

} // namespace palmora

// Every allocation form is replaced together, so that memory from any `new` goes back through the
// matching `delete` to the same allocator (malloc), and running out of memory is reported with the
// size asked for before the process aborts, instead of unwinding through code that cannot cope.
namespace palmora {
namespace {

void* allocate(std::size_t size, std::size_t alignment) {
  if (size == 0)
    size = 1;
  if (alignment <= alignof(std::max_align_t))
    return std::malloc(size);
  void* memory = nullptr;
  return ::posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

// Tries until memory is there or no new-handler is left; nullptr then.
void* allocateWithHandler(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* memory = allocate(size, alignment))
      return memory;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      return nullptr;
    handler();
  }
}

void* allocateOrAbort(std::size_t size, std::size_t alignment) {
  if (void* memory = allocateWithHandler(size, alignment))
    return memory;
  writeText("memory allocation of ");
  writeNumber(size);
  writeText(" bytes failed\n");
  std::abort();
}

// The nothrow forms answer nullptr, as their callers expect, instead of ending the process.
void* allocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocateWithHandler(size, alignment);
  } catch (...) {
    return nullptr; // a new-handler that throws
  }
}

std::size_t alignmentOf(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

} // namespace
} // namespace palmora

void* operator new(std::size_t size) {
  return palmora::allocateOrAbort(size, 0);
}
void* operator new[](std::size_t size) {
  return palmora::allocateOrAbort(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return palmora::allocateOrAbort(size, palmora::alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return palmora::allocateOrAbort(size, palmora::alignmentOf(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return palmora::allocateOrNull(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return palmora::allocateOrNull(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return palmora::allocateOrNull(size, palmora::alignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return palmora::allocateOrNull(size, palmora::alignmentOf(alignment));
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
