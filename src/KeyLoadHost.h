#pragma once
// What the handling of a finished key load needs from its surroundings: the main window with its tray, the
// page, and the controller's tasks, timers and companion programs. The controller provides it.
#include <QString>
#include <string>

#include "bean/Device.h"

class KeyLoadHost {
public:
    virtual ~KeyLoadHost() = default;

    // The main window and its tray; without a main window the calls do nothing.
    virtual bool hasMainWindow() const = 0;
    virtual bool mainWindowHidden() const = 0;
    virtual void setTrayBlinking(bool on) = 0;
    virtual void showTrayMessage(const QString& text, int ms) = 0;
    virtual void showKeyInfo(const QString& name, const QString& trustId) = 0;
    virtual void minimizeMainWindow() = 0;
    virtual void refreshTrayIcon() = 0;
    virtual void showMainWindow() = 0;

    // The page.
    virtual void loadAppPage(const std::string& url, int timeoutMs, int pageType) = 0;
    virtual void updateCert(const QString& text) = 0;
    virtual QString certList(const DevicePtr& device) const = 0;
    virtual void clearNotify() = 0;
    virtual void addNotify(const QString& text, bool raw) = 0;

    // The controller.
    virtual std::string staticEndpoint() = 0;
    // The setting has_cert_show as it was when the main window was made.
    virtual bool showOnInsert() const = 0;
    // The message client was dealt with at start or by its timer, so key changes are told to it.
    virtual bool messageTimerArmed() const = 0;
    // Asks the message client for the current user's latest messages.
    virtual void startMessageTaskMode4() = 0;
    virtual void stopCompanionPrograms() = 0;
    // (Re)starts the one-minute wait before the renewal check.
    virtual void armUpdateTimer() = 0;
    // A start without force: ignored while a load runs.
    virtual void startLoadTask() = 0;
    virtual void releaseKeyAccessLock() = 0;
};
