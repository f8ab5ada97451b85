// The crash report program: started by a crashed client, which waits until it ends. Shows the report
// dialog for the dump named by its one argument (the fixed dump file when none is given).
#include <QApplication>
#include <QFile>
#include <QTextCodec>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CrashReportDlg.h"
#include "TaskSendEmail.h"
#include "tessel/Folders.h"
#include "tessel/LogOptions.h"
#include "tessel/TraceLog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QTranslator translator;
    if (translator.load(QStringLiteral(":/res/qt_zh_CN"))) app.installTranslator(&translator);

    // The client's look: its style sheet applies to every window it shows.
    QFile sheet(QStringLiteral(":/sty/style"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    tessel::TraceLogSession traceLog;
    traceLog.open(tessel::sharedDataFolderWithSeparator() + "zelk_certmgr.log", tessel::kLogStandard, false);

    const std::string dump = argc > 1 ? argv[1] : CrashReportDlg::defaultDumpPath();
    CrashReportDlg::run(dump);

    // Cancelled while the mail was still going out: the user is done, the process ends without waiting.
    if (TaskSendEmail::detachedRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
