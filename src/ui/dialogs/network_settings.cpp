/*
 * Builds the dialog for the HTTP wait limit, connection reuse and unverified certificates, and
 * applies its result. The stored settings are read into one shared set of values, which the radios
 * and toggles edit while the dialog is open; Save hands that set to both the settings store and
 * the HTTP service, and Cancel drops it. The button that clears connections stands apart from
 * this: it acts at once, whether or not the dialog is saved. Button actions reach the dialog, the
 * window and the app state through guarded pointers.
 */
#include "ui/dialogs/network_settings.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "services/http/http_service.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// A compact radio row drawn with the theme's colours: the platform style leaves an unchosen
// indicator invisible on the dialog's surface.
class NetworkRadio : public QRadioButton {
public:
    NetworkRadio(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(24);
    }
    // The 22 pixels on the left are the room for the ring and must match the text offset in
    // paintEvent. A text 100 pixels wide asks for 126; a font 16 pixels high gives 24, the floor,
    // and one 20 high gives 26.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {22 + fm.horizontalAdvance(text()) + 4, std::max(24, fm.height() + 6)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred vertically: a row 24 high puts the ring's top at 5. It ends at x 15.5, before
        // the text starts at 22.
        const QRectF ring(1.5, (height() - 14) / 2.0, 14, 14);
        p.setPen(QPen(isChecked() ? accentOf(this) : vx.borderStrong, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accentOf(this));
            // Takes 3.5 off each side, which leaves a dot 7 wide inside the ring of 14.
            p.drawEllipse(ring.adjusted(3.5, 3.5, -3.5, -3.5));
        }
        p.setPen(vx.text);
        p.setFont(font());
        p.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // The whole row takes the click, including the space beyond the text, because the hit area of
    // the platform style knows nothing of this drawing.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A label with its toggle at the end of the row.
QWidget* networkToggleRow(const QString& label, DsToggle* toggle, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, row);
    text->setFont(uiFont(13));
    text->setWordWrap(true);
    h->addWidget(text, 1);
    // The toggle arrives without a parent; from here the row owns it and deletes it.
    toggle->setParent(row);
    h->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

const std::vector<NetworkWaitChoice>& networkWaitChoices() {
    static const std::vector<NetworkWaitChoice> choices = {
        {30, "30 seconds", "30 segundos"},
        {60, "1 minute (recommended)", "1 minuto (recomendado)"},
        {120, "2 minutes", "2 minutos"},
        {300, "5 minutes", "5 minutos"},
        {600, "10 minutes", "10 minutos"},
        {0, "No limit (use Stop if it hangs)", "Sin límite (usa Detener si se cuelga)"},
    };
    return choices;
}

int networkWaitChoiceFor(int storedSeconds) {
    const auto& choices = networkWaitChoices();
    const bool known = std::any_of(choices.begin(), choices.end(),
                                   [storedSeconds](const NetworkWaitChoice& c) { return c.seconds == storedSeconds; });
    // A radio must exist for the value the dialog opens with, or none would be checked. A stored
    // 45 opens as 60, and Save then writes 60 even if the user touched nothing; a stored 0 is a
    // listed choice and stays 0.
    return known ? storedSeconds : 60;
}

NetworkSettingsValues readNetworkSettings() {
    return {networkWaitChoiceFor(AppConfig::networkTimeoutSeconds()), AppConfig::reuseConnections(),
            AppConfig::allowInsecure()};
}

void saveNetworkSettings(const NetworkSettingsValues& values) {
    AppConfig::setNetworkTimeoutSeconds(values.waitSeconds);
    AppConfig::setReuseConnections(values.reuseConnections);
    AppConfig::setAllowInsecure(values.allowInsecure);
    // The setters above change only the stored configuration; these bring the running service in
    // line with it, so the new rules need no restart.
    HttpService::setNetworkTimeoutSeconds(values.waitSeconds);
    HttpService::setReuseConnections(values.reuseConnections);
    // Closes the shared client when, and only when, the rule changes.
    HttpService::setAllowInsecure(values.allowInsecure);
}

QString networkSavedMessage(const QWidget* context, int waitSeconds) {
    // Zero is answered before the search, since its list label is a full sentence that would read
    // badly after "Limit: ". A wait of 120 gives "Limit: 2 minutes".
    if (waitSeconds == 0) return tr2(context, "No wait limit", "Sin límite de espera");
    for (const NetworkWaitChoice& c : networkWaitChoices())
        if (c.seconds == waitSeconds) return tr2(context, "Limit: ", "Límite: ") + tr2(context, c.english, c.spanish);
    return tr2(context, "Limit: ", "Límite: ") + QString::number(waitSeconds);
}

QCoro::Task<void> showNetworkSettings(QWidget* context) {
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    // Held by shared pointer because the widget callbacks and the Save action keep their own
    // reference to the same values. Until Save runs, edits change only this copy.
    auto values = std::make_shared<NetworkSettingsValues>(readNetworkSettings());

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* heading = new QLabel(tr2(context, "Wait for the server response for up to:",
                                   "Esperar la respuesta del servidor hasta:"),
                               body);
    heading->setFont(uiFont(13));
    heading->setWordWrap(true);
    col->addWidget(heading);
    auto* group = new QButtonGroup(body);
    for (const NetworkWaitChoice& c : networkWaitChoices()) {
        auto* radio = new NetworkRadio(tr2(context, c.english, c.spanish), body);
        radio->setObjectName(QStringLiteral("networkWait%1").arg(c.seconds));
        radio->setFont(uiFont(13));
        radio->setChecked(c.seconds == values->waitSeconds);
        // The button's id is its number of seconds, so a click delivers the value itself with no
        // lookup. Zero is a valid id; a group assigns ids by itself only for -1.
        group->addButton(radio, c.seconds);
        col->addWidget(radio);
    }
    // The group is exclusive by default, so one radio is checked at a time and the last click
    // decides the wait.
    QObject::connect(group, &QButtonGroup::idClicked, body, [values](int seconds) { values->waitSeconds = seconds; });
    col->addWidget(noteLabel(
        tr2(context,
            "The initial connection always fails fast (30s): this only applies once the server has received the "
            "request and is working on it (AI APIs, heavy reports…).",
            "La conexión inicial siempre falla rápido (30s): esto solo aplica cuando el servidor ya recibió la "
            "request y está trabajando (APIs de IA, reportes pesados…)."),
        11, body));
    col->addWidget(new DsDivider(body));

    // The callback needs the toggle it is being passed to, which does not exist yet. It captures
    // this holder instead, and the holder is filled right after construction; the guarded pointer
    // inside turns null when the toggle is deleted.
    auto reuseRef = std::make_shared<QPointer<DsToggle>>();
    auto* reuse = new DsToggle(values->reuseConnections, [values, reuseRef](bool on) {
        values->reuseConnections = on;
        if (*reuseRef) (*reuseRef)->setValue(on);
    });
    *reuseRef = reuse;
    reuse->setObjectName(QStringLiteral("networkReuse"));
    col->addWidget(networkToggleRow(
        tr2(context, "Reuse connections (keep-alive)", "Reutilizar conexiones (keep-alive)"), reuse, body));
    col->addWidget(noteLabel(
        tr2(context,
            "Reuses the connection and TLS session across requests: faster handshakes. Turn off to open a fresh "
            "connection for every request.",
            "Reusa la conexión y la sesión TLS entre requests: handshakes más rápidos. Apágalo para abrir una "
            "conexión nueva en cada envío."),
        11, body));

    // Accepting any certificate is a risk: while on, the toggle wears the danger colour.
    auto insecureRef = std::make_shared<QPointer<DsToggle>>();
    auto* insecure = new DsToggle(values->allowInsecure, [values, insecureRef](bool on) {
        values->allowInsecure = on;
        if (*insecureRef) (*insecureRef)->setValue(on);
    });
    *insecureRef = insecure;
    insecure->setObjectName(QStringLiteral("networkInsecure"));
    insecure->setDanger(true);
    col->addWidget(networkToggleRow(
        tr2(context, "Allow unverified SSL certificates", "Permitir certificados SSL no verificados"), insecure, body));
    col->addWidget(noteLabel(tr2(context, "Useful for internal servers", "Útil para servidores internos"), 11, body));

    // The window may be destroyed while the dialog is open, so the actions below test this pointer
    // before showing a toast.
    QPointer<QWidget> ctx(context);
    auto* clear = new DsButton(tr2(context, "Clear connections", "Limpiar conexiones"),
                               [ctx] {
                                   // Runs immediately and leaves the edited values and the dialog
                                   // as they are; Cancel does not undo it.
                                   HttpService::resetClient();
                                   if (ctx) toast(ctx, tr2(ctx, "Connections closed", "Conexiones cerradas"));
                               },
                               {.variant = DsButtonVariant::ghost, .icon = VxIcons::xmark_circle(), .height = 30});
    clear->setObjectName(QStringLiteral("networkClear"));
    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(clear);
    clearRow->addStretch(1);
    col->addLayout(clearRow);

    // Both buttons start without an action because theirs must finish the dialog, which takes the
    // buttons in its constructor. The actions are set once it exists.
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), nullptr,
                                {.variant = DsButtonVariant::secondary, .height = 34});
    cancel->setObjectName(QStringLiteral("networkCancel"));
    auto* save = new DsButton(tr2(context, "Save", "Guardar"), nullptr, {.height = 34});
    save->setObjectName(QStringLiteral("networkSave"));
    auto* dialog = new DsDialog(tr2(context, "Network", "Red"), body, {cancel, save},
                                DsDialog::Options{.maxWidth = 460, .scrollable = true});
    dialog->setObjectName(QStringLiteral("networkDialog"));
    QPointer<DsDialog> guard(dialog);
    QPointer<AppState> st(state);
    cancel->setAction([guard] {
        if (guard) guard->finish();
    });
    save->setAction([guard, values, ctx, st] {
        // Saving comes before the notification below, so that listeners who read the certificate
        // rule find the new one. The values outlive the dialog through the captured shared
        // pointer, which lets the toast still read the wait after finish.
        saveNetworkSettings(*values);
        if (guard) guard->finish(true);
        // The window's warning about unverified certificates follows the saved rule.
        if (st) st->notices().notifyListeners();
        if (ctx) toast(ctx, networkSavedMessage(ctx, values->waitSeconds));
    });
    co_await execDialog(context, dialog);
}

}  // namespace tolvex
