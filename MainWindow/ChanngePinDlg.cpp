/*
 * Builds the PIN change dialog the same way as the about dialog, fixed at 420 by 230 and closed on
 * the form's sigClose. It sets its window title to windowTitleText() and creates a
 * MainWindowEndpoint under windowClass() and that title. The endpoint's callback closes the dialog
 * on a close message and ignores every other message.
 */
#include "ChanngePinDlg.h"

#include "ChanngePinWidget.h"
#include "DialogTitleBar.h"
#include "MainWindowEndpoint.h"

namespace {
constexpr int kWidth = 420;
constexpr int kHeight = 230;
}  // namespace

ChanngePinDlg::ChanngePinDlg(QWidget* parent) : UIDialogTempl(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setTitleBar(new DialogTitleBar(QString::fromUtf8("修改PIN码"), this));
    form_ = new ChanngePinWidget(this);
    setCentralWidget(form_);
    setResizable(false);
    buildLayout();
    connectTitleBar();
    setFixedSize(kWidth, kHeight);
    connect(form_, &ChanngePinWidget::sigClose, this, &ChanngePinDlg::close);
    setWindowTitle(QString::fromUtf8(windowTitleText()));
    // The endpoint is owned by the dialog through unique_ptr, so it lives exactly as long as the
    // dialog.
    endpoint_ = std::make_unique<MainWindowEndpoint>(this, windowClass(), windowTitleText(),
                                                     [this](const plat::WinMessage& message) {
                                                         if (message.message == plat::kWmClose) close();
                                                     });
}

ChanngePinDlg::~ChanngePinDlg() = default;

const char* ChanngePinDlg::windowClass() {
    return "QWidget";
}

const char* ChanngePinDlg::windowTitleText() {
    return "PIN码修改";
}

void ChanngePinDlg::paintEvent(QPaintEvent* event) {
    UIDialogTempl::paintEvent(event);
}
