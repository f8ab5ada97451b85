/*
 * Builds the Details tab from a copy of the certificate's fields. It has a filter combo box whose
 * index is a Filter value, a two-column list of names and summaries, and a read-only text box with
 * the selected field's full value. A filter change rebuilds the list through showFilter, which
 * selects the first row and calls showSelected; the list's current-item signal also drives
 * showSelected. Each row stores its index into fields_, so the value lookup stays right whatever
 * the filter hides.
 */
#include "ui/CertificateDetailsPage.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace plat::ui {
namespace {

constexpr int kFieldIndexRole = Qt::UserRole;
constexpr int kNameColumnWidth = 150;

// kAll and any unknown value let every field through. The Version 1 filter means the Basic group.
bool passes(const CertificateField& field, int filter) {
    switch (filter) {
        case CertificateDetailsPage::kVersion1Fields:
            return field.group == CertificateField::Group::Basic;
        case CertificateDetailsPage::kExtensions:
            return field.group == CertificateField::Group::Extension;
        case CertificateDetailsPage::kCriticalExtensions:
            return field.group == CertificateField::Group::Extension && field.critical;
        case CertificateDetailsPage::kProperties:
            return field.group == CertificateField::Group::Property;
        default:
            return true;
    }
}

}  // namespace

CertificateDetailsPage::CertificateDetailsPage(const CertificateInfo& info, QWidget* parent)
    : QWidget(parent), fields_(info.fields()) {
    filter_ = new QComboBox(this);
    filter_->setObjectName(QStringLiteral("cbShow"));
    // The item order must match the Filter enum, because the combo's index is passed to showFilter
    // as the filter.
    filter_->addItems({QStringLiteral("<所有>"), QStringLiteral("仅版本 1 字段"), QStringLiteral("仅扩展"),
                       QStringLiteral("仅关键扩展"), QStringLiteral("仅属性")});
    auto* filterLabel = new QLabel(this);
    filterLabel->setTextFormat(Qt::PlainText);
    filterLabel->setText(QStringLiteral("显示(&S):"));
    filterLabel->setBuddy(filter_);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter_);
    filterRow->addStretch(1);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("twFields"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("字段"), QStringLiteral("值")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setTextElideMode(Qt::ElideRight);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, kNameColumnWidth);

    value_ = new QPlainTextEdit(this);
    value_->setObjectName(QStringLiteral("edFieldValue"));
    value_->setReadOnly(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(filterRow);
    layout->addWidget(list_, 5);
    layout->addWidget(value_, 3);

    connect(filter_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CertificateDetailsPage::showFilter);
    connect(list_, &QTreeWidget::currentItemChanged, this, &CertificateDetailsPage::showSelected);
    // The items were added before the signal was connected, so the first fill is done by an
    // explicit call here.
    showFilter(kAll);
}

void CertificateDetailsPage::showFilter(int filter) {
    // Clearing can emit currentItemChanged with no current item; showSelected handles that by
    // emptying the value box.
    list_->clear();
    const QIcon criticalIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int i = 0; i < fields_.size(); ++i) {
        const CertificateField& field = fields_[i];
        if (!passes(field, filter)) continue;
        auto* item = new QTreeWidgetItem(list_, {field.name, field.summary});
        // Stores the index into fields_, not the row, because rows skip filtered-out fields.
        item->setData(0, kFieldIndexRole, i);
        if (field.group == CertificateField::Group::Extension) {
            // Tool tips render markup, so they carry only our own words and the dotted OID.
            QString tip = QStringLiteral("OID: ") + field.oid;
            if (field.critical) {
                item->setIcon(0, criticalIcon);
                tip += QStringLiteral("\n关键扩展");
            }
            item->setToolTip(0, tip);
        }
    }
    // A filter that matches nothing, such as critical extensions on a certificate without any,
    // leaves no current item, and the value box is cleared.
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    showSelected();
}

void CertificateDetailsPage::showSelected() {
    const QTreeWidgetItem* item = list_->currentItem();
    // QList::value gives a default field for an out-of-range index, so a bad index shows empty
    // text instead of reading past the list.
    value_->setPlainText(item ? fields_.value(item->data(0, kFieldIndexRole).toInt()).value : QString());
}

}  // namespace plat::ui
