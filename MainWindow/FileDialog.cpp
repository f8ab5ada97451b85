/*
 * Routes each save dialog to the first of three answers: a name queued by setNextFileName, the
 * value of ZELK_FILEDIALOG_AUTO when it is set, or the real QFileDialog. Every call is recorded
 * before it is answered, whichever answer it gets.
 */
#include "FileDialog.h"

#include <QByteArray>
#include <QFileDialog>
#include <QQueue>
#include <cstdio>

namespace {

constexpr const char* kAutoAnswerVariable = "ZELK_FILEDIALOG_AUTO";

// Function-local statics, built on first use and kept for the whole process.
QQueue<QString>& nextNames() {
    static QQueue<QString> names;
    return names;
}

QList<FileDialog::Record>& records() {
    static QList<FileDialog::Record> list;
    return list;
}

}  // namespace

QString FileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                                    const QString& filter) {
    records().append(Record{caption, proposedPath, filter});
    if (!nextNames().isEmpty()) return nextNames().dequeue();
    if (qEnvironmentVariableIsSet(kAutoAnswerVariable)) {
        const QByteArray line = "FILEDIALOG\t" + caption.toUtf8() + "\t" + proposedPath.toUtf8() + "\n";
        // Written raw to standard error and flushed at once, so a process reading it sees the line
        // while the program is still running.
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
        return qEnvironmentVariable(kAutoAnswerVariable);
    }
    return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
}

void FileDialog::setNextFileName(const QString& path) {
    nextNames().enqueue(path);
}

const QList<FileDialog::Record>& FileDialog::asked() {
    return records();
}

void FileDialog::clearAsked() {
    records().clear();
}
