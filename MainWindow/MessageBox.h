#pragma once
// Every message box of the client goes through here: one title (a few questions carry their own), one place
// that tests can answer.
//
// Tests in the same process queue the next answers with setNextAnswer(); a queued answer is returned
// without showing anything. Tests that run the real program set $ZELK_MSGBOX_AUTO: then no box is shown,
// each is answered with its default button (else its first) and its text is written as one line
// "MSGBOX\t<icon>\t<text>" to standard error. Every box asked for is recorded in shown().
#include <QList>
#include <QMessageBox>
#include <QString>

class MsgBox {
public:
    struct Record {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // The same with its own title.
    static QMessageBox::StandardButton showTitled(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton);

    static QMessageBox::StandardButton information(QWidget* parent, const QString& text);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& text);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& text);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                       QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // The title of every box.
    static QString title();

    // Tests.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static const QList<Record>& shown();
    static void clearShown();
};
