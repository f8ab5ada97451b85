/*
 * Implements the crash report dialog. The constructor builds the widgets at fixed positions and
 * reads the settings file once, creating a TaskSendEmail thread with the revision, mail settings
 * and dump path. Send starts that thread, and its finished signal closes the dialog as Accepted.
 * Cancel rejects it. run() shows the dialog modally. When takeAnswer() finds a scripted answer,
 * run() writes a marker line to stderr and applies the answer from inside the event loop.
 */
#include "CrashReportDlg.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QTimer>
#include <cstdio>

#include "AppConfig.h"
#include "CrashConstants.h"
#include "MailSettings.h"
#include "SettingsFile.h"
#include "TaskSendEmail.h"
#include "plat/system.h"

namespace {

// This is a function-local static queue for the whole process, shared by setNextAnswer() and
// takeAnswer(). Answers queued here win over the environment variable.
QQueue<CrashReportDlg::Answer>& nextAnswers() {
    static QQueue<CrashReportDlg::Answer> answers;
    return answers;
}

// An answer for this run: one queued by a test in this process, else one named by the environment.
bool takeAnswer(CrashReportDlg::Answer& answer) {
    if (!nextAnswers().isEmpty()) {
        answer = nextAnswers().dequeue();
        return true;
    }
    const QString text = qEnvironmentVariable(crash::kAutoAnswerVariable);
    if (text.isEmpty()) return false;
    if (text == QLatin1String("cancel")) {
        answer.kind = CrashReportDlg::Answer::Cancel;
    } else if (text == QLatin1String("close")) {
        answer.kind = CrashReportDlg::Answer::Close;
    } else if (text == QLatin1String("send") || text.startsWith(QLatin1String("send:"))) {
        answer.kind = CrashReportDlg::Answer::Send;
        // "send" alone gives an empty description, because mid(5) of a 4-character string is
        // empty. "send:disk full" gives "disk full".
        answer.description = text.mid(5);
    } else {
        // An unrecognized value counts as no answer, so the dialog waits for a real user.
        return false;
    }
    return true;
}

QString tr8(const char* text) {
    return QCoreApplication::translate("CrashReportDlg", text);
}

}  // namespace

std::string CrashReportDlg::defaultDumpPath() {
    return plat::mapWindowsPath(crash::kDumpFile);
}

CrashReportDlg::CrashReportDlg(QWidget* parent, const std::string& dumpPath) : QDialog(parent) {
    setObjectName(QStringLiteral("CrashReportDlg"));
    // Every widget below uses absolute geometry within this fixed size, so there is no layout to
    // adjust when texts change.
    resize(529, 303);
    // The form's sizes are those of a 12-pixel system font; larger defaults would cut its texts off.
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setWindowTitle(tr8("提交错误报告"));

    label3_ = new QLabel(this);
    label3_->setObjectName(QStringLiteral("label_3"));
    label3_->setGeometry(90, 70, 461, 16);
    label3_->setText(tr8("您可以在下面的文本框中输入一些简单的描述以便开发人员尽快找出原因，谢谢。"));

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label"));
    label_->setGeometry(90, 13, 271, 31);
    label_->setWordWrap(true);
    label_->setText(tr8("很抱歉，程序发生错误，应用程序已停止工作！"));

    edCrashDescription_ = new QPlainTextEdit(this);
    edCrashDescription_->setObjectName(QStringLiteral("edCrashDescription"));
    edCrashDescription_->setGeometry(13, 110, 501, 141);

    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("label_2"));
    label2_->setGeometry(90, 43, 371, 16);
    label2_->setText(tr8("点击下面的\"发送\"按钮将把相关信息以邮件形式提交给开发人员分析。"));

    btnSend_ = new QPushButton(this);
    btnSend_->setObjectName(QStringLiteral("btnSend"));
    btnSend_->setGeometry(30, 260, 81, 31);
    btnSend_->setText(tr8("发送"));

    label4_ = new QLabel(this);
    label4_->setObjectName(QStringLiteral("label_4"));
    label4_->setGeometry(20, 23, 51, 51);
    label4_->setPixmap(QPixmap(QStringLiteral(":/res/crash_logo")));

    lbMessage_ = new QLabel(this);
    lbMessage_->setObjectName(QStringLiteral("lbMessage"));
    lbMessage_->setGeometry(220, 266, 281, 20);

    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setGeometry(120, 260, 81, 31);
    btnCancel_->setText(tr8("取消"));

    const std::string settingsPath = AppConfig::settingsPath();
    SettingsFile settings(settingsPath);
    // task_ has no Qt parent. The destructor owns it and either deletes it or hands it off.
    task_ = new TaskSendEmail(settings.svnRevision(), MailSettings::load(settingsPath), dumpPath);

    connect(btnSend_, &QPushButton::clicked, this, &CrashReportDlg::slotBtnSendClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &CrashReportDlg::slotBtnCancelClicked);
    // Any finish of the thread closes the dialog as Accepted. The slot does not look at the send's
    // outcome.
    connect(task_, &QThread::finished, this, &CrashReportDlg::slotSendEmailFinished);
}

CrashReportDlg::~CrashReportDlg() {
    // Closed while sending: a short wait, then the thread finishes alone instead of being destroyed running.
    if (task_->isRunning() && !task_->wait(crash::kMailThreadGraceMs)) {
        disconnect(task_, nullptr, this, nullptr);
        task_->detach();
        return;
    }
    delete task_;
}

void CrashReportDlg::slotBtnSendClicked(bool) {
    // A click while a send is running does nothing, and the button is also disabled below.
    if (task_->isRunning()) return;
    lbMessage_->setText(tr("正在发送......"));
    btnSend_->setEnabled(false);
    // The description goes out in the client's code page, as typed: no escaping, line breaks kept.
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    const QByteArray text = gbk->fromUnicode(edCrashDescription_->toPlainText());
    task_->appendText(std::string(text.constData(), static_cast<size_t>(text.size())));
    // The description is appended before start(), so the thread sees it when it runs.
    task_->start(QThread::InheritPriority);
}

void CrashReportDlg::slotBtnCancelClicked(bool) {
    done(QDialog::Rejected);
}

void CrashReportDlg::slotSendEmailFinished() {
    done(QDialog::Accepted);
}

void CrashReportDlg::setNextAnswer(const Answer& answer) {
    nextAnswers().enqueue(answer);
}

void CrashReportDlg::apply(const Answer& answer) {
    switch (answer.kind) {
        case Answer::Send:
            edCrashDescription_->setPlainText(answer.description);
            // click() emits clicked, so a scripted answer goes through the same slots as a user's
            // click.
            btnSend_->click();
            break;
        case Answer::Cancel:
            btnCancel_->click();
            break;
        case Answer::Close:
            // Closing a visible QDialog goes through reject(), so exec() returns Rejected, as with
            // Cancel.
            close();
            break;
    }
}

int CrashReportDlg::run(const std::string& dumpPath) {
    CrashReportDlg dialog(nullptr, dumpPath);
    Answer answer;
    if (takeAnswer(answer)) {
        // The line "CRASHREPORT\t" plus the window title in UTF-8 tells the caller that the dialog
        // was built.
        const QByteArray line = "CRASHREPORT\t" + dialog.windowTitle().toUtf8() + "\n";
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
        // The zero timeout runs the answer only after exec() has started the event loop. Because
        // the dialog is the timer's context, the call is dropped if the dialog is gone.
        QTimer::singleShot(0, &dialog, [&dialog, answer] { dialog.apply(answer); });
    }
    // The return value is QDialog::Accepted after a finished send, and Rejected after Cancel or
    // close.
    return dialog.exec();
}
