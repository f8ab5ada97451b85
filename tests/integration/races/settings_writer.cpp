// races_settings_writer PATH COUNT: sets the renewal time of one holder to 1, 2, ... COUNT in the settings
// file through the client's own settings code, printing each number once its write has returned.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SettingsFile.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SettingsFile settings(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int i = 1; i <= count; ++i) {
        settings.setHasCertShow(i % 2 == 1);
        settings.setRenewalTime("9110000071092841XA", static_cast<uint64_t>(i));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
