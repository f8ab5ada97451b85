/*
 * Builds the main tool bar by filling the inherited buttonIds_ list in a fixed order before
 * calling buildButtons(), then fills its background with toolBarColor() through the palette;
 * sizeHint() keeps the base width but fixes the height at kMainToolBarHeight.
 */
#include "MainToolBar.h"

#include <QPalette>

#include "WindowConstants.h"

MainToolBar::MainToolBar(QWidget* parent) : ToolBarTempl(parent) {
    using namespace zelkui;
    for (unsigned id : {unsigned(kNavCertRenew), unsigned(kNavChangePin), unsigned(kNavSoftwareUpdate),
                        unsigned(kNavMessage), unsigned(kNavAbout), kToolBarSpacerId, unsigned(kNavQrCode)}) {
        buttonIds_.append(QVariant(id));
    }
    buildButtons();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, toolBarColor());
    setPalette(pal);
    // Without auto-fill, Qt would not paint the palette's Window colour set above behind the
    // buttons.
    setAutoFillBackground(true);
}

QSize MainToolBar::sizeHint() const {
    return QSize(ToolBarTempl::sizeHint().width(), zelkui::kMainToolBarHeight);
}
