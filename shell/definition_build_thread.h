#pragma once
// The thread the application definition is built on: named, with a large stack, joined at once.

#include <functional>
#include <string_view>

namespace palmora {

inline constexpr std::string_view kDefinitionBuildThreadName = "generated shell context creation";
inline constexpr std::size_t kDefinitionBuildStackSize = 0x800000;

// Runs `work` on the named thread and waits for it. A panic there ends the process.
void runOnDefinitionBuildThread(const std::function<void()>& work);

} // namespace palmora
