// The dialog tests need a QApplication, and a fixed local time zone so dates shown in local time are exact.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    // China Standard Time without daylight saving, written so that no time zone database is needed.
    setenv("TZ", "CST-8", 1);
    tzset();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
