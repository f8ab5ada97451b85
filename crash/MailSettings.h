#pragma once
// Where the crash mail goes and how the client logs in there. The values are settings with the maker's
// values as defaults (so a test or an installation points them elsewhere); the password is one of them and
// is never logged.
#include <cstdint>
#include <string>

struct MailSettings {
    std::string host;
    uint16_t port = 0;
    std::string mailbox;  // recipient, sender and login name
    std::string password;
    int timeoutMs = 0;  // for connecting and for each send and receive

    static MailSettings defaults();
    // The settings file's mail section over the defaults; a member of the wrong type keeps its default.
    static MailSettings load(const std::string& settingsPath);
};
