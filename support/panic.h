#pragma once
// Panics are for what the client treats as fatal: the report goes to standard error
// and the process aborts.

#include <source_location>
#include <string_view>

namespace palmora {

[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace palmora
