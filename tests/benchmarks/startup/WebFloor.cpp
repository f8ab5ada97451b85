// The floor the client's start and footprint are measured against: a bare web view loading a local page
// with one frame, started the same way as the client. When the page has loaded it appends "loaded" to the
// file named by its first argument; it then quits, or with --stay keeps running (for its memory figure).
// --page PATH loads that page instead (the client's own page, to tell what the page costs from what the client
// adds around it).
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
    bool stay = false;
    bool usage = argc < 2;
    QString page;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            page = QString::fromLocal8Bit(argv[++i]);
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: web_floor MARKER-FILE [--stay] [--page PATH]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const bool ownPage = page.isEmpty();
    if (ownPage) page = dir.filePath(QStringLiteral("main.html"));
    if (!dir.isValid() ||
        (ownPage &&
         (!writeFile(
              page,
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
              "<body><p>floor</p><iframe src=\"frame.html\" width=\"400\" height=\"300\"></iframe></body></html>") ||
          !writeFile(dir.filePath(QStringLiteral("frame.html")),
                     "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>frame</p></body></html>")))) {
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
