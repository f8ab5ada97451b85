/*
 * Lays out the about form with absolute geometry. A banner image runs across the top with the
 * product version drawn over it in white. Below it, two group boxes share one rectangle: the
 * support contacts, which are shown, and the QR codes, which are built but hidden. Two buttons sit
 * under the boxes. The contact texts come from the authority section of the settings, each with
 * its built-in default. Clicking the home-page link opens homePage_, the version button opens the
 * release notes through CompanionPrograms, and OK emits sigClose for the dialog to close.
 */
#include "AboutWidget.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "AppConfig.h"
#include "CompanionPrograms.h"
#include "SettingsKeys.h"
#include "tessel/Folders.h"
#include "tessel/SystemHelpers.h"

namespace {

constexpr const char* kGroupStyle = "QGroupBox{color: rgb(22, 132, 193);font-size:13px}";
const QRect kGroupGeometry(5, 110, 540, 190);

// Turns a UTF-8 literal into a QString; every Chinese text in this file goes through it.
QString tr8(const char* text) {
    return QString::fromUtf8(text);
}

// Places a label at fixed coordinates and gives it an object name, which buildContacts later uses
// to find it again with findChild.
QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

QLabel* valueLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    QLabel* l = label(parent, name, geometry, text);
    l->setFont(QFont(QStringLiteral("Arial"), 10));
    return l;
}

// Reads one key of the authority section of the settings and passes the default when the key is
// absent. QString::fromStdString takes the bytes as UTF-8.
QString authorityText(const char* key, const char* fallback) {
    return QString::fromStdString(
        AppConfig::instance().settings().optionalText(settings::kAuthoritySection, key, fallback));
}

}  // namespace

AboutWidget::AboutWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AboutWidget"));
    widgetTitle_ = new QWidget(this);
    widgetTitle_->setObjectName(QStringLiteral("widgetTitle"));
    widgetTitle_->setGeometry(0, 0, 551, 91);
    widgetTitle_->setStyleSheet(QStringLiteral("border-image: url(:/res/about_dlg_bg);\n"));

    // Starts empty; the escaped version text is set at the end of the constructor, after every
    // other part exists.
    lbProductVersion_ = label(this, "lbProductVersion", QRect(80, 60, 101, 21), QString());
    QFont versionFont(QStringLiteral("Arial"), 12);
    versionFont.setBold(true);
    lbProductVersion_->setFont(versionFont);
    lbProductVersion_->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    // Rich text format is why the version text is HTML-escaped before it is set.
    lbProductVersion_->setTextFormat(Qt::RichText);
    lbProductVersion_->setAttribute(Qt::WA_TranslucentBackground);

    // Both builders must run before the connects and the geometry loop below, which use
    // lbHomeURL_, groupBox_ and groupBoxCode_.
    buildContacts();
    buildCodes();

    btnVersionInfo_ = new QPushButton(tr8("版本信息"), this);
    btnVersionInfo_->setObjectName(QStringLiteral("btnVersionInfo"));
    btnVersionInfo_->setGeometry(130, 310, 101, 31);
    btnClose_ = new QPushButton(tr8("确定"), this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnClose_->setGeometry(290, 310, 101, 31);

    connect(lbHomeURL_, &QLabel::linkActivated, this, &AboutWidget::slotURLClicked);
    connect(btnClose_, &QPushButton::clicked, this, &AboutWidget::sigClose);
    connect(btnVersionInfo_, &QPushButton::clicked, this, &AboutWidget::slotVersionInfo);

    // Both boxes take the same rectangle, so only one can be visible; the contacts box is shown
    // and the codes box stays hidden.
    for (QGroupBox* box : {groupBox_, groupBoxCode_}) {
        box->setGeometry(kGroupGeometry);
        box->setStyleSheet(QString::fromLatin1(kGroupStyle));
    }
    btnVersionInfo_->show();
    btnClose_->show();
    groupBox_->show();
    groupBoxCode_->hide();
    // Plain text: the version comes from a file and is not markup.
    lbProductVersion_->setText(QString::fromStdString(AppConfig::instance().productVersion()).toHtmlEscaped());
}

void AboutWidget::buildContacts() {
    using namespace settings;
    groupBox_ = new QGroupBox(tr8("技术支持信息"), this);
    groupBox_->setObjectName(QStringLiteral("groupBox"));
    label(groupBox_, "label_2", QRect(20, 30, 91, 21), tr8("热线电话："));
    valueLabel(groupBox_, "lbPhone", QRect(120, 30, 301, 21), authorityText(kSupportPhone, kDefaultSupportPhone));
    label(groupBox_, "label_11", QRect(20, 60, 91, 21), tr8("公司主页："));
    homePage_ = authorityText(kHomePage, kDefaultHomePage);
    // The href is only '#', so the settings text never becomes the link target: clicks open
    // homePage_, kept unescaped, while the label shows an escaped copy.
    lbHomeURL_ =
        valueLabel(groupBox_, "lbHomeURL", QRect(120, 60, 311, 21),
                   QStringLiteral("<a href='#' style='text-decoration:none;'>%1</a>").arg(homePage_.toHtmlEscaped()));
    // Rich text is needed for the anchor to act as a link and emit linkActivated.
    lbHomeURL_->setTextFormat(Qt::RichText);
    label(groupBox_, "label_12", QRect(20, 90, 91, 21), tr8("QQ客服："));
    valueLabel(groupBox_, "lbWBURL", QRect(120, 90, 301, 21),
               authorityText(kMessagingSupport, kDefaultMessagingSupport));
    label(groupBox_, "label_10", QRect(20, 120, 521, 21), authorityText(kAuthorityName, kDefaultAuthorityName));
    label(groupBox_, "label_9", QRect(20, 150, 301, 21), authorityText(kRightsNotice, kDefaultRightsNotice));
    // The contact texts are shown as they are, never as markup.
    for (const char* name : {"lbPhone", "lbWBURL", "label_10", "label_9"}) {
        // Without PlainText a settings value containing tags would be detected as rich text; a
        // name that is not found is skipped.
        if (auto* l = groupBox_->findChild<QLabel*>(QString::fromLatin1(name))) l->setTextFormat(Qt::PlainText);
    }
}

void AboutWidget::buildCodes() {
    groupBoxCode_ = new QGroupBox(tr8("二维码"), this);
    groupBoxCode_->setObjectName(QStringLiteral("groupBoxCode"));
    // One entry per code: resource image, caption and the shared x of both; y and size are the
    // same for each.
    const struct {
        const char* image;
        const char* caption;
        int x;
    } codes[] = {{":/res/aa_zelk_code1", "微信公众号", 70}, {":/res/aa_zelk_code2", "淘宝店", 320}};
    for (const auto& code : codes) {
        auto* picture = new QLabel(groupBoxCode_);
        picture->setGeometry(code.x, 25, 130, 120);
        // Stretches each image to the 130 by 120 label whatever its own size.
        picture->setScaledContents(true);
        picture->setPixmap(QPixmap(QString::fromLatin1(code.image)));
        auto* caption = new QLabel(tr8(code.caption), groupBoxCode_);
        caption->setGeometry(code.x, 150, 130, 21);
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("color: rgb(197, 10, 62);"));
    }
}

void AboutWidget::slotURLClicked(const QString&) {
    // Only the home-page label is acted on, and the link text ('#') is ignored in favour of
    // homePage_.
    if (sender() != lbHomeURL_) return;
    tessel::openInInternetExplorer(homePage_.toStdString(), true);
}

void AboutWidget::slotVersionInfo() {
    AppConfig& config = AppConfig::instance();
    // A fresh CompanionPrograms is built on each click from the executable folder, the shared data
    // folder and the settings.
    CompanionPrograms(config.executableFolder(), tessel::sharedDataFolderWithSeparator(), config.settings())
        .openReleaseNotes();
}
