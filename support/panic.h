#pragma once
// Panics are for what the client treats as fatal: the report (thread name, source position,
// message) goes to standard error and the process aborts. The same runtime reports stack
// overflows and failed memory allocations before the process ends.

#include <source_location>
#include <string>
#include <string_view>

namespace palmora {

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Prepares the calling thread as the main thread: names it "main", installs the stack-overflow
// report (on an alternate signal stack) and the allocation-failure report. Call first in main().
void installPanicRuntime();

// Gives the calling thread its name for panic and stack-overflow reports, and prepares its
// stack-overflow report. Threads without a name are reported as "<unnamed>" on panics and
// "<unknown>" on stack overflows.
void prepareCurrentThread(std::string_view name);

std::string currentThreadName(); // "" when the thread has none

} // namespace palmora
