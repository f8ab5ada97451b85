#pragma once
// The object the page's script sees as "mv": the client pushes events to the page through its signals and
// the page calls into the client through its public slots. The slot and signal names, their parameter
// types and the statements that connect them are the page-visible API.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebFrame>

// The page's 32-bit integer as the script bridge names it.
typedef int Int;

class WebBridge : public QObject {
    Q_OBJECT
public:
    explicit WebBridge(QObject* parent = nullptr);
    ~WebBridge() override;

    // The page finished loading: frame set-up, then sigPageLoaded(pageTag).
    virtual void pageLoaded();
    // Publishes this object as "mv" in the frame and its child frames and connects the page's handlers. Only
    // frames that show the client's installed content or a page of the static endpoint's origin get it.
    virtual void attach(QWebFrame* frame);

    QWebFrame* frame() const { return frame_; }
    const QString& pageTag() const { return pageTag_; }

signals:
    void sigPageLoaded(QString tag);

public slots:
    // flag 0: a web address opens in the default browser; otherwise in Internet Explorer. Anything that is
    // not a web address is run through the shell.
    void OpenURL(long flag, QString url);
    void ExecApp(QString file);
    void NLog(Int value);
    void NLog(QString text);
    virtual void CleanJsEnv();
    virtual void OnFrameLoaded(QString frameId, QString source);

protected:
    // Evaluates one statement in the attached frame; nothing without a frame.
    void evaluate(const QString& statement);
    // Adds this object as "mv" to the frame's window object when the frame may have it; whether it did.
    bool publishTo(QWebFrame* frame);

    QString pageTag_;
    // Guarded: the page, and with it the frame, may go away while the bridge lives on.
    QPointer<QWebFrame> frame_;
};
