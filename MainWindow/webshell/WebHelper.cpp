#include "WebHelper.h"

#include <QWebFrame>
#include <atomic>
#include <mutex>

#include "WebBridge/MainWebBridge.h"
#include "tessel/TraceLog.h"

namespace {
std::atomic<WebHelper*> g_instance{nullptr};
std::mutex g_instanceMutex;
// Only the first successful load of the run starts the first reading of the keys.
bool g_firstPageLoad = true;
}  // namespace

WebHelper* WebHelper::instance() {
    WebHelper* helper = g_instance.load();
    if (!helper) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        helper = g_instance.load();
        if (!helper) {
            helper = new WebHelper;
            g_instance.store(helper);
        }
    }
    return helper;
}

WebHelper::WebHelper() : bridge_(std::make_shared<MainWebBridge>()) {}

void WebHelper::setMainFrame(QWebFrame* frame) {
    mainFrame_ = frame;
}

void WebHelper::slotPageLoaded(bool ok) {
    if (!ok) {
        TLOG_ERROR("page load failed\n");
        return;
    }
    // The frame whose load finished; a direct call works on the frame named before.
    if (auto* frame = qobject_cast<QWebFrame*>(sender())) mainFrame_ = frame;
    bridge_->attach(mainFrame_);
    bridge_->pageLoaded();
    const bool first = g_firstPageLoad;
    g_firstPageLoad = false;
    emit sigPageInited(first);
}
