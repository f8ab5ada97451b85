#pragma once
// Tool bar of the main window: a dark bar with the navigation buttons 1, 3, 4, 11, 5, a gap, and 9.
#include "ToolBarTempl.h"

class MainToolBar : public ToolBarTempl {
    Q_OBJECT
public:
    explicit MainToolBar(QWidget* parent);

    QSize sizeHint() const override;
};
