#pragma once
// The plugged keys: a key is plugged while <root>/usb/<NAME> exists. The entry holds a token that is new at
// every plug, so a key that was pulled out and plugged in again is not the key a caller opened before.
#include <string>
#include <string_view>
#include <vector>

namespace vkey {

struct PluggedKey {
    std::string name;
    std::string token;
};

// Plugs the image in (a key already plugged keeps its token). False when there is no such image.
bool plugKey(std::string_view name);
// False when it was not plugged.
bool unplugKey(std::string_view name);
// Plugged keys with an image, in the order they were plugged in.
std::vector<PluggedKey> pluggedKeys();
// The key is still plugged in since it was seen with that token.
bool stillPlugged(const PluggedKey& key);

}  // namespace vkey
