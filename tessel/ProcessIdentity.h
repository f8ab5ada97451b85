#pragma once
// Who is writing: the calling thread's identifier and the logged-on user's name (library-private).
#include <cstdint>
#include <string>

namespace tessel::detail {

uint32_t currentThreadIdentifier();
std::string logonUserName();

}  // namespace tessel::detail

namespace tessel::detail {
// Folder of the running executable, without a trailing separator; empty when unknown.
std::string executableFolderPath();
}  // namespace tessel::detail
