/*
 * Dialog title bar: a TitleBarTempl with only a close button, held at kDialogTitleBarHeight and
 * filled with the authority red.
 */
#include "DialogTitleBar.h"

#include <QPalette>

#include "WindowConstants.h"

DialogTitleBar::DialogTitleBar(const QString& title, QWidget* parent)
    : TitleBarTempl(parent, zelkui::kCloseButton), title_(title) {
    barHeight_ = zelkui::kDialogTitleBarHeight;
    initTitleBar();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, zelkui::authorityRed());
    setPalette(pal);
    setAutoFillBackground(true);
}

QSize DialogTitleBar::sizeHint() const {
    return QSize(TitleBarTempl::sizeHint().width(), zelkui::kDialogTitleBarHeight);
}
