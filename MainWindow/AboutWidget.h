#pragma once
// The body of the about dialog: the product version over the banner, the authority's support contacts and
// home page, and the buttons for the release notes and for closing. The contact data is the deploying
// authority's, read from the settings file (the demo authority's when the file has none).
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QGroupBox;

class AboutWidget : public QWidget {
    Q_OBJECT
public:
    explicit AboutWidget(QWidget* parent = nullptr);

    QLabel* productVersionLabel() const { return lbProductVersion_; }
    QLabel* homeUrlLabel() const { return lbHomeURL_; }
    QPushButton* versionInfoButton() const { return btnVersionInfo_; }
    QPushButton* closeButton() const { return btnClose_; }
    const QString& homePage() const { return homePage_; }

signals:
    void sigClose();

public slots:
    void slotURLClicked(const QString& link);
    void slotVersionInfo();

private:
    void buildContacts();
    void buildCodes();

    QString homePage_;
    QWidget* widgetTitle_;
    QLabel* lbProductVersion_;
    QGroupBox* groupBox_;
    QLabel* lbHomeURL_;
    QGroupBox* groupBoxCode_;
    QPushButton* btnVersionInfo_;
    QPushButton* btnClose_;
};
