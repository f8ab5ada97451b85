#pragma once
// The crash mail, sent on a thread of its own: the build revision and the user's description as the HTML
// part, the dump as the attachment, through the client's SMTP mailer. Not a task of the task framework.
#include <QThread>
#include <atomic>
#include <string>

#include "MailSettings.h"

class TaskSendEmail : public QThread {
    Q_OBJECT
public:
    // Starts the body: "SVNRevision:" + revision + "<br>".
    TaskSendEmail(unsigned revision, MailSettings mail, std::string dumpPath, QObject* parent = nullptr);

    // Appends bytes to the body; only before the thread starts.
    void appendText(const std::string& text) { body_ += text; }
    const std::string& body() const { return body_; }
    // The mailer's response of the finished send.
    const std::string& response() const { return response_; }

    // Mail threads that outlived their dialog and are still sending.
    static int detachedRunning() { return detached_.load(); }
    // Leaves a running thread to finish alone; it deletes itself when done.
    void detach();

protected:
    void run() override;

private:
    MailSettings mail_;
    std::string dumpPath_;
    std::string body_;
    std::string response_;
    static std::atomic<int> detached_;
};
