/*
 * Switches the central area between a welcome page, a key hints page and the tab view. rebuild()
 * does the deciding: it discards pages in an outdated language, drops the panes of closed tabs,
 * picks the page from the tabs and the workspace, and for the active tab finds or makes a pane.
 * recent_ orders the tabs from oldest to newest use, and cache_ and keys_ hold the pane and
 * identity of tabs in that list, so a tab leaving recent_ must also go through dropPane(). Welcome
 * and hints are built on demand, with the hints also prepared shortly after the first show.
 */
#include "ui/shell/main_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "state/app_state.h"
#include "ui/shell/tab_strip.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

enum class Tone { text, muted, accent };

// A label whose colour follows the theme.
class ToneLabel : public QLabel {
public:
    ToneLabel(const QString& text, Tone tone, double px, int weight = 400, QWidget* parent = nullptr)
        : QLabel(text, parent), tone_(tone) {
        setFont(uiFont(px, weight));
        recolor();
    }

protected:
    // ParentChange matters because the colours are looked up through the widget, and these labels
    // are created before they are placed in a page.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
            e->type() == QEvent::ParentChange)
            recolor();
        QLabel::changeEvent(e);
    }

private:
    void recolor() {
        const Vx vx = Vx::of(this);
        const QColor c = tone_ == Tone::text ? vx.text : tone_ == Tone::muted ? vx.textMuted : accentOf(this);
        // setPalette() sends a PaletteChange, which leads back here through changeEvent().
        // Stopping when the colour already matches ends that recursion.
        if (palette().color(QPalette::WindowText) == c) return;
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        setPalette(p);
    }
    Tone tone_;
};

// A page drawn on the editor island's `surface` colour.
class SurfacePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is read at each paint, so a theme change needs a repaint and nothing more.
        p.fillRect(rect(), Vx::of(this).surface);
    }
};

// The numbered disc of a welcome step.
class StepDisc : public QWidget {
public:
    StepDisc(int number, QWidget* parent = nullptr) : QWidget(parent), number_(number) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = accentOf(this);
        // The disc is the accent at 15 percent opacity, and the number on it uses the same accent
        // at full strength.
        fill.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        p.setPen(accentOf(this));
        p.setFont(uiFont(12, 700));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// A key cap of the hints view: a box with a 1 px `border` outline and 4 px corners.
class HintKeyCap : public QWidget {
public:
    HintKeyCap(QString text, QWidget* parent = nullptr) : QWidget(parent), text_(std::move(text)) { setFixedSize(72, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(Qt::NoBrush);
        // Insetting by half a pixel puts the centre of the 1 px line on pixel centres. The 72 by
        // 22 box is stroked from 0.5 to 71.5 across, so no side is cut off or blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(vx.text);
        p.setFont(uiFont(11));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

}  // namespace

MainArea::MainArea(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("mainArea"));
    // This layout holds the whole pages, while panes_ further down holds one pane per cached tab
    // inside the tab view.
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);

    tabView_ = new QWidget(this);
    tabView_->setObjectName(QStringLiteral("tabView"));
    auto* col = new QVBoxLayout(tabView_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    strip_ = new TabStrip(state_, services_, tabView_);
    col->addWidget(strip_);
    auto* divider = new QWidget(tabView_);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("tabDivider"));
    // A plain QWidget paints no background by itself. This makes Qt fill it with the palette's
    // Window colour, which is set just below.
    divider->setAutoFillBackground(true);
    {
        QPalette p = divider->palette();
        p.setColor(QPalette::Window, Vx::of(this).border);
        divider->setPalette(p);
    }
    col->addWidget(divider);
    auto* paneHost = new QWidget(tabView_);
    panes_ = new QStackedLayout(paneHost);
    panes_->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the pane all the height that the strip and the 1 px divider leave.
    col->addWidget(paneHost, 1);
    pages_->addWidget(tabView_);
    // Comes last because rebuild() uses strip_, pages_ and panes_.
    rebuild();
}

void MainArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows do nothing, since hintsPrepared_ stays set after the first one. A hints page
    // discarded on a language change is therefore made again by rebuild(), when it is needed.
    if (hints_ || hintsPrepared_) return;
    // The hints page is made while the window waits for the workspace, not in the turn that
    // opens it, and not before the first frame is out.
    hintsPrepared_ = true;
    QTimer::singleShot(80, this, [this] {
        // rebuild() may have made the page during the 80 ms wait, and a second one would replace
        // the pointer and leave the first in the layout.
        if (hints_) return;
        hints_ = buildHints();
        // Adding a page to a stacked layout that already has one does not switch to it, so the
        // current page stays in view.
        pages_->addWidget(hints_);
        prepareHidden(hints_);
    });
}

// Uses find() so that asking about an unknown tab adds no entry. The result is also null when the
// pane was deleted elsewhere, because the cache holds QPointers.
QWidget* MainArea::paneFor(const WorkTab* tab) const {
    auto it = cache_.find(tab);
    return it == cache_.end() ? nullptr : it->second.data();
}

// panes_ keeps its current widget while the welcome or hints page covers it, so the page being
// shown has to be checked first.
QWidget* MainArea::visiblePane() const { return showing_ == Showing::tabs ? panes_->currentWidget() : nullptr; }

// The pointer serves only as a map key and is not dereferenced. The caller removes the tab from
// recent_ itself. The identity goes too, so that a later tab allocated at the same address does
// not inherit it.
void MainArea::dropPane(const WorkTab* tab) {
    if (auto it = cache_.find(tab); it != cache_.end()) {
        discardWidget(it->second.data());
        cache_.erase(it);
    }
    keys_.erase(tab);
}

void MainArea::rebuild() {
    const TabsState& tabs = state_.tabsState();
    // The welcome and hints pages are made again in a new language.
    const std::string lang = L10nScope::of(this)->localeName();
    if (lang != lang_) {
        lang_ = lang;
        discardWidget(welcome_);
        discardWidget(hints_);
        // Cleared so that the branches below build the page again when it is next wanted.
        welcome_ = hints_ = nullptr;
    }
    const bool workspace = state_.workspaceState().workspace().has_value();
    // Panes of closed tabs go at every build, even when they were among the recent ones.
    for (auto it = recent_.begin(); it != recent_.end();) {
        if (tabs.indexOf(it->get()) >= 0) {
            ++it;
            continue;
        }
        // The pane is dropped before the list entry, because the entry keeps the tab alive and its
        // address is the key.
        dropPane(it->get());
        it = recent_.erase(it);
    }
    if (tabs.tabs().empty()) {
        if (!workspace) {
            if (!welcome_) {
                welcome_ = buildWelcome();
                pages_->addWidget(welcome_);
            }
            pages_->setCurrentWidget(welcome_);
            showing_ = Showing::welcome;
        } else {
            // A workspace that has just opened over the welcome page: the hints page takes its
            // place a moment later, on a timer (not a queued call, which would run before the
            // loop's timers and paints), so that the turn adopting the workspace and its paint
            // stay within a frame.
            if (showing_ == Showing::welcome && isVisible() && !hintsDue_) {
                // Further rebuilds during the wait return below without starting a second timer.
                // If a tab opens meanwhile, they and the timer's call take the tab path instead.
                if (!hintsWaiting_) {
                    hintsWaiting_ = true;
                    QTimer::singleShot(1, this, [this] {
                        hintsWaiting_ = false;
                        hintsDue_ = true;
                        rebuild();
                        hintsDue_ = false;
                    });
                }
                strip_->rebuild();
                return;
            }
            // Usually the page was prepared after the first show. This covers a workspace opened
            // sooner and a page discarded for its language.
            if (!hints_) {
                hints_ = buildHints();
                pages_->addWidget(hints_);
            }
            pages_->setCurrentWidget(hints_);
            showing_ = Showing::hints;
        }
        strip_->rebuild();
        return;
    }
    showing_ = Showing::tabs;
    pages_->setCurrentWidget(tabView_);
    strip_->rebuild();

    TabPtr active = tabs.activa();
    // The active tab may be missing or no longer in the list, in which case the first tab stands
    // in. The list is known not to be empty at this point.
    if (!active || tabs.indexOf(active.get()) < 0) active = tabs.tabs().front();
    // Removing before appending keeps each tab in the list once, with the newest at the back.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), active), recent_.end());
    recent_.push_back(active);
    // Using an eleventh tab makes the size 11, so the pane of the least recently used one is
    // dropped. That tab stays open and gets a new pane when it is next activated. The active tab
    // is at the back and cannot be the one removed.
    while (recent_.size() > kRecent) {
        dropPane(recent_.front().get());
        recent_.erase(recent_.begin());
    }
    // A pane is made on first use, and anew when its identity changes (another environment,
    // collection, folder or documentation target).
    const std::string key = services_.paneIdentity ? services_.paneIdentity(active) : std::string();
    // Indexing adds an empty entry for a new tab. An existing entry can be null as well, when its
    // widget was deleted elsewhere, and both cases lead to a new pane.
    QPointer<QWidget>& pane = cache_[active.get()];
    if (pane && keys_[active.get()] != key) {
        discardWidget(pane.data());
        pane = nullptr;
    }
    if (!pane) {
        // With no pane service, a blank widget fills the place so that the rest of the path still
        // has something to show.
        pane = services_.tabPane ? services_.tabPane(active) : new QWidget;
        keys_[active.get()] = key;
        // Keyed by its tab: after the views were made again it gets back its page and scroll.
        ViewMemento::setKey(pane, QStringLiteral("tab-") + QString::number(reinterpret_cast<quintptr>(active.get()), 16));
        panes_->addWidget(pane);
        // The new pane is already the current page of panes_ when its pending memento is applied.
        // The call at the end serves panes taken from the cache and changes nothing for this one.
        panes_->setCurrentWidget(pane);
        ViewMemento::applyPending(pane);
    }
    panes_->setCurrentWidget(pane);
}

// The page is returned without a parent, and rebuild() hands it to pages_, which takes it over.
// Its texts are resolved while it is built.
QWidget* MainArea::buildWelcome() {
    auto* page = new SurfacePage;
    page->setObjectName(QStringLiteral("welcome"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    // Keeps the text column at 480 px or less on wide windows, where ScrollableCenter places it.
    column->setMaximumWidth(480);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    col->addWidget(new AppLogo(80), 0, Qt::AlignHCenter);
    auto* title = new ToneLabel(t("Welcome to Tolvex", "Bienvenido a Tolvex"), Tone::text, 20, 700);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* sub = new ToneLabel(t("Your team's collections live in a shared Git repository.",
                                "Las colecciones del equipo viven en un repositorio Git compartido."),
                              Tone::muted, 13);
    // Single lines: a wrapped label's size hint guesses its width, and the centred column
    // would then overlap its rows.
    sub->setAlignment(Qt::AlignCenter);
    col->addWidget(sub);
    struct Step {
        const char *titleEn, *titleEs, *helpEn, *helpEs;
    };
    const Step steps[] = {
        {"Get the repo URL and your token", "Pide la URL del repo y tu token",
         "Ask whoever manages the team's Bitbucket/GitHub.", "A quien administra el Bitbucket/GitHub del equipo."},
        {"Connect the repository", "Conecta el repositorio", "Tolvex clones and syncs it automatically.",
         "Tolvex lo clona y sincroniza solo."},
        {"Done: everyone sees the same collections", "Listo: todos ven las mismas colecciones",
         "Changes are shared with the sync button.", "Los cambios se comparten con el botón de sincronizar."},
    };
    col->addSpacing(6);
    // The step number comes from the position in the table, so reordering or adding a step
    // renumbers the discs.
    int n = 1;
    for (const Step& s : steps) {
        auto* row = new QWidget;
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(10);
        r->addWidget(new StepDisc(n++), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(new ToneLabel(t(s.titleEn, s.titleEs), Tone::text, 13.5, 600));
        text->addWidget(new ToneLabel(t(s.helpEn, s.helpEs), Tone::muted, 12));
        r->addLayout(text, 1);
        col->addWidget(row);
    }
    col->addSpacing(8);
    QPointer<MainArea> self = this;
    // The buttons stay busy until their flow has ended.
    auto call = [self](auto member) {
        return [self, member]() -> QCoro::Task<void> {
            using Flow = std::function<QCoro::Task<void>(QWidget*)>;
            return runShellFlow(self ? Flow(self->services_.*member) : Flow(), QPointer<QWidget>(self.data()));
        };
    };
    DsButton::Options primary;
    primary.icon = VxIcons::cloud();
    primary.height = 34;
    auto* connect = new DsButton(t("Connect repository", "Conectar repositorio"), call(&ShellServices::connectRepository), primary);
    connect->setObjectName(QStringLiteral("welcomeConnect"));
    col->addWidget(connect, 0, Qt::AlignHCenter);
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 30;
    ghost.icon = VxIcons::plus();
    col->addWidget(new DsButton(t("Start local (no remote)", "Empezar local (sin remoto)"), call(&ShellServices::startLocal), ghost),
                   0, Qt::AlignHCenter);
    // The last button shares the ghost variant and the 30 px height of the one before but shows no
    // icon.
    ghost.icon.reset();
    col->addWidget(new DsButton(t("I just want to import a Postman backup", "Solo quiero importar un respaldo de Postman"),
                                call(&ShellServices::importBackup), ghost),
                   0, Qt::AlignHCenter);
    auto* scroll = new ScrollableCenter(column);
    scroll->setObjectName(QStringLiteral("welcomeScroll"));
    // The scroll area fills its content with the window colour; the page's surface must show.
    scroll->widget()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return page;
}

// Called from the timer in showEvent() and from rebuild(). Both test hints_ first and add the
// result to pages_ themselves.
QWidget* MainArea::buildHints() {
    auto* page = new SurfacePage;
    page->setObjectName(QStringLiteral("keyHints"));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    col->addWidget(new AppLogo(72), 0, Qt::AlignHCenter);
    auto* lead = new ToneLabel(t("Select a request on the left", "Selecciona una request de la izquierda"), Tone::muted, 13);
    lead->setAlignment(Qt::AlignCenter);
    col->addWidget(lead);
    col->addSpacing(6);
    // Fixed texts: they do not follow changes to the key map. The command key of these chords is
    // Ctrl here, as in every other chord label.
    struct Hint {
        const char *cap, *en, *es;
    };
    const Hint hints[] = {
        {"Ctrl+K", "search or run anything", "buscar o ejecutar cualquier cosa"},
        {"Ctrl+Enter", "send the request", "enviar la request"},
        {"Ctrl+L", "edit the URL", "editar la URL"},
        {"Ctrl+D", "duplicate the request", "duplicar la request"},
    };
    for (const Hint& h : hints) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("hintRow"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(10);
        auto* cap = new HintKeyCap(QString::fromUtf8(h.cap));
        // Gives each cap a name of its own, such as keyCap:Ctrl+K, so that one can be found among
        // its siblings.
        cap->setObjectName(QStringLiteral("keyCap:") + QString::fromUtf8(h.cap));
        r->addWidget(cap);
        auto* meaning = new ToneLabel(t(h.en, h.es), Tone::muted, 12);
        // Limits the explanation to 200 px beside the 72 px cap.
        meaning->setMaximumWidth(200);
        r->addWidget(meaning);
        col->addWidget(row, 0, Qt::AlignHCenter);
    }
    auto* scroll = new ScrollableCenter(column);
    // Lets the page's surface colour show through, as on the welcome page.
    scroll->widget()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return page;
}

}  // namespace tolvex
