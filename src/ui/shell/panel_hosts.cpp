/*
 * Builds the views that fill the dock zones and decides when each is kept, refreshed or thrown
 * away. panelWidget picks the view for a panel, and both the framed panel and the bottom dock go
 * through it. The hosts are driven by rebuild(), which reads the state anew and replaces a view
 * only when its identity no longer holds. The git, response and dock hosts track views through
 * QPointer, so one destroyed elsewhere reads as null and is made again. The bottom dock needs
 * setInputs() before rebuild(), because rebuild() acts on the height and visibility stored there.
 */
#include "ui/shell/panel_hosts.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "state/app_state.h"
#include "ui/shell/panel_header.h"
#include "ui/shell/shell_anim.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

QLabel* mutedHint(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setFont(uiFont(12.5));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Vx::of(parent).textMuted);
    l->setPalette(p);
    return l;
}

// Compares addresses without dereferencing `tab`, so the answer depends only on what the tab list
// holds now.
bool isOpen(AppState& state, const RequestTab* tab) {
    for (const TabPtr& t : state.tabsState().tabs())
        if (t.get() == tab) return true;
    return false;
}

}  // namespace

// The view comes back without a parent, and the caller's layout adopts it. An empty widget stands
// in when the panelView service is not set.
QWidget* panelWidget(AppState& state, const ShellServices& services, Panel panel) {
    switch (panel) {
    case Panel::response: return new ResponsePanel(state, services);
    case Panel::git: return new GitHost(state, services);
    default: return services.panelView ? services.panelView(panel) : new QWidget;
    }
}

// --- PanelShell ---

PanelShell::PanelShell(AppState& state, const ShellServices& services, Panel panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    setObjectName(QStringLiteral("panelShell-") + QString::fromUtf8(panelInfo(panel).id.data()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PanelHeader(state, services, panel, this);
    col->addWidget(header_);
    content_ = panelWidget(state, services, panel);
    // The stretch of 1 gives the content all the height the header leaves.
    col->addWidget(content_, 1);
}

// Git is the one content refreshed from here, since its view depends on the repository and the
// workspace path. ResponsePanel listens to the tabs on its own.
void PanelShell::rebuild() {
    header_->rebuild();
    if (auto* git = qobject_cast<GitHost*>(content_)) git->rebuild();
}

// --- GitHost ---

GitHost::GitHost(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("gitHost"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    hint_ = mutedHint(this, QStringLiteral("gitHint"));
    col->addWidget(hint_);
    rebuild();
}

void GitHost::rebuild() {
    const bool git = services_.hasGit && services_.hasGit();
    hint_->setText(tr2(this, "Connect or open a repository first", "Primero conecta o abre un repositorio"));
    hint_->setVisible(!git);
    // Clearing the identity along with the panel means that a repository appearing later, even at
    // the same path, gets a fresh panel.
    if (!git) {
        discardWidget(panel_.data());
        panel_ = nullptr;
        identity_.clear();
        return;
    }
    const auto& ws = state_.workspaceState().workspace();
    // The workspace path is the identity: "git-/work/a" a second time keeps the panel as it is,
    // while "git-/work/b" discards it and asks for a new one. With no workspace it is just "git-".
    const std::string identity = "git-" + (ws ? ws->path : std::string());
    if (panel_ && identity == identity_) return;
    discardWidget(panel_.data());
    identity_ = identity;
    panel_ = services_.panelView ? services_.panelView(Panel::git) : new QWidget;
    layout()->addWidget(panel_);
}

// --- ResponsePanel ---

ResponsePanel::ResponsePanel(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("responsePanel"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    hint_ = mutedHint(this, QStringLiteral("responseHint"));
    // The first widget added to a QStackedLayout becomes current, so the hint shows until a
    // request tab is active.
    stack_->addWidget(hint_);
    connect(&state_.tabsState(), &Observable::changed, this, &ResponsePanel::rebuild);
    rebuild();
}

QWidget* ResponsePanel::viewFor(const RequestTab* tab) const {
    auto it = views_.find(tab);
    return it == views_.end() ? nullptr : it->second.data();
}

QWidget* ResponsePanel::visibleView() const { return stack_->currentWidget() == hint_ ? nullptr : stack_->currentWidget(); }

bool ResponsePanel::showsHint() const { return stack_->currentWidget() == hint_; }

// Keeps recent_ ordered from least to most recently shown, with the matching views in views_. When
// the active tab is not a request, only the hint is raised and the kept views wait untouched.
void ResponsePanel::rebuild() {
    hint_->setText(tr2(this, "Select a request to see its response", "Selecciona una request para ver su respuesta"));
    const TabPtr& active = state_.tabsState().activa();
    if (!active || active->kind() != TabKind::Request) {
        stack_->setCurrentWidget(hint_);
        return;
    }
    auto tab = std::static_pointer_cast<RequestTab>(active);
    // Removes a view and its map entry together. It must run before the recent_ entry is erased:
    // that shared_ptr may be the tab's last owner, and the tab's address is the map key.
    auto drop = [this](const RequestTab* t) {
        if (auto it = views_.find(t); it != views_.end()) {
            discardWidget(it->second.data());
            views_.erase(it);
        }
    };
    // Moving the active tab to the back leaves the least recently shown one in front. With ten
    // tabs kept, a new one makes the size 11, the front tab loses its view and the size is 10
    // again.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), tab), recent_.end());
    recent_.push_back(tab);
    while (recent_.size() > kRecent) {
        drop(recent_.front().get());
        recent_.erase(recent_.begin());
    }
    // A closed tab can live on through recent_, so it is found by comparing with the open tabs and
    // let go here.
    for (auto it = recent_.begin(); it != recent_.end();) {
        if (isOpen(state_, it->get())) {
            ++it;
            continue;
        }
        drop(it->get());
        it = recent_.erase(it);
    }
    // Raw addresses work as keys because recent_ owns these tabs: no new tab can take the address
    // of one still in the map.
    QPointer<QWidget>& view = views_[tab.get()];
    if (!view) {
        view = services_.responseView ? services_.responseView(tab) : new QWidget;
        // The address in hex tells living tabs apart: a tab at 0x5a10 gives "response-5a10".
        ViewMemento::setKey(view, QStringLiteral("response-") + QString::number(reinterpret_cast<quintptr>(tab.get()), 16));
        stack_->addWidget(view);
        stack_->setCurrentWidget(view);
        ViewMemento::applyPending(view);
    }
    stack_->setCurrentWidget(view);
}

void ResponsePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).surfaceLow);
}

// --- BottomDock ---

BottomDock::BottomDock(AppState& state, const ShellServices& services, QWidget* parent)
    : QWidget(parent), state_(state), services_(services) {
    setObjectName(QStringLiteral("bottomDock"));
    anim_ = std::make_unique<ShellAnim>(0.0, [this] {
        place();
        Q_EMIT extentChanged();
    });
    QPointer<BottomDock> self = this;
    handle_ = new ShellResizeHandle(
        Qt::Horizontal,
        [self](double dy) {
            if (!self) return;
            AppState& st = self->state_;
            // A positive dy lowers the dock: 300 with dy 40 becomes 260, and with dy 200 it stops
            // at 130. The inner max keeps the upper bound from falling under 130 in a small room,
            // as std::clamp requires.
            const double next = std::clamp(st.tamano(Zona::abajo) - dy, 130.0, std::max(self->maximum_, 130.0));
            st.setTamano(Zona::abajo, next);
        },
        this);
    handle_->setObjectName(QStringLiteral("dockHandle"));
    handle_->hide();
}

// Defined here because destroying the unique_ptr needs the complete ShellAnim, which the header
// only declares.
BottomDock::~BottomDock() = default;

void BottomDock::setInputs(double height, bool shown, double maximum) {
    height_ = height;
    shown_ = shown;
    maximum_ = maximum;
}

double BottomDock::visibleHeight() const { return anim_->value() * height_; }

// At half the slide a 300 px dock takes 150 px plus, while shown, the handle's thickness. When
// hiding starts, the handle's share goes at once and the rest eases to zero.
int BottomDock::extent() const {
    if (!alive_) return 0;
    return static_cast<int>(std::lround(visibleHeight())) + (shown_ ? ShellResizeHandle::grosor : 0);
}

std::vector<Panel> BottomDock::kept() const {
    std::vector<Panel> out;
    for (const auto& [panel, view] : kept_)
        if (view) out.push_back(panel);
    return out;
}

QWidget* BottomDock::keptView(Panel panel) const {
    auto it = kept_.find(panel);
    return it == kept_.end() ? nullptr : it->second.data();
}

// The island, header, stack and kept views all sit inside the body, so the pointers to them are
// cleared with it. The null body_ makes a later rebuild() construct them again.
void BottomDock::teardown() {
    discardWidget(body_);
    body_ = nullptr;
    island_ = nullptr;
    header_ = nullptr;
    stack_ = nullptr;
    stackHost_ = nullptr;
    kept_.clear();
    current_.reset();
    alive_ = false;
}

void BottomDock::rebuild() {
    const bool session = services_.terminalSessionExists && services_.terminalSessionExists();
    if (!shown_ && !session) {
        // Nothing at all: no panel survives and there is nothing to animate away.
        teardown();
        anim_->set(0);
        handle_->hide();
        place();
        Q_EMIT extentChanged();
        return;
    }
    alive_ = true;
    // The dock needs a current panel even while it hides or only holds a session, and the console
    // fills that role. It also replaces a terminal that has no session.
    Panel cur = state_.abiertoEn(Zona::abajo).value_or(Panel::consola);
    if (cur == Panel::terminal && !session) cur = Panel::consola;

    if (!body_) {
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("dockBody"));
        auto* outer = new QVBoxLayout(body_);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* column = new QWidget;
        auto* col = new QVBoxLayout(column);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        stackHost_ = new QWidget(column);
        stack_ = new QStackedLayout(stackHost_);
        stack_->setContentsMargins(0, 0, 0, 0);
        col->addWidget(stackHost_, 1);
        island_ = island(this, column);
        outer->addWidget(island_);
        // A child created under an already visible parent stays hidden until it is shown.
        body_->show();
    }
    auto* col = static_cast<QVBoxLayout*>(stackHost_->parentWidget()->layout());
    if (!header_ || current_ != cur) {
        discardWidget(header_);
        header_ = new PanelHeader(state_, services_, cur);
        col->insertWidget(0, header_);
    } else {
        header_->rebuild();
    }
    current_ = cur;

    // The current panel and those visited before are kept, so switching back finds the same view.
    // Entries that no longer qualify, or whose view is gone, are removed before new views are
    // made.
    std::vector<Panel> keep;
    for (Panel p : state_.panelesEn())
        if (p == cur || state_.layout().visitado(p)) keep.push_back(p);
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (std::find(keep.begin(), keep.end(), it->first) == keep.end() || !it->second) {
            discardWidget(it->second.data());
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
    for (Panel p : keep) {
        QPointer<QWidget>& view = kept_[p];
        if (!view) {
            view = panelWidget(state_, services_, p);
            // Views that named themselves, such as "gitHost" or "responsePanel", keep that name.
            // The others get "dock-" and the panel id.
            view->setObjectName(view->objectName().isEmpty() ? QStringLiteral("dock-") + QString::fromUtf8(panelInfo(p).id.data())
                                                             : view->objectName());
            stack_->addWidget(view);
        } else if (auto* git = qobject_cast<GitHost*>(view.data())) {
            git->rebuild();
        }
    }
    stack_->setCurrentWidget(kept_[cur]);

    handle_->setVisible(shown_);
    anim_->animateTo(shown_ ? 1.0 : 0.0, kAnimMs);
    place();
    Q_EMIT extentChanged();
}

void BottomDock::finishAnimation() { anim_->finish(); }

void BottomDock::place() {
    const int top = shown_ ? ShellResizeHandle::grosor : 0;
    handle_->setGeometry(0, 0, width(), ShellResizeHandle::grosor);
    // The body has its full height from the first animation step. The shell sizes the dock to
    // extent(), so the lower part is cut off and the contents are not laid out again at each step.
    if (body_) body_->setGeometry(0, top, width(), static_cast<int>(std::lround(height_)));
}

void BottomDock::resizeEvent(QResizeEvent*) { place(); }

}  // namespace tolvex
