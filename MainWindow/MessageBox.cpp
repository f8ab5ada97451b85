/*
 * Sends every box through showTitled(), which records the request and then takes the first of
 * three answers in a fixed order: a queued answer, an automatic answer when ZELK_MSGBOX_AUTO is
 * set, or a modal QMessageBox. The queue and the record list are function-local statics, built on
 * first use and shared by the whole process. The named helpers differ only in icon and button
 * defaults.
 */
#include "MessageBox.h"

#include <QByteArray>
#include <QQueue>
#include <cstdio>

namespace {

constexpr const char* kAutoAnswerVariable = "ZELK_MSGBOX_AUTO";

QQueue<QMessageBox::StandardButton>& nextAnswers() {
    // Function-local, so it is built on first call whatever the order of static initialisation
    // across files.
    static QQueue<QMessageBox::StandardButton> answers;
    return answers;
}

QList<MsgBox::Record>& records() {
    static QList<MsgBox::Record> list;
    return list;
}

QMessageBox::StandardButton automaticAnswer(QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
    if (defaultButton != QMessageBox::NoButton) return defaultButton;
    // Scans the StandardButton flags from the lowest bit up, so "first" means the lowest flag
    // value, not the position on screen; Ok|Cancel with no default gives Ok, and Yes|No gives Yes.
    for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit) return static_cast<QMessageBox::StandardButton>(bit);
    }
    // No flag in range gives NoButton.
    return QMessageBox::NoButton;
}

}  // namespace

QString MsgBox::title() {
    return QString::fromUtf8("提示");
}

QMessageBox::StandardButton MsgBox::show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) {
    return showTitled(parent, icon, title(), text, buttons, defaultButton);
}

QMessageBox::StandardButton MsgBox::showTitled(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
    // Recorded before any answer is chosen, so boxes answered from the queue or the environment
    // are listed too.
    records().append(Record{icon, title, text, buttons});
    // A queued answer is returned as it is, even when it is not among buttons.
    if (!nextAnswers().isEmpty()) return nextAnswers().dequeue();
    // An unset variable and an empty one are treated alike, so it needs a non-empty value.
    if (!qEnvironmentVariableIsEmpty(kAutoAnswerVariable)) {
        // The icon is written as its enum's integer value and the text as UTF-8; title and buttons
        // are not written, and a text with its own newlines spans several lines.
        const QByteArray line = "MSGBOX\t" + QByteArray::number(static_cast<int>(icon)) + "\t" + text.toUtf8() + "\n";
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        // Flushed at once so the line is on stderr before the program goes on.
        std::fflush(stderr);
        return automaticAnswer(buttons, defaultButton);
    }
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // exec() blocks until a button is pressed; its int result is the StandardButton.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton MsgBox::information(QWidget* parent, const QString& text) {
    return show(parent, QMessageBox::Information, text);
}

QMessageBox::StandardButton MsgBox::warning(QWidget* parent, const QString& text) {
    return show(parent, QMessageBox::Warning, text);
}

QMessageBox::StandardButton MsgBox::critical(QWidget* parent, const QString& text) {
    return show(parent, QMessageBox::Critical, text);
}

QMessageBox::StandardButton MsgBox::question(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton) {
    return show(parent, QMessageBox::Question, text, buttons, defaultButton);
}

void MsgBox::setNextAnswer(QMessageBox::StandardButton answer) {
    nextAnswers().enqueue(answer);
}

const QList<MsgBox::Record>& MsgBox::shown() {
    return records();
}

void MsgBox::clearShown() {
    records().clear();
}
