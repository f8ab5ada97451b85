#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "AppConfig.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "tessel/LogOptions.h"
#include "tessel/TraceLog.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // One fresh system root for the process (ctest runs every test in a process of its own): the settings,
    // the keys, the trace log and what the shell was asked to open all live there.
    zelktest::TempSysRoot root;
    // A box that a test leaves unanswered takes its default button instead of waiting for a person.
    qputenv("ZELK_MSGBOX_AUTO", "1");
    // The default handler records what it is given.
    const std::string opener = root.file("opener.sh");
    plat::writeFileAtomic(opener, "#!/bin/sh\nprintf 'open %s\\n' \"$1\" >> '" + root.file("shell-record.txt") + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    qputenv("ZELK_OPENER", opener.c_str());
    // Internet Explorer of either architecture records what it is started with.
    for (const char* folder :
         {"drive_c/Program Files/Internet Explorer", "drive_c/Program Files (x86)/Internet Explorer"}) {
        const std::string exe = root.file(std::string(folder) + "/iexplore.exe");
        std::filesystem::create_directories(root.file(folder));
        plat::writeFileAtomic(exe, "#!/bin/sh\nprintf 'ie %s\\n' \"$1\" >> '" + root.file("shell-record.txt") + "'\n");
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    }
    tessel::TraceLogSession trace;
    trace.open(root.file("trace.log"), tessel::kLogStandard, false);
    QApplication app(argc, argv);
    // The client's configuration as its start loads it: the page script among the rest.
    AppConfig::instance().load();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
