#pragma once
// The system's certificate dialog: a modal window with a General page (issued to, issued by, validity) and a
// Details page (every field of the certificate with its full value). Lives in plat_ui, the only part of the
// platform layer that needs widgets.
#include <string_view>

#include "plat/cert.h"
#include "plat/errors.h"

namespace plat {

// Shows the dialog modally over parentWidget (a QWidget*, may be null) with title (UTF-8; empty: "证书"), and returns
// once the user has closed it. Closing it in any way is a normal end: kOk. Callers that also accept
// kErrCancelled as a normal close stay correct.
//   kErrInvalidParameter  cert is null
//   kCryptEAsn1BadTag     the context's bytes cannot be parsed (a damaged store entry)
//   kErrInvalidHandle     no QApplication, or called off the GUI thread: there is nothing to show a window on
ErrorCode viewCertificateDialog(void* parentWidget, const CertContext* cert, std::string_view title);
ErrorCode viewCertificateDialog(void* parentWidget, const CertContext& cert, std::string_view title);

}  // namespace plat
