#pragma once
// Chromium's profile preferences that the client sets in the data folder before the browser
// starts: password saving, its "Save password?" prompt and its leak check are off, as they are in
// the engine this client stands in for. Every other preference stays as the browser has it.

#include <filesystem>

#include "support/result.h"

namespace palmora {

// Sets the preferences in the profile that the browser uses in `dataFolder`, making the folders
// and the file when they are missing and keeping every other preference of a file that is there.
// A file that is not a JSON object is left as it is, for the browser to judge as it does. An error
// names what could not be written.
Result<void> turnPasswordSavingOff(const std::filesystem::path& dataFolder);

} // namespace palmora
