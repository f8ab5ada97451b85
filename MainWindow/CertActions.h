#pragma once
// What the page and the tool bar ask of the plugged key's certificates: the "no key" check that several
// operations share, and (with the web shell) a certificate's export and details.
class QWidget;

namespace certactions {

// The window the boxes of these operations are parented to (the main window); null: no parent.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// False when there is no key at all or the loaded key was pulled out; with warn the user is told
// "请插入数字证书！" first.
bool requireKey(bool warn);

}  // namespace certactions
