#include <gtest/gtest.h>

#include <QApplication>

#include "TempSysRoot.h"

int main(int argc, char** argv) {
    // Widgets need a display; the offscreen platform serves everywhere, also while ctest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The main window reads the settings file and registers its window in the system root: one fresh root
    // for the process (ctest runs every test in a process of its own).
    zelktest::TempSysRoot root;
    // A box that a test leaves unanswered takes its default button instead of waiting for a person.
    qputenv("ZELK_MSGBOX_AUTO", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
