#pragma once
// The client's folders. Paths use "/" here; "ends with a backslash" means ends with the separator.
#include <string>

namespace tessel {

// Folder of the running executable, ending with the separator; false when it cannot be found.
bool executableFolder(std::string& out);

// The shared data folder "Zelk" inside the all-users application data folder, ending with the separator.
// When the system cannot name the all-users folder, the fixed folder C:\ProgramData\Zelk\ is used.
std::string sharedDataFolderWithSeparator();

// The same folder without the trailing separator; -1 and no text when the system cannot name it.
int sharedDataFolder(std::string& out);

}  // namespace tessel
