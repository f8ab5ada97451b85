#pragma once
// Turns the statuses of the key-loading task and the device manager's results into what the user and the
// other programs see: the blinking tray, the page's application page, notices and certificate list, the
// status bar, the registered-certificate balloon, the expiry reminder, the renewal timer, the trust
// identifier in the registry, the message client's update, the reload reply and the key-state record.
#include <QString>
#include <string>

#include "KeyLoadHost.h"
#include "KeyStateRecord.h"
#include "TaskStatus.h"
#include "bean/Device.h"

class AppTask;

// What a finished run left in the device manager.
struct LoadOutcome {
    int keyState = 0;        // step 1
    int readStatus = 0;      // step 2
    int registerStatus = 0;  // step 4
    DevicePtr device;        // the current device

    static LoadOutcome of(AppTask& manager);
};

class KeyLoadResult {
public:
    // Notification routes; the first bit set decides, tested in the order 1, 2, 4.
    static constexpr int kRouteTray = 1;
    static constexpr int kRoutePage = 2;
    static constexpr int kRouteTrayIfHiddenAndPage = 4;

    static constexpr int kTrayMessageMs = 4000;
    static constexpr int kAppPageTimeoutMs = 3000;
    static constexpr int kAppPageType = 2;

    explicit KeyLoadResult(KeyLoadHost& host);

    // The outcome is read only for kTaskFinished.
    void handle(TaskStatus status, const LoadOutcome& outcome);
    void notify(const QString& text, int route, bool raw);

    // The trust identifier of the loaded key's signing certificate; empty without a key.
    const std::string& trustId() const { return trustId_; }

    // A reload request wants its reply after the next load that finds a key.
    bool reloadReplyPending() const { return reloadReplyPending_; }
    void setReloadReplyPending(bool on) { reloadReplyPending_ = on; }
    // The running load was asked for explicitly (a reload): a key it finds does not restart the renewal
    // timer or send the window to the tray.
    bool explicitReload() const { return explicitReload_; }
    void setExplicitReload(bool on) { explicitReload_ = on; }
    // A device event came during a load: one more load follows it.
    bool deviceEventPending() const { return deviceEventPending_; }
    void setDeviceEventPending(bool on) { deviceEventPending_ = on; }

    // The signing certificate the handling selects: RSA-1024, else RSA-2048, else SM2.
    static CertPtr signingCertificate(const DevicePtr& device);
    // The expiry text for a certificate; empty for an unknown validity.
    static QString expiryText(const Cert& cert);

private:
    void finished(const LoadOutcome& outcome);
    // False when the handling stops before the common tail.
    bool keyPresent(const LoadOutcome& outcome);
    void noKey();
    void commonTail();
    void postLoadMessages(const LoadOutcome& outcome, const CertPtr& signing);
    void loadStaticPage();
    void tellMessageClient();
    void answerReloadRequest();
    void closePinWindow();

    KeyLoadHost& host_;
    KeyStateRecord record_;
    std::string trustId_;
    bool reloadReplyPending_ = false;
    bool explicitReload_ = false;
    bool deviceEventPending_ = false;
    bool keyAccessReleased_ = false;
};
