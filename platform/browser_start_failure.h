#pragma once
// Why a browser did not come up: what is wrong with its data folder, read before it starts, and
// what its end and its last output say when it failed on the way up.

#include <optional>
#include <string>

namespace palmora {

struct BrowserStartFailure {
  std::string dataFolder;        // empty when the browser chose its own
  std::optional<int> waitStatus; // how its process ended; none while it still runs
  std::string output;            // the tail of its standard output and standard error
  std::string seen;              // what the debugging pipe showed, e.g. that it was closed
};

// The engine-side text for a failed start, naming the cause where the browser's end or its
// output tells it.
std::string describeBrowserStartFailure(const BrowserStartFailure& failure);

// Checked before the browser `program` starts, so that no other client's browser is handed this
// start: a data folder held by another running browser, or one that cannot be written.
std::optional<std::string> dataFolderProblem(const std::string& folder, const std::string& program);

} // namespace palmora
