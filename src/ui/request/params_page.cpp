/*
 * Turns the request's URL into editable rows and back, and hosts the editor for the header rows. A
 * parse splits the URL into a base and its query rows, merges in the rows kept with the request
 * and lines the path variables up with the names in the URL; an edited query row puts base and
 * rows together into a new URL. The URL last parsed or written is remembered, so a sync parses
 * again when the change came from elsewhere and not after the page's own edit. Edits go straight
 * into the tab's request, which the pages share with the rest of the view.
 */
#include "ui/request/params_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "services/http/http_service.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/json/mono_style.h"
#include "ui/request/editor_logic.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

constexpr int kPathNameWidth = 160;

// One path variable: ":name" on the left, its value field on the right, a hairline under it.
class PathRow : public QWidget {
public:
    explicit PathRow(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor rule = Vx::of(this).border;
        rule.setAlphaF(rule.alphaF() * 0.5);
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), rule);
    }
};

}  // namespace

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const QStringList& headerNameSuggestions() {
    static const QStringList names{"Accept",        "Accept-Encoding", "Accept-Language", "Authorization",
                                   "Cache-Control", "Content-Type",    "Cookie",          "If-Match",
                                   "If-None-Match", "Origin",          "Referer",         "User-Agent",
                                   "X-Api-Key",     "X-Correlation-Id", "X-Request-Id"};
    return names;
}

const std::map<QString, QStringList>& headerValueSuggestions() {
    static const std::map<QString, QStringList> values{
        {"content-type",
         {"application/json", "application/xml", "application/x-www-form-urlencoded", "multipart/form-data",
          "text/plain", "text/html"}},
        {"accept", {"application/json", "application/xml", "*/*", "text/html"}},
        {"authorization", {"Bearer {{token}}", "Basic "}},
        {"cache-control", {"no-cache", "no-store", "max-age=0"}},
        {"accept-encoding", {"gzip, deflate, br", "identity"}},
    };
    return values;
}

// ---- ParamsPage ----

ParamsPage::ParamsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("paramsPage"));
    QVBoxLayout* col = scrollingColumn(this);
    col->addWidget(pageNote(tr2(this, "Query parameters", "Parámetros de query"), 12, this));
    col->addSpacing(4);
    // The first parse fills the rows the editor is given.
    parse();
    // The editor is given the request's own row list, the one rebuildUrl() reads when a row
    // changes.
    query_ = new KvEditor(tab_->request.queryParams, [this] { rebuildUrl(); }, KvEditor::Options{}, this);
    query_->setObjectName(QStringLiteral("queryEditor"));
    col->addWidget(query_);
    pathSection_ = new QWidget(this);
    pathSection_->setObjectName(QStringLiteral("pathSection"));
    auto* pathCol = new QVBoxLayout(pathSection_);
    pathCol->setContentsMargins(0, 16, 0, 0);
    pathCol->setSpacing(0);
    col->addWidget(pathSection_);
    col->addStretch(1);
    // Comes last because it fills the layout of pathSection_ and sets that widget's visibility.
    buildPathRows();
}

// Asks for the section's own hidden flag, so the answer also holds while the page itself is not on
// screen, where isVisible() would be false.
bool ParamsPage::pathSectionShown() const { return !pathSection_->isHidden(); }

// Catches up with a URL that changed while the page was out of sight.
void ParamsPage::showEvent(QShowEvent* event) {
    RequestPage::showEvent(event);
    sync();
}

void ParamsPage::sync() {
    // After rebuildUrl() the two strings are equal, so an edit made in the rows is not parsed back
    // into them while the user is still typing.
    if (!lastParsed_ || *lastParsed_ != tab_->request.url) {
        parse();
        query_->sync();
    }
    // Stands outside the branch above because the path variables can differ from the shown ones
    // without a new URL, for example when the request's list was replaced.
    if (tab_->request.pathVars != shownPathVars_) buildPathRows();
}

void ParamsPage::parse() {
    RequestData& r = tab_->request;
    base_ = urlBase(r.url);
    // Rows kept with the request come back around what the URL says; nothing is marked dirty.
    r.queryParams = mergeQueryRows(parseQueryRows(r.url), r.queryParams);
    // An empty result means the stored variables already fit the names in the URL, and the list is
    // left as it is.
    if (auto synced = syncedPathVars(r.pathVars, HttpService::pathParamNames(r.url))) r.pathVars = std::move(*synced);
    lastParsed_ = r.url;
}

// Writes the edited rows into the URL. It relies on base_ from the latest parse, so a URL changed
// elsewhere has to pass through sync() before a row is edited.
void ParamsPage::rebuildUrl() {
    RequestData& r = tab_->request;
    r.url = urlWithQuery(base_, r.queryParams);
    // Set before the tab and the listeners are told, so that a sync() they set off finds this URL
    // already handled.
    lastParsed_ = r.url;
    tab_->markDirty();
    Q_EMIT urlRebuilt();
}

// Replaces the rows as a whole. The old field pointers are dropped along with their widgets, and a
// copy of the variables is kept for sync() to compare with. With no variables the section is
// hidden and nothing more is built.
void ParamsPage::buildPathRows() {
    auto* col = static_cast<QVBoxLayout*>(pathSection_->layout());
    clearLayout(col);
    pathFields_.clear();
    std::vector<KeyValue>& vars = tab_->request.pathVars;
    shownPathVars_ = vars;
    pathSection_->setVisible(!vars.empty());
    if (vars.empty()) return;
    col->addWidget(pageNote(tr2(this, "Path variables", "Variables de ruta"), 12, pathSection_));
    col->addSpacing(2);
    col->addWidget(pageNote(tr2(this, "Detected in the URL (:param). Assign a value to each.",
                                "Detectadas en la URL (:param). Asigna un valor a cada una."),
                            11, pathSection_, 0.7));
    col->addSpacing(6);
    const MonoStyle mono = monoStyle(this, accentOf(this), 13);
    for (size_t i = 0; i < vars.size(); ++i) {
        auto* row = new PathRow(pathSection_);
        row->setObjectName(QStringLiteral("pathRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(8);
        auto* name = new QLabel(row);
        name->setFont(mono.font);
        name->setFixedWidth(kPathNameWidth);
        const QString full = QStringLiteral(":") + QString::fromStdString(vars[i].key);
        // A long name is cut with an ellipsis to fit the fixed column, which keeps the value
        // fields aligned; the tooltip carries it in full.
        name->setText(QFontMetrics(mono.font).elidedText(full, Qt::ElideRight, kPathNameWidth));
        name->setToolTip(full);
        QPalette pal = name->palette();
        pal.setColor(QPalette::WindowText, mono.color);
        name->setPalette(pal);
        line->addWidget(name);
        auto* field = new VarTextField(VarTextField::Inputs{.text = QString::fromStdString(vars[i].value),
                                                            .onTextChange =
                                                                [this, i](const QString& t) {
                                                                    // The field remembers its position, not a reference,
                                                                    // since the list may be replaced while the field
                                                                    // still exists. If two variables have shrunk to one,
                                                                    // a late edit from the field at index 1 is dropped
                                                                    // here.
                                                                    auto& list = tab_->request.pathVars;
                                                                    if (i >= list.size()) return;
                                                                    list[i].value = t.toStdString();
                                                                    // Keeps the shown copy equal to the request, so the
                                                                    // next sync() sees no difference and does not
                                                                    // rebuild the rows under the cursor.
                                                                    shownPathVars_ = list;
                                                                    tab_->markDirty();
                                                                },
                                                            .hint = tr2(this, "value", "valor")},
                                       row);
        field->setObjectName(QStringLiteral("pathValue"));
        line->addWidget(field, 1);
        pathFields_.push_back(field);
        col->addWidget(row);
    }
}

// ---- HeadersPage ----

HeadersPage::HeadersPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("headersPage"));
    QVBoxLayout* col = scrollingColumn(this);
    // The callback holds the tab weakly, so it does not prolong the tab's life; once the tab is
    // gone, an edit marks nothing.
    std::weak_ptr<RequestTab> weak = tab_;
    editor_ = new KvEditor(tab_->request.headers,
                           [weak] {
                               if (auto t = weak.lock()) t->markDirty();
                           },
                           KvEditor::Options{.keySuggestions = headerNameSuggestions(),
                                             .valueSuggestions = headerValueSuggestions()},
                           this);
    editor_->setObjectName(QStringLiteral("headersEditor"));
    col->addWidget(editor_);
    col->addStretch(1);
}

void HeadersPage::sync() { editor_->sync(); }

}  // namespace tolvex
