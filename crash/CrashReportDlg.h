#pragma once
// The crash report: tells the user that the client stopped working, takes a short description and sends it
// with the dump by mail. Closes by itself when the mail thread has finished, sent or not.
//
// Tests answer it without a person: in the same process setNextAnswer() queues the answer for the next
// run(); a program run by a test reads $ZELK_CRASHREPORT_AUTO instead ("send", "send:<description>",
// "cancel" or "close") and writes "CRASHREPORT\t<window title>" to standard error when the dialog opens.
#include <QDialog>
#include <QQueue>
#include <QString>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TaskSendEmail;

class CrashReportDlg : public QDialog {
    Q_OBJECT
public:
    // The mail settings and the build revision come from the settings file.
    explicit CrashReportDlg(QWidget* parent = nullptr, const std::string& dumpPath = defaultDumpPath());
    ~CrashReportDlg() override;

    TaskSendEmail* task() const { return task_; }

    // Runs the dialog modally until it closes, whatever the outcome; its result.
    static int run(const std::string& dumpPath = defaultDumpPath());
    // "C:\QRTClient_Zelk.dmp" in this machine's drive C:.
    static std::string defaultDumpPath();

    // Tests.
    struct Answer {
        enum Kind { Send, Cancel, Close } kind = Cancel;
        QString description;
    };
    static void setNextAnswer(const Answer& answer);

public slots:
    void slotBtnSendClicked(bool checked);
    void slotBtnCancelClicked(bool checked);
    void slotSendEmailFinished();

private:
    void apply(const Answer& answer);

    QLabel* label3_;
    QLabel* label_;
    QPlainTextEdit* edCrashDescription_;
    QLabel* label2_;
    QPushButton* btnSend_;
    QLabel* label4_;
    QLabel* lbMessage_;
    QPushButton* btnCancel_;
    TaskSendEmail* task_;
};
