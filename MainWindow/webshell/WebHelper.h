#pragma once
// The process-wide page-load helper: owns the one MainWebBridge and attaches it to the main frame after
// every successful load of the page.
#include <QObject>
#include <QPointer>
#include <QWebFrame>
#include <memory>

class MainWebBridge;

class WebHelper : public QObject {
    Q_OBJECT
public:
    // The single object, created on first use under a lock.
    static WebHelper* instance();

    std::shared_ptr<MainWebBridge> bridge() const { return bridge_; }

    // The main frame the bridge attaches to when slotPageLoaded is called directly rather than by the
    // frame's loadFinished (which names its frame itself).
    void setMainFrame(QWebFrame* frame);

signals:
    // true for the first successful load of the run, false for every later one.
    void sigPageInited(bool firstLoad);

public slots:
    void slotPageLoaded(bool ok);

private:
    WebHelper();

    std::shared_ptr<MainWebBridge> bridge_;
    QPointer<QWebFrame> mainFrame_;
};
