#pragma once
// Both single-instance layers end the same way: find the running copy's main window and ask it to show
// itself.

// true when the window was found and the show request posted to it.
bool askRunningCopyToShow();
