#pragma once
// What the page and the tool bar ask of the plugged key's certificates: the "no key" check that several
// operations share, a certificate's export to a file and its details in the certificate dialog.
class QString;
class QWidget;

namespace certactions {

// The window the boxes of these operations are parented to (the main window); null: no parent.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// False when there is no key at all or the loaded key was pulled out; with warn the user is told
// "请插入数字证书！" first.
bool requireKey(bool warn);

// Saves the DER bytes of the current key's first certificate of that kind to a file the user chooses,
// proposed in the current folder under the holder's name and the kind's name.
void exportCertificate(int kind);
// The current key's first certificate of that kind in the certificate dialog; without one, the no-key
// warning when there is no key and nothing otherwise.
void showCertificateDetails(int kind);

// The file name proposed for a certificate: the holder's name (no folder separators) and the kind's suffix.
QString proposedFileName(const QString& commonName, int kind);

}  // namespace certactions
