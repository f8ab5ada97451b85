#pragma once
// The dialog's Details page: the certificate's fields in a list, the selected field's full value below as
// read-only, selectable plain text, and a filter like the system dialog's "显示" box.
#include <QList>
#include <QWidget>

#include "ui/CertificateInfo.h"

class QComboBox;
class QPlainTextEdit;
class QTreeWidget;

namespace plat::ui {

class CertificateDetailsPage : public QWidget {
    Q_OBJECT
public:
    enum Filter { kAll, kVersion1Fields, kExtensions, kCriticalExtensions, kProperties };

    CertificateDetailsPage(const CertificateInfo& info, QWidget* parent = nullptr);

private:
    void showFilter(int filter);
    void showSelected();

    QList<CertificateField> fields_;
    QComboBox* filter_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* value_ = nullptr;
};

}  // namespace plat::ui
