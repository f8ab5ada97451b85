/*
 * Serves HTTP/1.1 on a loopback port chosen by the system, answering each request from a route
 * table keyed by exact path. page, redirect and hang fill the table, and a later call for the same
 * path replaces the earlier route. Each answered request gets a reply with Connection: close and
 * the socket is closed; a request for a path with no route gets a 404. Every socket deletes itself
 * once disconnected.
 */
#include "TestHttpServer.h"

#include <QTcpSocket>

namespace webtest {

TestHttpServer::TestHttpServer() {
    // Port 0 lets the system pick a free port; origin() reads it back through serverPort().
    listen(QHostAddress::LocalHost, 0);
}

void TestHttpServer::page(const QString& path, const QByteArray& html) {
    Route r;
    r.body = html;
    routes_[path] = r;
}

void TestHttpServer::redirect(const QString& path, const QString& location) {
    Route r;
    r.status = 302;
    r.location = location;
    routes_[path] = r;
}

void TestHttpServer::hang(const QString& path) {
    Route r;
    r.hang = true;
    routes_[path] = r;
}

QUrl TestHttpServer::url(const QString& path) const {
    return QUrl(origin() + path);
}

QString TestHttpServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void TestHttpServer::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(handle);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Bytes accumulate in a socket property until the blank line that ends the headers has
        // arrived; request bodies are not read.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n")) return;
        // The path is the request line's second word: "GET /app.html HTTP/1.1" gives "/app.html".
        // A query string stays part of the path, so "/app.html?x" gets a 404.
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
        const auto it = routes_.constFind(path);
        QByteArray reply;
        if (it == routes_.constEnd()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (it->hang) {
            // A hung route leaves the socket open without any reply, so the client only ends the
            // request through its own timeout.
            return;
        } else if (it->status == 302) {
            reply = "HTTP/1.1 302 Found\r\nLocation: " + it->location.toUtf8() +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            // Content-Length counts the body's bytes, not its characters, since pages are sent as
            // UTF-8.
            reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                    QByteArray::number(it->body.size()) + "\r\nConnection: close\r\n\r\n" + it->body;
        }
        socket->write(reply);
        socket->disconnectFromHost();
    });
}

}  // namespace webtest
