#pragma once
// Every file dialog of the client goes through here, one place that tests can answer.
//
// Tests in the same process queue the next file names with setNextFileName(); an empty name answers as a
// cancel. Tests that run the real program set $ZELK_FILEDIALOG_AUTO: then no dialog is shown, each is
// answered with the variable's value (empty: cancelled), and the proposed path is written as one line
// "FILEDIALOG\t<caption>\t<proposed path>" to standard error. Every dialog asked for is recorded in asked().
#include <QList>
#include <QString>

class QWidget;

class FileDialog {
public:
    struct Record {
        QString caption;
        QString proposedPath;
        QString filter;
    };

    // The save-file dialog: the chosen path, or an empty text when the user cancelled.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                                   const QString& filter);

    // Tests.
    static void setNextFileName(const QString& path);
    static const QList<Record>& asked();
    static void clearAsked();
};
