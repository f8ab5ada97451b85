#pragma once
// Who is writing: the calling thread, the logged-on user and the running executable (library-private).
#include <cstdint>
#include <string>

namespace tessel::detail {

uint32_t currentThreadIdentifier();
std::string logonUserName();
// Folder of the running executable, without a trailing separator; empty when unknown.
std::string executableFolderPath();

}  // namespace tessel::detail
