#pragma once
// The main page's bridge: notices, the certificate list of the current key, the application pages, and the
// page's calls for certificate details, export, reload and the authority's application.
#include <QString>
#include <string>

#include "WebBridge/WebBridge.h"
#include "bean/Device.h"

// What the bridge asks of the client; the application object provides it.
class BridgeClient {
public:
    virtual ~BridgeClient() = default;
    // True while a key is being read.
    virtual bool keyLoadRunning() const = 0;
    // Reads the keys again unless a reading is already running.
    virtual void reloadKeys() = 0;
    // The authority's application program (Cohorts), after the key checks.
    virtual void startCohorts() = 0;
};

class MainWebBridge : public WebBridge {
    Q_OBJECT
public:
    explicit MainWebBridge(QObject* parent = nullptr);
    ~MainWebBridge() override;

    // The client behind the page's calls; none while the application object does not exist.
    void setClient(BridgeClient* client) { client_ = client; }

    void pageLoaded() override;
    void attach(QWebFrame* frame) override;

    // Operations of the client.
    // Emits sigAddNotify with the text (filtered unless raw), then sigBindLink.
    void addNotify(const QString& text, bool raw);
    void clearNotify();
    // url: local 8-bit text.
    void loadAppPage(const std::string& url, int timeoutMs, int pageType);
    void loadLocalPage(const QString& fileName);
    // A non-empty text is replaced by the Base64 of its UTF-8 bytes.
    void updateCert(const QString& text);
    // The certificate list of the key in the page's "{[{...},{...}]}" form; empty without certificates.
    static QString buildCertList(const DevicePtr& device);
    // The notice filter: the full-width comma and every run of digits marked up.
    static QString filterNotice(const QString& text);

    // Asks the page for the static application page of the settings (static_endpoint), 3000 ms, type 2; an
    // empty setting is logged and nothing is asked.
    void loadStaticAppPage();

    const std::string& lastPopupKey() const { return lastPopupKey_; }

signals:
    void sigAddNotify(QString html);
    void sigClearNotify();
    void sigShowMessage(QString text);
    void sigHideMessage();
    void sigLoadAppPage(QString url, int timeoutMs, int pageType);
    void sigLoadLocalPage(QString fileName);
    void sigBindLink();
    void sigUpdateCert(QString base64List);

public slots:
    void CleanJsEnv() override;
    void CallDZFB();
    void CallCertListView();
    void CallCertInformation(int kind);
    void CallCertExport(int kind);
    void CallCertReload();
    void OnAppPageLoaded(QString frameId, QString source);
    void OnAppPageLoadTimeout(QString url, int pageType);

private:
    // The application frame's set-up: the bridge and the bridge script in the first child frame, then the
    // popup links of every child frame.
    void setUpChildFrames();
    void openPopups();

    BridgeClient* client_ = nullptr;
    std::string lastPopupKey_;
};
