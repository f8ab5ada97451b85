/*
 * Builds the about dialog as a frameless shell with the red dialog title bar around an
 * AboutWidget. The shell is fixed at 554 by 400 and closes when the widget emits sigClose.
 */
#include "AboutDlg.h"

#include "AboutWidget.h"
#include "DialogTitleBar.h"

namespace {
constexpr int kWidth = 554;
constexpr int kHeight = 400;
}  // namespace

AboutDlg::AboutDlg(QWidget* parent) : UIDialogTempl(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setTitleBar(new DialogTitleBar(QString::fromUtf8("关于我们"), this));
    form_ = new AboutWidget(this);
    setCentralWidget(form_);
    setResizable(false);
    buildLayout();
    connectTitleBar();
    setFixedSize(kWidth, kHeight);
    connect(form_, &AboutWidget::sigClose, this, &AboutDlg::close);
}

void AboutDlg::paintEvent(QPaintEvent* event) {
    UIDialogTempl::paintEvent(event);
}
