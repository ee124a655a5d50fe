#pragma once
// The per-start key every bridge request must carry: 16 random bytes in Z85, 20 characters.

#include <string>

namespace palmora {

std::string makeInvokeKey();

} // namespace palmora
