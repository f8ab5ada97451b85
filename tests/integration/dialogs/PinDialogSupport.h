#pragma once
// The PIN change dialog opened on the key a load finds, as the main window opens it.
#include <QApplication>
#include <memory>

#include "AppConfig.h"
#include "ChanngePinDlg.h"
#include "MessageBox.h"

namespace dialogtest {

// Reads the keys as a load does (found, read, handed to the windows) and opens the dialog; null when no key was
// found.
inline std::unique_ptr<ChanngePinDlg> openPinDialog() {
    AppTask& task = AppConfig::instance().appTask();
    task.resetDevice();
    task.loadDevice();
    task.publishDevice();
    task.releaseDevice();
    if (!task.currentDevice()) return nullptr;
    MsgBox::clearShown();
    auto dialog = std::make_unique<ChanngePinDlg>();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    return dialog;
}

}  // namespace dialogtest
