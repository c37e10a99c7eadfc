#pragma once
// The connection-security chip of the status strip and what a click on it explains: a short
// text for plain HTTP or TLS without certificate details, else the certificate dialog.
#include <QWidget>

#include <functional>
#include <memory>

#include "models/runtime.h"
#include "ui/response/panel_logic.h"

namespace tolvex {

class DsDialog;

class SecurityBadge : public QWidget {
    Q_OBJECT
public:
    // `now` tells the present moment (expiry and days left are measured from it).
    SecurityBadge(std::shared_ptr<const HttpResult> result, std::function<DateTime()> now = currentDateTime,
                  QWidget* parent = nullptr);
    const SecurityChip& chip() const { return chip_; }
    // What a click does: the short dialog or the certificate dialog.
    DsDialog* open();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<const HttpResult> result_;
    std::function<DateTime()> now_;
    SecurityChip chip_;
    bool hovered_ = false;
};

// The short explanation dialog (shown on the window's overlay layer).
DsDialog* showSecurityInfo(QWidget* context, const QString& text);
// The certificate dialog.
DsDialog* showCertificate(QWidget* context, const CertInfo& cert, DateTime now = currentDateTime());

}  // namespace tolvex
