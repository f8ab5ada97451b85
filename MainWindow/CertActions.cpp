#include "CertActions.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include "AppConfig.h"
#include "MessageBox.h"
#include "bean/DeviceSteps.h"

namespace certactions {
namespace {
QPointer<QWidget> g_mainWindow;
}

void setMainWindow(QWidget* window) { g_mainWindow = window; }

QWidget* mainWindow() { return g_mainWindow.data(); }

bool requireKey(bool warn) {
    const int keyState = AppConfig::instance().appTask().stepStatus(bean::kStepLoadDevice);
    if (keyState != bean::kLoadNoKey && keyState != bean::kLoadKeyRemoved) return true;
    if (warn) MsgBox::warning(mainWindow(), QString::fromUtf8("请插入数字证书！"));
    return false;
}

}  // namespace certactions
