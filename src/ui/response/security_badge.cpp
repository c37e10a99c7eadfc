/*
 * Draws a small badge for the security of a connection and opens the dialog behind it. The
 * constructor derives one chip from the result, and that chip supplies the label, glyph and colour
 * to paint as well as the choice made in open(): certificate details or a plain explanation. Both
 * dialogs share the Close button and a holder, a shared slot filled with the dialog once it
 * exists, because the buttons have to be made before the dialog that receives them.
 */
#include "ui/response/security_badge.h"

#include "ui/widgets/ds_style.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/json/mono_style.h"
#include "ui/response/panel_widgets.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Borrows the chip's own mapping from tone to colour, so the banner and the badge cannot drift
// apart.
QColor toneColor(SecurityChip::Tone tone) {
    SecurityChip c;
    c.tone = tone;
    return c.color();
}

// A box in a colour at alpha 0.12 with a border at alpha 0.4.
class Banner : public QWidget {
public:
    Banner(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTintedBox(p, QRectF(rect()), color_, 0.12, 0.4, 8);
    }

private:
    QColor color_;
};

// The callback reads the holder at click time, not when the button is made, as the slot is still
// empty then. The holder is shared so that the caller's later assignment reaches the callback, and
// the QPointer inside turns null if the dialog is gone, which makes the click do nothing.
DsButton* closeButton(QWidget* context, const std::shared_ptr<QPointer<DsDialog>>& holder) {
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary, .height = 34});
    close->setObjectName(QStringLiteral("closeButton"));
    return close;
}

}  // namespace

// `result` must not be null and `now` must be callable, since both are used at once. The chip is
// worked out only here: a badge left on screen keeps the label and colour of this moment.
SecurityBadge::SecurityBadge(std::shared_ptr<const HttpResult> result, std::function<DateTime()> now, QWidget* parent)
    : QWidget(parent), result_(std::move(result)), now_(std::move(now)) {
    setObjectName(QStringLiteral("securityBadge"));
    chip_ = securityChip(*result_, now_(), spanishIn(this));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr2(this, "Connection security · click to view", "Seguridad de la conexión · click para ver"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SecurityBadge::sizeHint() const {
    const QFontMetricsF fm(uiFont(11, 600));
    // The first three numbers are left margin, glyph and gap; they add up to 24, where paintEvent
    // starts the text. A label 50 wide gives 24 + 50 + 9 = 83.
    return {static_cast<int>(8 + 12 + 4 + fm.horizontalAdvance(chip_.label) + 9), 22};
}

void SecurityBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = chip_.color();
    QColor fill = color;
    fill.setAlphaF(hovered_ ? 0.22 : 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const double mid = height() / 2.0;
    // Centres the 12 high glyph: at the hinted height of 22 it runs from 5 to 17.
    paintGlyph(p, QRectF(8, mid - 6, 12, 12), slotGlyph(chip_.iconSlot), color);
    p.setFont(uiFont(11, 600));
    p.setPen(color);
    p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, chip_.label);
}

void SecurityBadge::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void SecurityBadge::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void SecurityBadge::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
}

DsDialog* SecurityBadge::open() {
    // The chip's flag alone is not enough, as the certificate is dereferenced here. The clock is
    // read again, so the dialog judges expiry at the click and may differ from a badge painted
    // earlier.
    if (chip_.certificate && result_->cert) return showCertificate(this, *result_->cert, now_());
    return showSecurityInfo(this, chip_.info);
}

DsDialog* showSecurityInfo(QWidget* context, const QString& text) {
    auto* body = new PanelText(text, uiFont(13), textColor());
    body->wrapping();
    body->setObjectName(QStringLiteral("securityInfoText"));
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* dialog = new DsDialog(tr2(context, "Connection security", "Seguridad de la conexión"), body,
                                {closeButton(context, holder)}, {.maxWidth = 460, .scrollable = true});
    dialog->setObjectName(QStringLiteral("securityInfoDialog"));
    *holder = dialog;
    // The holder is filled before the dialog is shown, so Close has its target from the first
    // click.
    showDialog(context, dialog);
    return dialog;
}

DsDialog* showCertificate(QWidget* context, const CertInfo& cert, DateTime now) {
    const bool spanish = spanishIn(context);
    const bool expired = cert.expired(now);
    const QColor green = QColor::fromRgba(kOutcomeGreen);
    // Expiry outranks trust: a trusted certificate past its end date is red, an untrusted one
    // still in date is amber, and green needs both.
    const QColor iconColor = expired ? QColor::fromRgba(kOutcomeRed)
                                     : (cert.trusted ? green : QColor::fromRgba(kOutcomeAmber));
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // certBanner decides whether there is something to point out. When it returns nothing, the
    // green line in the other branch takes the banner's place, so the body starts with exactly one
    // of the two.
    if (const auto banner = certBanner(cert, now, spanish)) {
        const QColor color = toneColor(banner->tone);
        auto* box = new Banner(color);
        box->setObjectName(QStringLiteral("certBanner"));
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(10, 8, 10, 8);
        h->setSpacing(8);
        // Aligned to the top so that the glyph stays beside the first line when the text wraps.
        h->addWidget(new GlyphLabel(slotGlyph(banner->iconSlot), 16, fixedColor(color)), 0, Qt::AlignTop);
        auto* text = new PanelText(banner->text, uiFont(12), fixedColor(color));
        text->wrapping();
        text->setObjectName(QStringLiteral("certBannerText"));
        h->addWidget(text, 1);
        col->addWidget(box);
    } else {
        auto* h = new QHBoxLayout;
        h->setSpacing(6);
        h->addWidget(new GlyphLabel(VxIcons::checkmark_seal_fill(), 14, fixedColor(green)));
        auto* text = new PanelText(tr2(context, "Encrypted, trusted connection", "Conexión cifrada y de confianza"),
                                   uiFont(12, 500), fixedColor(green));
        text->setObjectName(QStringLiteral("certTrustedLine"));
        h->addWidget(text, 1);
        col->addLayout(h);
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Matches the fixed width of the labels made in addRow; the value column takes the rest and
    // wraps inside it.
    grid->setColumnMinimumWidth(0, 118);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Adds one label and value pair and moves `row` on, so the order of the calls is the order on
    // screen. It captures by reference and is therefore only for use within this function, unlike
    // the button callbacks, which own what they capture.
    auto addRow = [&](const QString& label, const QString& value, const QString& tip, const QString& name, bool mono) {
        auto* l = new PanelText(label, uiFont(12), mutedColor());
        l->setFixedWidth(118);
        auto* v = new PanelText(value, mono ? monoStyle(context, std::nullopt, 12).font : uiFont(13), textColor());
        v->selectable().wrapping();
        v->setToolTip(tip);
        v->setObjectName(name);
        grid->addWidget(l, row, 0, Qt::AlignTop);
        grid->addWidget(v, row, 1);
        ++row;
    };
    // The row shows the short name that cn takes from the subject, and the tooltip carries the
    // whole subject; the issuer is handled the same way.
    addRow(tr2(context, "Issued to", "Emitido para"), QString::fromStdString(CertInfo::cn(cert.subject)),
           QString::fromStdString(cert.subject), QStringLiteral("certSubject"), false);
    addRow(tr2(context, "Issued by", "Emitido por"), QString::fromStdString(CertInfo::cn(cert.issuer)),
           QString::fromStdString(cert.issuer), QStringLiteral("certIssuer"), false);
    const QString from = fmtCertDate(cert.validFrom);
    const QString until = fmtCertDate(cert.validTo);
    addRow(tr2(context, "Valid from", "Válido desde"), from, from, QStringLiteral("certFrom"), false);
    addRow(tr2(context, "Valid until", "Válido hasta"), until, until, QStringLiteral("certUntil"), false);
    const QString sha1 = QString::fromStdString(cert.sha1);
    // Without a fingerprint both this row and the copy button below are left out.
    if (!sha1.isEmpty())
        addRow(tr2(context, "SHA-1 fingerprint", "Huella SHA-1"), sha1, sha1, QStringLiteral("certSha1"), true);
    col->addLayout(grid);

    auto holder = std::make_shared<QPointer<DsDialog>>();
    std::vector<QWidget*> actions;
    if (!sha1.isEmpty()) {
        // The callback may run after the context widget is gone, so it holds a guarded pointer and
        // its own copy of the fingerprint.
        QPointer<QWidget> ctx(context);
        auto* copy = new DsButton(tr2(context, "Copy fingerprint", "Copiar huella"),
                                  [sha1, holder, ctx] {
                                      QApplication::clipboard()->setText(sha1);
                                      // The toast goes to the dialog while that exists, else to
                                      // the widget that opened it. If both are gone the text is
                                      // still copied, just without a message.
                                      QWidget* where = *holder ? static_cast<QWidget*>(holder->data()) : ctx.data();
                                      if (where) toast(where, tr2(where, "Fingerprint copied", "Huella copiada"));
                                  },
                                  {.variant = DsButtonVariant::secondary, .height = 34});
        copy->setObjectName(QStringLiteral("copyFingerprint"));
        actions.push_back(copy);
    }
    actions.push_back(closeButton(context, holder));
    // The icon follows the same two facts as iconColor: the lock goes with green, and the
    // exclamation shield serves both amber and red.
    auto* dialog = new DsDialog(tr2(context, "Server certificate", "Certificado del servidor"), body, actions,
                                {.icon = (cert.trusted && !expired) ? VxIcons::lock_shield_fill()
                                                                     : VxIcons::exclamationmark_shield_fill(),
                                 .iconColor = iconColor,
                                 .maxWidth = 540});
    dialog->setObjectName(QStringLiteral("certificateDialog"));
    *holder = dialog;
    showDialog(context, dialog);
    return dialog;
}

}  // namespace tolvex
