/*
 * Sets barHeight_ to kMainTitleBarHeight before initTitleBar(), on a base created with only the
 * menu and minimise flags.
 */
#include "MainWinTitleBar.h"

#include "WindowConstants.h"

MainWinTitleBar::MainWinTitleBar(QWidget* parent) : TitleBarTempl(parent, zelkui::kMenuButton | zelkui::kMinButton) {
    barHeight_ = zelkui::kMainTitleBarHeight;
    initTitleBar();
}
