#pragma once
// The PIN change dialog: a frameless modal dialog around ChanngePinWidget. While it is open it is a window
// other processes find as "QWidget"/"PIN码修改"; the client closes it by posting WM_CLOSE after each key
// load, since the key it was opened for may be gone.
#include <memory>

#include "UIDialogTempl.h"

class ChanngePinWidget;
class MainWindowEndpoint;

class ChanngePinDlg : public UIDialogTempl {
    Q_OBJECT
public:
    explicit ChanngePinDlg(QWidget* parent = nullptr);
    ~ChanngePinDlg() override;

    ChanngePinWidget* form() const { return form_; }

    // The class and title under which other processes find the dialog.
    static const char* windowClass();
    static const char* windowTitleText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChanngePinWidget* form_;
    std::unique_ptr<MainWindowEndpoint> endpoint_;
};
