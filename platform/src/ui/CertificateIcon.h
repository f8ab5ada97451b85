#pragma once
// The certificate picture of the dialog's General page, drawn rather than shipped as an image so the platform
// layer carries no resources. With a problem marker when the certificate is not valid now.
#include <QPixmap>

namespace plat::ui {

class CertificateIcon {
public:
    static QPixmap pixmap(int size, bool problem);
};

}  // namespace plat::ui
