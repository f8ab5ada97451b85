/*
 * Turns the end of a key load into updates of the window, tray, page and message client, all
 * through KeyLoadHost. handle() blinks the tray while a load runs and calls finished() when it
 * ends. finished() branches on the load-device step: a new key goes to keyPresent, no key or a
 * removed key goes to noKey, and then commonTail starts a deferred load, closes the PIN window and
 * tells the message client. State kept from one load to the next: the trust id, a pending reload
 * reply, the explicit-reload flag, a pending device event and whether the key-access lock was
 * released.
 */
#include "KeyLoadResult.h"

#include "AppConfig.h"
#include "KeyLoadNames.h"
#include "bean/AppTask.h"
#include "bean/CertHelper.h"
#include "bean/CertKinds.h"
#include "bean/DeviceSteps.h"
#include "plat/text.h"
#include "plat/window.h"
#include "tessel/CLogger.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

// Texts of the key library and the certificates are GBK.
QString fromAnsi(const std::string& text) {
    return QString::fromStdString(plat::gbkToUtf8(text));
}

}  // namespace

// Takes a snapshot of the three step statuses and the current device as they stand at the moment
// of the call.
LoadOutcome LoadOutcome::of(AppTask& manager) {
    LoadOutcome outcome;
    outcome.keyState = manager.stepStatus(bean::kStepLoadDevice);
    outcome.readStatus = manager.stepStatus(bean::kStepReadCertificates);
    outcome.registerStatus = manager.stepStatus(bean::kStepRegister);
    outcome.device = manager.currentDevice();
    return outcome;
}

KeyLoadResult::KeyLoadResult(KeyLoadHost& host) : host_(host) {}

CertPtr KeyLoadResult::signingCertificate(const DevicePtr& device) {
    if (!device) return nullptr;
    // Kinds are tried in a fixed order, and the first one found wins: a key holding both an
    // RSA-1024 and an SM2 signing certificate yields the RSA-1024 one.
    for (int kind : {bean::kKindSignRsa1024, bean::kKindSignRsa2048, bean::kKindSignSm2}) {
        if (CertPtr cert = device->findCert(kind)) return cert;
    }
    return nullptr;
}

// For a valid certificate with 30 days left, the valid text gets "%d" replaced by "30". Any status
// outside the three gives an empty text, which the caller skips.
QString KeyLoadResult::expiryText(const Cert& cert) {
    const char* format = nullptr;
    switch (cert.status()) {
        case bean::kValidityNotYet:
            format = keyload::kNotYetValidText;
            break;
        case bean::kValidityValid:
            format = keyload::kValidText;
            break;
        case bean::kValidityExpired:
            format = keyload::kExpiredText;
            break;
        default:
            return QString();
    }
    return QString::fromUtf8(format).replace(QStringLiteral("%d"), QString::number(cert.dayCount()));
}

void KeyLoadResult::handle(TaskStatus status, const LoadOutcome& outcome) {
    // The lock is released once, after the first load that finishes, whatever its outcome.
    if (status == kTaskRunning) {
        host_.setTrayBlinking(true);
    } else if (status == kTaskFinished) {
        finished(outcome);
        // Other programs of the maker wait for the first load of the client before they touch the key.
        if (!keyAccessReleased_) {
            keyAccessReleased_ = true;
            host_.releaseKeyAccessLock();
        }
    }
    // A run that timed out changes nothing: the tray keeps blinking until its end is reported.
}

void KeyLoadResult::finished(const LoadOutcome& outcome) {
    host_.setTrayBlinking(false);
    // The trust id is cleared on every finish, so outcomes without a signing certificate leave it
    // empty.
    trustId_.clear();
    switch (outcome.keyState) {
        case bean::kLoadNewKey:
            // When keyPresent refuses, commonTail is skipped: no deferred load is started, the PIN
            // window stays and the message client is not told.
            if (!keyPresent(outcome)) return;
            break;
        case bean::kLoadNoKey:
        case bean::kLoadKeyRemoved:
            noKey();
            break;
        default:
            break;
    }
    commonTail();
}

bool KeyLoadResult::keyPresent(const LoadOutcome& outcome) {
    const DevicePtr& device = outcome.device;
    // A device that is not fully loaded stops here. A null device goes on, with an empty name, no
    // signing certificate and no published record.
    if (device && device->loaded() != 1) return false;
    const CertPtr signing = signingCertificate(device);
    if (signing && !signing->trustId().empty()) trustId_ = signing->trustId();

    loadStaticPage();
    // The certificate view is emptied first and filled again only after the notices have been
    // posted.
    host_.updateCert(QString());
    host_.clearNotify();
    const QString name = device ? fromAnsi(device->displayName()) : QString();
    // The name is shown with an empty trust id first; the full pair follows below only when both a
    // device and a signing certificate exist.
    if (host_.hasMainWindow()) host_.showKeyInfo(name, QString());
    postLoadMessages(outcome, signing);
    if (signing) host_.showTrayMessage(fromAnsi(bean::registeredNoticeText(*signing)), kTrayMessageMs);
    host_.updateCert(host_.certList(device));
    // The reply goes only to a load that a reload request asked for, and the flag is cleared once
    // it has been answered.
    if (reloadReplyPending_) {
        answerReloadRequest();
        reloadReplyPending_ = false;
    }
    // explicitReload_ is not reset on this path; only noKey resets it.
    if (!explicitReload_) host_.armUpdateTimer();
    if (host_.hasMainWindow() && device && signing) {
        host_.showKeyInfo(name, QString::fromStdString(plat::gbkToUtf8(trustId_)));
    }
    if (signing) {
        try {
            // A missing registry key raises; it is caught and logged so that the window, message
            // client and record are still updated.
            AppConfig::storeTrustId(trustId_);
        } catch (const XException&) {
            TLOG_INFO("UpdateTrusIDToReg Error!!!\n");
        }
        if (host_.showOnInsert()) host_.showMainWindow();
    } else {
        host_.minimizeMainWindow();
    }
    tellMessageClient();
    if (device) record_.publish(KeyStateRecord::fieldsOf(*device, signing));
    return true;
}

void KeyLoadResult::noKey() {
    host_.stopCompanionPrograms();
    loadStaticPage();
    host_.refreshTrayIcon();
    host_.updateCert(QString());
    if (host_.hasMainWindow()) host_.showKeyInfo(QString(), QString());
    host_.clearNotify();
    notify(QString::fromUtf8(keyload::kInsertKeyText), kRoutePage, false);
    // An explicit reload leaves the window as it is; the flag then applies to this one outcome
    // only.
    if (!explicitReload_) host_.minimizeMainWindow();
    explicitReload_ = false;
}

void KeyLoadResult::commonTail() {
    // A device change that came in during the load is handled now, through one new start.
    if (deviceEventPending_) {
        deviceEventPending_ = false;
        host_.startLoadTask();
    }
    closePinWindow();
    // After a key was found the message task runs already; this start is then ignored.
    tellMessageClient();
}

void KeyLoadResult::postLoadMessages(const LoadOutcome& outcome, const CertPtr& signing) {
    if (outcome.readStatus == bean::kStepFailed) {
        notify(QString::fromUtf8(keyload::kNoCertificateText), kRouteTrayIfHiddenAndPage, false);
    } else if (outcome.readStatus == bean::kStepOk && signing) {
        const QString text = expiryText(*signing);
        if (!text.isEmpty()) notify(text, kRoutePage, false);
    }
    if (outcome.registerStatus == bean::kStepFailed) {
        notify(QString::fromUtf8(keyload::kRegistrationFailedText), kRouteTrayIfHiddenAndPage, false);
    }
}

void KeyLoadResult::notify(const QString& text, int route, bool raw) {
    // The bits are tested in order and only the first match acts, so a route with both tray and
    // page bits reaches the tray only.
    if (route & kRouteTray) {
        host_.showTrayMessage(text, kTrayMessageMs);
    } else if (route & kRoutePage) {
        host_.addNotify(text, raw);
    } else if (route & kRouteTrayIfHiddenAndPage) {
        if (host_.mainWindowHidden()) host_.showTrayMessage(text, kTrayMessageMs);
        host_.addNotify(text, raw);
    }
}

void KeyLoadResult::loadStaticPage() {
    const std::string url = host_.staticEndpoint();
    LOGGER::CLogger::instance().information("StaticURL=%s", url.c_str());
    // With no endpoint the error is logged and the page is left as it was.
    if (url.empty()) {
        TLOG_ERROR("StaticURL is empty!\n");
        return;
    }
    host_.loadAppPage(url, kAppPageTimeoutMs, kAppPageType);
}

void KeyLoadResult::tellMessageClient() {
    // Nothing is sent until the message client has been dealt with at start or by its timer.
    if (!host_.messageTimerArmed()) return;
    TLOG_INFO("\n\nKey State is change......\n\n");
    host_.startMessageTaskMode4();
}

void KeyLoadResult::answerReloadRequest() {
    // No certificate-update window: the reply is dropped.
    const plat::WindowHandle window = plat::findWindow(keyload::kRenewalWindowClass, keyload::kRenewalWindowTitle);
    if (window != 0) plat::postMessage(window, keyload::kReloadReply, 0, 0);
}

void KeyLoadResult::closePinWindow() {
    const plat::WindowHandle window = plat::findWindow(keyload::kPinWindowClass, keyload::kPinWindowTitle);
    // The close is only posted; the window is not waited for.
    if (window != 0) plat::postMessage(window, plat::kWmClose, 0, 0);
}
