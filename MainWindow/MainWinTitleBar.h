#pragma once
// Title bar of the main window: menu and minimise buttons on a transparent bar, so that the banner the window
// paints behind it shows through.
#include "TitleBarTempl.h"

class MainWinTitleBar : public TitleBarTempl {
    Q_OBJECT
public:
    explicit MainWinTitleBar(QWidget* parent);
};
