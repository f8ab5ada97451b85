#pragma once
// Keys of shared-memory segments. A logon session scopes named shared memory on Windows; here every key is
// scoped to the user and the system root, so that two users or two roots (tests, demos) never meet. Every
// program that opens a segment of the system makes its key here.
#include <QString>

namespace tessel {

QString sharedMemoryKey(const QString& name);

}  // namespace tessel
