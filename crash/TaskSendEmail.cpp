/*
 * Sends one crash mail on its own thread with the configured mailbox as recipient, sender and
 * login, AUTH PLAIN, no plain text, the accumulated body as HTML and the dump as attachment;
 * detach() lets the thread outlive its owner.
 */
#include "TaskSendEmail.h"

#include <cstdlib>
#include <utility>

#include "CrashConstants.h"
#include "SmtpMailer.h"
#include "tessel/TraceLog.h"

std::atomic<int> TaskSendEmail::detached_{0};

TaskSendEmail::TaskSendEmail(unsigned revision, MailSettings mail, std::string dumpPath, QObject* parent)
    : QThread(parent), mail_(std::move(mail)), dumpPath_(std::move(dumpPath)) {
    body_ = std::string(crash::kRevisionPrefix) + std::to_string(revision) + crash::kRevisionEnd;
}

// Without a parent, the owner's destruction no longer deletes the running thread; the counter
// drops and the object is deleted once finished is emitted.
void TaskSendEmail::detach() {
    setParent(nullptr);
    ++detached_;
    connect(this, &QThread::finished, this, [this] {
        --detached_;
        deleteLater();
    });
}

void TaskSendEmail::run() {
    SmtpMailer mailer(mail_.mailbox, mail_.mailbox, crash::kMailSubject, std::string(), mail_.host, mail_.port, false);
    mailer.setTimeouts(mail_.timeoutMs, mail_.timeoutMs);
    mailer.setUsername(mail_.mailbox);
    mailer.setPassword(mail_.password);
    mailer.setAuthType(SmtpMailer::kAuthPlain);
    // No dump (none could be written, or it is unreadable): the mail goes without attachment.
    mailer.attach(dumpPath_);
    mailer.setServer(mail_.host);
    mailer.setHtmlMessage(body_);
    mailer.send();
    response_ = mailer.response();
    const std::string code = response_.substr(0, 3);
    // A response with no numeric code at its start is logged as 0.
    if (code != crash::kDeliveredCode) {
        tessel::traceLogWriteRaw("%s = %d\n", crash::kFailedSendText, std::atoi(code.c_str()));
    }
}
