// The floor the client's start and footprint are measured against: a bare web view loading a local page
// with one frame, started the same way as the client. When the page has loaded it appends "loaded" to the
// file named by its first argument; it then quits, or with --stay keeps running (for its memory figure).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebView>
#include <cstdio>
#include <cstring>

namespace {

bool writeFile(const QString& path, const char* text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == static_cast<qint64>(std::strlen(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: web_floor MARKER-FILE [--stay]\n");
        return 2;
    }
    const bool stay = argc > 2 && std::strcmp(argv[2], "--stay") == 0;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("main.html"));
    if (!dir.isValid() ||
        !writeFile(
            page,
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
            "<body><p>floor</p><iframe src=\"frame.html\" width=\"400\" height=\"300\"></iframe></body></html>") ||
        !writeFile(dir.filePath(QStringLiteral("frame.html")),
                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>frame</p></body></html>")) {
        std::fprintf(stderr, "cannot write the page\n");
        return 1;
    }
    const QString marker = QString::fromLocal8Bit(argv[1]);
    QWebView view;
    QObject::connect(&view, &QWebView::loadFinished, [&](bool ok) {
        QFile f(marker);
        if (f.open(QIODevice::Append)) f.write(ok ? "loaded\n" : "failed\n");
        f.close();
        if (!stay) app.quit();
    });
    view.load(QUrl::fromLocalFile(page));
    return app.exec();
}
