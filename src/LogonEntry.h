#pragma once
// The client's logon entry: the value "ZELKCertManager" under the current user's Run key, which starts the
// client (silently, in the tray) when the user logs on. The maker's service, when it is installed, starts
// the client itself; the entry would then start a second copy, so it is kept only without that service.
#include <string>

class LogonEntry {
public:
    // Writes the entry with this executable's full path, or removes it (when it can be read). Throws
    // XException "win_reg" when the Run key cannot be opened or written.
    static void set(bool remove);

    // The entry as the user's auto-start setting and the service's state want it: without the service
    // (state 1) written when autoRun and removed otherwise; with the service in any other state removed.
    // Throws as set().
    static void apply(bool autoRun);

    // The entry's data for an executable: the path in double quotes followed by " -silent".
    static std::string commandLine(const std::string& executable);
};
