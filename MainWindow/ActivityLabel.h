#pragma once
// A label that reports a left-button click, for values the user can act on (copy them, for instance).
#include <QLabel>

class ActivityLabel : public QLabel {
    Q_OBJECT
public:
    explicit ActivityLabel(QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
