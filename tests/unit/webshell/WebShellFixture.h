#pragma once
// What the web shell's tests share: the process's system root with its settings, virtual keys read by the
// client's own device manager, a page host around the real web container, and the record of what the
// client handed to the shell.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <ostream>
#include <string>

#include "WebContainer.h"
#include "keyimage/KeyFactory.h"

class QWebFrame;

namespace webtest {

// The process's system root (one per test process, made by main).
const std::string& rootPath();

// Writes the static_endpoint setting.
void setStaticEndpoint(const QString& url);

// A virtual key made under the demo issuing CA and plugged in.
void makeKey(const std::string& name, vkey::CertSet certs, const std::string& commonName = "",
             const std::string& trustId = "");
void unplugKey(const std::string& name);
// One reading of the keys by the client's device manager, as the load task runs it.
void loadKeys();

// What the shell was asked to open or run, one line each: "open <target>" for the default handler,
// "ie <address>" for Internet Explorer, "run <program>" for a program of the test's own.
QStringList shellRecords();
void clearShellRecords();
// An executable of the test that records "run <its path>" when started.
std::string recordingProgram(const std::string& name);
// Waits until the shell record holds n lines.
bool waitForShellRecords(int n);

// The real main page, or another page, in a web container of the main window's body size.
class PageHost {
public:
    PageHost();
    ~PageHost();

    QWidget& window() { return window_; }
    WebContainer& container() { return *container_; }
    QWebFrame* mainFrame() const { return container_->mainFrame(); }

    // Loads the address and waits for the load to end; its result.
    bool load(const QUrl& url);
    // The installed content/main.html.
    bool loadMainPage();
    // The page-load helper attached to this container's main frame, as the client connects it.
    void connectHelper();

    QVariant js(const QString& script) const;
    QVariant jsIn(QWebFrame* frame, const QString& script) const;
    QWebFrame* appFrame() const;
    // Waits for a script condition to hold in the main frame.
    bool waitJs(const QString& condition, int timeoutMs = 15000) const;

private:
    QWidget window_;
    WebContainer* container_;
};

QUrl mainPageUrl();

}  // namespace webtest

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
