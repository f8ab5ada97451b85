/*
 * Builds the General tab as one framed panel. From top to bottom it holds an icon and heading, a
 * warning when the certificate is not valid at now, the bulleted purposes, a grid of issued-to and
 * issued-by names, and the validity range. Everything is read from CertificateInfo once in the
 * constructor, and nothing updates afterwards. All certificate text goes through textLabel, which
 * fixes the plain-text format, and valueLabel, which adds selection and a size policy that lets
 * long names be cut.
 */
#include "ui/CertificateGeneralPage.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/CertificateIcon.h"
#include "ui/CertificateInfo.h"

namespace plat::ui {
namespace {

constexpr int kIconSize = 40;
constexpr int kPurposeIndent = 16;

// The format is set before the text, so a name containing '<' is never taken as rich text. Bold is
// applied through a copy of the label's font.
QLabel* textLabel(const QString& text, const QString& objectName, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel* valueLabel(const QString& text, const QString& objectName, QWidget* parent) {
    QLabel* label = textLabel(text, objectName, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A name without break opportunities (hundreds of Latin letters) would otherwise widen the dialog past the
    // screen; it is cut at the page's edge instead, and the Details page shows it whole, wrapped.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

CertificateGeneralPage::CertificateGeneralPage(const CertificateInfo& info, const QDateTime& now, QWidget* parent)
    : QWidget(parent) {
    // Computed once; both the icon's marker and the warning line follow it.
    const bool problem = !info.isTimeValid(now);

    // The framed white panel of the system dialog.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("frInfo"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    // The Base role with automatic fill paints the panel in the palette's base colour, which sets
    // it apart from the page.
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("lbIcon"));
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(CertificateIcon::pixmap(kIconSize, problem));
    QLabel* heading = textLabel(QStringLiteral("证书信息"), QStringLiteral("lbHeading"), panel, true);
    QFont headingFont = heading->font();
    // The heading is 1.25 times the label font; for example, 9 pt becomes 11.25 pt.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    heading->setFont(headingFont);
    auto* headRow = new QHBoxLayout;
    headRow->addWidget(icon);
    headRow->addSpacing(8);
    headRow->addWidget(heading, 1);

    auto* purposesBox = new QVBoxLayout;
    purposesBox->setSpacing(6);
    if (problem) {
        QLabel* warning = textLabel(QStringLiteral("此证书已过期或尚未生效。"), QStringLiteral("lbProblem"), panel);
        warning->setStyleSheet(QStringLiteral("color: #b00020;"));
        purposesBox->addWidget(warning);
    }
    purposesBox->addWidget(
        textLabel(QStringLiteral("这个证书的目的如下:"), QStringLiteral("lbPurposesCaption"), panel, true));
    QStringList bullets;
    // One bullet per purpose, joined by newlines. With no purposes, the caption stands above an
    // empty label.
    for (const QString& purpose : info.purposes()) bullets.append(QStringLiteral("• ") + purpose);
    QLabel* purposes = textLabel(bullets.join(QLatin1Char('\n')), QStringLiteral("lbPurposes"), panel);
    // The left margin indents the bullets under their caption.
    purposes->setContentsMargins(kPurposeIndent, 0, 0, 0);
    purposesBox->addWidget(purposes);

    auto* names = new QGridLayout;
    names->setHorizontalSpacing(10);
    names->setVerticalSpacing(12);
    // The captions align to the top, so they stay beside the first line when a value wraps.
    names->addWidget(textLabel(QStringLiteral("颁发给:"), QStringLiteral("lbIssuedToCaption"), panel, true), 0, 0,
                     Qt::AlignTop);
    names->addWidget(valueLabel(info.issuedTo(), QStringLiteral("lbIssuedTo"), panel), 0, 1);
    names->addWidget(textLabel(QStringLiteral("颁发者:"), QStringLiteral("lbIssuedByCaption"), panel, true), 1, 0,
                     Qt::AlignTop);
    names->addWidget(valueLabel(info.issuedBy(), QStringLiteral("lbIssuedBy"), panel), 1, 1);
    // The value column takes all the extra width.
    names->setColumnStretch(1, 1);

    // Both dates use CertificateInfo::shortDate's "yyyy/M/d" form.
    const QString validity =
        QStringLiteral("有效期从 %1 到 %2")
            .arg(CertificateInfo::shortDate(info.validFrom()), CertificateInfo::shortDate(info.validTo()));

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 12, 16, 16);
    panelLayout->addLayout(headRow);
    panelLayout->addWidget(separator(panel));
    panelLayout->addLayout(purposesBox);
    // This stretch pushes the names and validity to the bottom of the panel when the dialog grows.
    panelLayout->addStretch(1);
    panelLayout->addWidget(separator(panel));
    panelLayout->addSpacing(6);
    panelLayout->addLayout(names);
    panelLayout->addSpacing(12);
    panelLayout->addWidget(valueLabel(validity, QStringLiteral("lbValidity"), panel));
    panelLayout->addSpacing(8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(panel);
}

}  // namespace plat::ui
