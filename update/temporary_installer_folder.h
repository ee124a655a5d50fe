#pragma once
// The fresh folder in the system's temporary folder that a downloaded installer is put in. The
// client never removes it: the installer runs from it after the client has ended.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace palmora {

// Most names tried before giving up.
inline constexpr int kTemporaryFolderAttempts = 65536;

// Creates one folder (not its parents); 0 on success, otherwise the error number.
using MakeFolder = std::function<int(const std::filesystem::path&)>;

// The system's temporary folder, made absolute against the current directory.
std::filesystem::path systemTemporaryFolder();

// `path` in double quotes, with backslashes and quotes escaped, as errors show paths.
std::string quotedPath(const std::filesystem::path& path);

// Creates <product>-<version>-updater-<6 random letters or digits> in `parent`, with a new name
// while the name exists already.
Result<std::filesystem::path> createTemporaryInstallerFolder(const std::filesystem::path& parent,
                                                             std::string_view productName,
                                                             std::string_view version);
Result<std::filesystem::path> createTemporaryInstallerFolder(const std::filesystem::path& parent,
                                                             std::string_view productName,
                                                             std::string_view version,
                                                             const MakeFolder& makeFolder);

} // namespace palmora
