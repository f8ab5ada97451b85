#pragma once
// A small HTTP server on 127.0.0.1 for the page tests, answering from the test's own event loop: fixed pages,
// redirects, and paths that never answer.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace webtest {

class TestHttpServer : public QTcpServer {
public:
    TestHttpServer();

    // An HTML page at the path.
    void page(const QString& path, const QByteArray& html);
    // A 302 to the address.
    void redirect(const QString& path, const QString& location);
    // The request is read and never answered.
    void hang(const QString& path);

    QUrl url(const QString& path) const;
    QString origin() const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Route {
        int status = 200;
        QByteArray body;
        QString location;
        bool hang = false;
    };
    QMap<QString, Route> routes_;
};

}  // namespace webtest
