/*
 * Builds the about box and turns the licence registry into expandable rows. The body first shows a
 * status line; a zero-delay timer then runs the load, which either leaves an error in that line or
 * replaces it with the list. Entries that name several components are regrouped into components
 * that hold several texts, and then put in display order. A row click goes back to the body, which
 * keeps the one expanded name and sets every row from it.
 */
#include "ui/dialogs/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/package_info.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

constexpr const char* kReleaseDate = "2026-08-04";
const QString kLicenceSeparator = QStringLiteral("\n\n———\n\n");

}  // namespace

// One component: a clickable line with a chevron and the name; expanded, its licence texts.
class AboutLicenceRow : public QWidget {
public:
    // The row starts collapsed: the text label is hidden, and a hidden widget takes no room in the
    // layout.
    AboutLicenceRow(const QString& name, const QStringList& texts, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), name_(name), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("aboutLicenceRow"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        // The callback only asks for a repaint. The drawing and the click are handled in
        // eventFilter, which reads the hover state from this widget.
        line_ = new HoverBuilder([](HoverBuilder* self, bool) { self->update(); }, Qt::PointingHandCursor, this);
        line_->setFixedHeight(32);
        line_->installEventFilter(this);
        col->addWidget(line_);
        text_ = styledLabel(texts.join(kLicenceSeparator), monoStyle(this, std::nullopt, 11).font, Vx::of(parent).textMuted,
                          this);
        text_->setObjectName(QStringLiteral("aboutLicenceText"));
        text_->setWordWrap(true);
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The left margin of 30 is the chevron's 8 + 14 + 8, so the licence text lines up under
        // the component name.
        text_->setContentsMargins(30, 4, 8, 12);
        text_->hide();
        col->addWidget(text_);
    }
    QString name() const { return name_; }
    QString text() const { return text_->text(); }
    void setExpanded(bool expanded) {
        expanded_ = expanded;
        text_->setVisible(expanded);
        line_->update();
    }

protected:
    // Returning true for a paint or a left-button release keeps that event from the line widget's
    // own handlers. All else passes through, including the enter and leave events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != line_) return false;
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (onClick_) onClick_();
            return true;
        }
        if (event->type() == QEvent::Paint) {
            QPainter p(line_);
            p.setRenderHint(QPainter::Antialiasing);
            const Vx vx = Vx::of(this);
            if (expanded_ || line_->hovered()) {
                p.setPen(Qt::NoPen);
                p.setBrush(vx.hover);
                p.drawRoundedRect(QRectF(line_->rect()), 6, 6);
            }
            const QRectF chevron(8, (line_->height() - 14) / 2.0, 14, 14);
            paintGlyph(p, chevron, expanded_ ? VxIcons::chevron_down() : VxIcons::chevron_right(), vx.textMuted);
            p.setPen(vx.text);
            p.setFont(uiFont(12.5));
            drawElided(p, QRectF(8 + 14 + 8, 0, line_->width() - 8 - 14 - 8 - 8, line_->height()), name_);
            return true;
        }
        return false;
    }

private:
    QString name_;
    std::function<void()> onClick_;
    HoverBuilder* line_ = nullptr;
    QLabel* text_ = nullptr;
    bool expanded_ = false;
};

// For example, an entry for A and B with text 1, then one for B with text 2, gives A: [1] and B:
// [1, 2]. The linear search keeps each name once, at the place where it was first met.
LicenceMap licenceMapOf(const std::vector<LicenceEntry>& entries) {
    LicenceMap map;
    for (const LicenceEntry& entry : entries) {
        std::string text;
        for (const std::string& paragraph : entry.paragraphs) {
            if (!text.empty()) text += "\n\n";
            text += paragraph;
        }
        for (const std::string& name : entry.components) {
            auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
            if (it == map.end()) {
                map.push_back({name, {}});
                // push_back may move the vector's storage, so the iterator is taken again before
                // it is used.
                it = map.end() - 1;
            }
            it->second.push_back(text);
        }
    }
    return map;
}

// Returns only names the map holds. With a table of M, Q and a map of b, Q, A the result is Q, A,
// b.
std::vector<std::string> aboutComponentOrder(const LicenceMap& map) {
    auto has = [&map](const std::string& name) {
        return std::any_of(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
    };
    std::vector<std::string> out;
    for (const NativeLicenceRow& row : nativeLicenceTable())
        if (has(row.component)) out.push_back(row.component);
    std::vector<std::string> rest;
    for (const auto& [name, texts] : map)
        if (std::find(out.begin(), out.end(), name) == out.end()) rest.push_back(name);
    // Stable, so names that differ only in case keep their map order.
    std::stable_sort(rest.begin(), rest.end(), [](const std::string& a, const std::string& b) {
        return QString::fromStdString(a).toLower() < QString::fromStdString(b).toLower();
    });
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// The version comes in with its build number, so "1.2.0 (7)" gives "Version 1.2.0 (7)" before the
// date. The date is shown as written in both languages.
QString aboutVersionLine(const QWidget* context, const QString& version) {
    const QString date = QString::fromLatin1(kReleaseDate);
    if (version.isEmpty()) return tr2(context, "Released ", "Publicado el ") + date;
    return tr2(context, "Version ", "Versión ") + version + tr2(context, " · Released ", " · Publicado el ") + date;
}

AboutDialogBody::AboutDialogBody(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutDialogBody"));
    // The height is fixed up front, so the box keeps its size when the list takes the place of the
    // status line.
    setFixedHeight(dialogH(parent, 460));
    const Vx vx = Vx::of(parent);
    // Without package information version_ stays empty, and the version line falls back to the
    // date alone.
    if (const std::optional<PackageInfo> info = packageInfo())
        version_ = QString::fromStdString(info->version) + QStringLiteral(" (") +
                   QString::fromStdString(info->buildNumber) + QStringLiteral(")");

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new AppLogo(44, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1);
    names->addWidget(styledLabel(QStringLiteral("Tolvex"), uiFont(16, 600), vx.text, this));
    auto* versionLine = styledLabel(aboutVersionLine(parent, version_), uiFont(11.5), vx.textMuted, this);
    versionLine->setObjectName(QStringLiteral("aboutVersion"));
    names->addWidget(versionLine);
    names->addStretch(1);
    header->addLayout(names, 1);
    col->addLayout(header);
    col->addSpacing(18);
    QFont eyebrow = uiFont(10, 600);
    eyebrow.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    col->addWidget(styledLabel(tr2(parent, "THIRD-PARTY SOFTWARE", "SOFTWARE DE TERCEROS"), eyebrow, vx.textFaint, this));
    col->addSpacing(8);

    status_ = styledLabel(tr2(parent, "Reading licenses…", "Leyendo licencias…"), uiFont(12.5), vx.textMuted, this);
    status_->setObjectName(QStringLiteral("aboutStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    // The status line and the scroll area have the same stretch, but only one is visible at a
    // time, so that one gets all the remaining height.
    col->addWidget(status_, 1);

    auto* scroll = verticalScroll(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("aboutLicences"));
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The list gets its layout before this call, as QScrollArea requires, and from here on the
    // scroll area owns it.
    scroll->setWidget(list_);
    scroll->hide();
    col->addWidget(scroll, 1);

    // Loading starts with the box and ends after its first frame.
    QTimer::singleShot(0, this, [this] { load(); });
}

// The registry is read in one blocking call. Both outcomes clear loading_; on failure the list
// stays hidden and licences_ stays empty.
void AboutDialogBody::load() {
    Result<std::vector<LicenceEntry>> entries = readLicenceRegistry();
    if (!entries) {
        // A text that cannot be read ends the loading with the reason, not a wait for ever.
        error_ = tr2(this, "Couldn't read the licenses: ", "No se pudieron leer las licencias: ") +
                 QString::fromStdString(entries.error());
        status_->setText(error_);
        QPalette pal = status_->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(kFixedRed));
        status_->setPalette(pal);
        loading_ = false;
        return;
    }
    licences_ = licenceMapOf(*entries);
    loading_ = false;
    status_->hide();
    scroll_->show();
    rebuildRows();
}

// Appends without clearing, so it expects an empty layout and an empty rowViews_; load calls it
// once, after filling licences_.
void AboutDialogBody::rebuildRows() {
    for (const std::string& name : aboutComponentOrder(licences_)) {
        // The lookup can't miss, because aboutComponentOrder returns only names taken from this
        // map.
        const auto it = std::find_if(licences_.begin(), licences_.end(), [&](const auto& e) { return e.first == name; });
        QStringList texts;
        for (const std::string& t : it->second) texts << QString::fromStdString(t);
        const QString qname = QString::fromStdString(name);
        // The name is captured by value because the callback outlives this loop. Capturing this is
        // sound because the row sits inside the body's own list.
        auto* row = new AboutLicenceRow(qname, texts, [this, qname] { clickRow(qname); }, list_);
        rows_->addWidget(row);
        rowViews_.push_back(row);
    }
    // The trailing stretch keeps a short list of rows at the top.
    rows_->addStretch(1);
}

QStringList AboutDialogBody::rowNames() const {
    QStringList out;
    for (const AboutLicenceRow* row : rowViews_) out << row->name();
    return out;
}

// Gives the row's full joined text, or an empty string when nothing is expanded.
QString AboutDialogBody::expandedText() const {
    for (const AboutLicenceRow* row : rowViews_)
        if (row->name() == expanded_) return row->text();
    return {};
}

void AboutDialogBody::clickRow(const QString& name) {
    // With A open, a click on A empties the name and closes it, while a click on B closes A and
    // opens B.
    expanded_ = expanded_ == name ? QString() : name;
    for (AboutLicenceRow* row : rowViews_) row->setExpanded(row->name() == expanded_);
}

QCoro::Task<void> showAbout(QWidget* context) {
    auto* body = new AboutDialogBody(context);
    // The button's callback needs the dialog, but the dialog's constructor needs the button, so
    // the callback reads a shared holder that is filled afterwards. The QPointer turns null if the
    // dialog is destroyed, and a click then does nothing.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary});
    auto* dialog = new DsDialog(tr2(context, "About Tolvex", "Acerca de Tolvex"), body, {close},
                                DsDialog::Options{.maxWidth = 560});
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    *holder = dialog;
    QCoro::Task<QVariant> shown = execDialog(context, dialog);
    co_await std::move(shown);
}

}  // namespace tolvex
