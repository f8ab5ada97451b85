#pragma once
// The about dialog: a frameless modal dialog around AboutWidget.
#include "UIDialogTempl.h"

class AboutWidget;

class AboutDlg : public UIDialogTempl {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);

    AboutWidget* form() const { return form_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AboutWidget* form_;
};
