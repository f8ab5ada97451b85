/*
 * Finds the running copy's main window by class and title and posts it a show request.
 */
#include "RunningCopy.h"

#include "ClientNames.h"
#include "plat/window.h"

bool askRunningCopyToShow() {
    const plat::WindowHandle window = plat::findWindow(client::kMainWindowClass, client::kMainWindowTitle);
    if (window == 0) return false;
    plat::postMessage(window, client::kShowRequest, 0, 0);
    return true;
}
