#pragma once
// Title bar of the dialogs: a red bar with a close button. The title it is given is kept but not shown.
#include <QString>

#include "TitleBarTempl.h"

class DialogTitleBar : public TitleBarTempl {
    Q_OBJECT
public:
    DialogTitleBar(const QString& title, QWidget* parent);

    QSize sizeHint() const override;
    const QString& title() const { return title_; }

private:
    QString title_;
};
