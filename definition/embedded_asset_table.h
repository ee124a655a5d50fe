#pragma once
// The table of pages embedded in the executable, served at the local origin.
// Its header refers into read-only data generated at build time.

namespace palmora {

struct EmbeddedAssetTable {};  // filled in with the local content origin

}  // namespace palmora
