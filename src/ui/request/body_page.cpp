/*
 * Builds the body editor of a request tab, with a row of mode chips and tools above a stack
 * holding one page per mode. A chip or menu choice is written into the tab's request first, then
 * the visible page and tools are derived again from that record, and the tab is marked dirty. The
 * raw and GraphQL panes are created on first use, while the two row editors and the empty page
 * exist from the start. Pane edits go both to the request and to a private copy of the last seen
 * texts. That copy lets sync() tell the page's own edits from changes made elsewhere, so that only
 * the latter rebuild a pane.
 */
#include "ui/request/body_page.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

constexpr double kChipHeight = 26;
constexpr double kChipFont = 11.5;
constexpr int kLanguageMenuWidth = 128;
constexpr double kLanguageMenuHeight = 28;
constexpr int kBeautifyHeight = 30;
constexpr int kToolRowPadding = 6;

// One body mode: its label on a rounded pill, filled when it is the request's mode.
class ModeChip : public DsPressable {
public:
    ModeChip(const QString& label, DsAction action, QWidget* parent) : DsPressable(parent), label_(label) {
        setAction(std::move(action));
        setFixedHeight(static_cast<int>(kChipHeight));
    }
    void setSelected(bool on) {
        selected_ = on;
        update();
    }
    bool selected() const { return selected_; }
    // The extra 22 covers the 10 pixel inset that paintEvent keeps on each side, plus 2 spare. A
    // label 40.3 wide gives 41 + 22 = 63, which leaves 43 for the text.
    QSize sizeHint() const override {
        // Rounded up, so the label is never cut by a fraction of a pixel.
        return {static_cast<int>(std::ceil(QFontMetricsF(uiFont(kChipFont, 500)).horizontalAdvance(label_))) + 22,
                static_cast<int>(kChipHeight)};
    }
    // Lets a layout squeeze the chip below its label width; paintEvent then elides the text.
    QSize minimumSizeHint() const override { return {24, static_cast<int>(kChipHeight)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A chip that is neither selected nor hovered gets no pill, so only its muted label is
        // drawn. Selection wins over hover in the choice of fill.
        if (selected_ || hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(selected_ ? vx.surfaceHighest : vx.hover);
            p.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        p.setFont(uiFont(kChipFont, 500));
        p.setPen(selected_ ? vx.text : vx.textMuted);
        drawElided(p, QRectF(rect()).adjusted(10, 0, -10, 0), label_, Qt::AlignCenter);
    }

private:
    QString label_;
    bool selected_ = false;
};

// Puts the child in a scrolling column. The stretch after it takes the spare height, so a short
// editor stays at the top instead of spreading out.
QWidget* scrolled(QWidget* child, QWidget* parent) {
    auto* host = new QWidget(parent);
    QVBoxLayout* col = scrollingColumn(host);
    col->addWidget(child);
    col->addStretch(1);
    return host;
}

}  // namespace

// The order matters beyond display: refreshTools() pairs chip i with entry i of this list. The
// static vector is built once, so references to it stay valid.
const std::vector<BodyModeChip>& bodyModes() {
    static const std::vector<BodyModeChip> modes{
        {"none", "none"}, {"formdata", "form-data"}, {"urlencoded", "x-www-form"}, {"raw", "raw"}, {"graphql", "GraphQL"}};
    return modes;
}

const std::vector<std::string>& rawLanguages() {
    static const std::vector<std::string> languages{"json", "text", "xml", "html", "javascript"};
    return languages;
}

// Affects display only and leaves the record as it is: an empty or unlisted language shows as
// "json", while "xml" is returned unchanged.
std::string shownRawLanguage(const std::string& stored) {
    const auto& l = rawLanguages();
    return std::find(l.begin(), l.end(), stored) != l.end() ? stored : std::string("json");
}

// The tab pointer is moved into the base class, so the body must use tab_ and not the parameter.
BodyPage::BodyPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("bodyPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    toolRow_ = new QWidget(this);
    auto* tools = new QHBoxLayout(toolRow_);
    tools->setContentsMargins(10, kToolRowPadding, 10, kToolRowPadding);
    // As tall as with the Beautify button in every mode, so the content does not jump.
    toolRow_->setMinimumHeight(kBeautifyHeight + 2 * kToolRowPadding);
    tools->setSpacing(8);
    // The chips and the language menu wrap onto more lines when the page is narrow.
    toolsLeft_ = new WrapRow(4, toolRow_, Qt::AlignLeft);
    for (const BodyModeChip& m : bodyModes()) {
        // Copied into a string of its own because the click action captures it by value and runs
        // long after this loop.
        const std::string mode = m.mode;
        auto* chip = new ModeChip(QString::fromLatin1(m.label), [this, mode] { chooseMode(mode); }, toolsLeft_);
        chip->setObjectName(QStringLiteral("bodyMode-") + QString::fromLatin1(m.mode));
        chips_.push_back(chip);
        toolsLeft_->addWidget(chip);
    }
    std::vector<DsDropdownItem<std::string>> languages;
    // Only the label is upper-cased: "json" is listed as "JSON", but the value handed to
    // chooseLanguage() stays "json".
    for (const std::string& l : rawLanguages()) languages.push_back({l, QString::fromStdString(l).toUpper(), {}});
    auto* menu = new DsDropdown<std::string>(shownRawLanguage(tab_->request.body.rawLanguage), languages,
                                             [this](const std::string& l) { chooseLanguage(l); }, kLanguageMenuHeight,
                                             false, toolsLeft_);
    menu->setFixedWidth(kLanguageMenuWidth);
    menu->setObjectName(QStringLiteral("rawLanguage"));
    // Kept as the base type, yet refreshTools() casts it back to DsDropdown<std::string>, so the
    // menu must be created with exactly that type.
    language_ = menu;
    toolsLeft_->addWidget(language_);
    tools->addWidget(toolsLeft_, 1, Qt::AlignVCenter);
    beautify_ = new DsButton(tr2(this, "Beautify", "Embellecer"), [this] { beautify(); },
                             {.variant = DsButtonVariant::ghost, .height = kBeautifyHeight}, toolRow_);
    beautify_->setObjectName(QStringLiteral("beautify"));
    tools->addWidget(beautify_, 0, Qt::AlignTop);
    col->addWidget(toolRow_);
    col->addWidget(new DsDivider(this));

    stack_ = new QStackedWidget(this);
    col->addWidget(stack_, 1);
    // The row editors' callback holds the tab weakly, so it does not keep the tab alive and does
    // nothing once the tab is gone.
    std::weak_ptr<RequestTab> weak = tab_;
    const auto markDirty = [weak] {
        if (auto t = weak.lock()) t->markDirty();
    };
    form_ = new KvEditor(tab_->request.body.formdata, markDirty, KvEditor::Options{.formMode = true}, this);
    form_->setObjectName(QStringLiteral("formdataEditor"));
    // Must stay the first page added, with the urlencoded editor second: showMode() selects these
    // two by the indices 0 and 1.
    stack_->addWidget(scrolled(form_, stack_));
    urlencoded_ = new KvEditor(tab_->request.body.urlencoded, markDirty, KvEditor::Options{}, this);
    urlencoded_->setObjectName(QStringLiteral("urlencodedEditor"));
    stack_->addWidget(scrolled(urlencoded_, stack_));
    // Starts as an empty host with its layout in place; showMode() has the pane built when raw
    // mode is first shown. The GraphQL host below works the same way.
    rawHost_ = new QWidget(stack_);
    rawHost_->setLayout(new QVBoxLayout);
    rawHost_->layout()->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(rawHost_);
    gqlHost_ = new QWidget(stack_);
    gqlHost_->setLayout(new QVBoxLayout);
    gqlHost_->layout()->setContentsMargins(0, 0, 0, 0);
    gqlHost_->layout()->setSpacing(0);
    stack_->addWidget(gqlHost_);
    auto* none = new QLabel(tr2(this, "This request sends no body.", "Esta request no envía cuerpo."), stack_);
    none->setObjectName(QStringLiteral("bodyNone"));
    none->setAlignment(Qt::AlignCenter);
    none->setFont(uiFont(13));
    QPalette pal = none->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    none->setPalette(pal);
    none_ = none;
    stack_->addWidget(none_);
    // Comes last because it touches the chips, the menu, the Beautify button and the stack pages,
    // which must all exist by then.
    showMode();
}

int BodyPage::selectedChip() const {
    for (size_t i = 0; i < chips_.size(); ++i)
        if (static_cast<ModeChip*>(chips_[i])->selected()) return static_cast<int>(i);
    return -1;
}

QWidget* BodyPage::content() const { return stack_->currentWidget(); }

// Brings the tools in line with the record without changing it. A mode outside the list leaves
// every chip unselected. The wrap row is laid out again at the end because showing or hiding the
// menu changes what has to fit.
void BodyPage::refreshTools() {
    const Body& b = tab_->request.body;
    for (size_t i = 0; i < chips_.size(); ++i) static_cast<ModeChip*>(chips_[i])->setSelected(b.mode == bodyModes()[i].mode);
    const bool raw = b.mode == "raw";
    language_->setVisible(raw);
    static_cast<DsDropdown<std::string>*>(language_)->setValue(shownRawLanguage(b.rawLanguage));
    beautify_->setVisible(raw);
    toolsLeft_->relayout();
}

// A null pane pointer means the pane has not been built yet. Both "none" and any unknown mode end
// in the last branch and show the empty page.
void BodyPage::showMode() {
    refreshTools();
    const std::string& mode = tab_->request.body.mode;
    if (mode == "raw") {
        if (!raw_) buildRaw();
        stack_->setCurrentWidget(rawHost_);
    } else if (mode == "graphql") {
        if (!gqlQuery_) buildGraphql();
        stack_->setCurrentWidget(gqlHost_);
    } else if (mode == "formdata") {
        stack_->setCurrentIndex(0);
    } else if (mode == "urlencoded") {
        stack_->setCurrentIndex(1);
    } else {
        stack_->setCurrentWidget(none_);
    }
}

void BodyPage::buildRaw() {
    discardWidget(raw_);
    const Body& b = tab_->request.body;
    // Records the language and text the new pane starts from; sync() compares the request with
    // these to decide whether the pane is out of date.
    rawLanguage_ = b.rawLanguage;
    seen_.raw = b.raw;
    QPointer<BodyPage> self(this);
    CodePaneInputs in;
    in.text = QString::fromStdString(b.raw);
    in.language = b.rawLanguage;
    in.hint = tr2(this, "{ \"key\": \"{{value}}\" }", "{ \"clave\": \"{{valor}}\" }");
    // The guard makes a call that arrives after the page is destroyed do nothing. Updating the
    // seen text together with the request keeps them equal, so after typing "a" both hold "a" and
    // the next sync() does not replace the pane under the cursor.
    in.onTextChange = [self](const QString& text) {
        if (!self) return;
        self->seen_.raw = text.toStdString();
        self->tab_->request.body.raw = self->seen_.raw;
        self->tab_->markDirty();
    };
    in.suggest = varSuggestFor(state_, tab_);
    in.lineNumbers = true;
    // The pane gets the address of the page's own signal, which is how beautify() reaches
    // whichever raw pane is current. The GraphQL panes are not given it.
    in.formatSignal = &formatSignal_;
    in.services = codePaneServicesFor(this, state_, tab_);
    raw_ = new CodePane(std::move(in), rawHost_);
    raw_->setObjectName(QStringLiteral("rawPane"));
    rawHost_->layout()->addWidget(raw_);
}

// Replaces the query pane, divider, label and variables pane as one group, so a non-null gqlQuery_
// stands for both panes being built.
void BodyPage::buildGraphql() {
    auto* col = static_cast<QVBoxLayout*>(gqlHost_->layout());
    clearLayout(col);
    const Body& b = tab_->request.body;
    seen_.graphqlQuery = b.graphqlQuery;
    seen_.graphqlVariables = b.graphqlVariables;
    QPointer<BodyPage> self(this);
    // One builder serves both texts: the member pointer says which Body field a pane writes, in
    // the seen copy and in the request alike. The callback captures it by value, since it outlives
    // this function.
    const auto pane = [&](const std::string& text, const std::string& language, const QString& hint,
                          std::string Body::*field) {
        CodePaneInputs in;
        in.text = QString::fromStdString(text);
        in.language = language;
        in.hint = hint;
        in.onTextChange = [self, field](const QString& t) {
            if (!self) return;
            self->seen_.*field = t.toStdString();
            self->tab_->request.body.*field = self->seen_.*field;
            self->tab_->markDirty();
        };
        in.suggest = varSuggestFor(state_, tab_);
        in.services = codePaneServicesFor(this, state_, tab_);
        return new CodePane(std::move(in), gqlHost_);
    };
    gqlQuery_ = pane(b.graphqlQuery, "none",
                     tr2(this, "query User($id: ID!) {\n  user(id: $id) { id name email }\n}",
                         "query Usuario($id: ID!) {\n  user(id: $id) { id nombre email }\n}"),
                     &Body::graphqlQuery);
    gqlQuery_->setObjectName(QStringLiteral("graphqlQuery"));
    // The stretch factors 3 here and 2 for the variables share the height left by the divider and
    // label: 500 pixels split into about 300 and 200.
    col->addWidget(gqlQuery_, 3);
    col->addWidget(new DsDivider(gqlHost_));
    auto* label = new QLabel(QStringLiteral("VARIABLES (JSON)"), gqlHost_);
    const TextStyle eyebrow = dsEyebrow(this);
    label->setFont(eyebrow.font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, eyebrow.color);
    label->setPalette(pal);
    label->setContentsMargins(12, 8, 12, 4);
    col->addWidget(label);
    gqlVariables_ = pane(b.graphqlVariables, "json", QStringLiteral("{ \"id\": \"123\" }"), &Body::graphqlVariables);
    gqlVariables_->setObjectName(QStringLiteral("graphqlVariables"));
    col->addWidget(gqlVariables_, 2);
}

// Writes only the mode and leaves the data of the other modes alone. The record must change before
// showMode(), which reads it. Choosing the current mode again still marks the tab dirty.
void BodyPage::chooseMode(const std::string& mode) {
    tab_->request.body.mode = mode;
    showMode();
    tab_->markDirty();
}

// The language is stored first because buildRaw() reads it from the record. The text survives the
// rebuild because every edit has already been written to the request.
void BodyPage::chooseLanguage(const std::string& language) {
    tab_->request.body.rawLanguage = language;
    // A new language gives a fresh pane that reads the text again.
    buildRaw();
    refreshTools();
    tab_->markDirty();
}

void BodyPage::beautify() { formatSignal_.notifyListeners(); }

// A pane not built yet is skipped, since it will read the current record when created. A change to
// either GraphQL text rebuilds both panes. The row editors are synced even while hidden, and
// showMode() comes last to follow a changed mode. Nothing here marks the tab dirty directly.
void BodyPage::sync() {
    const Body& b = tab_->request.body;
    // Panes are rebuilt only when the request now says something else than they show.
    if (raw_ && (b.rawLanguage != rawLanguage_ || b.raw != seen_.raw)) buildRaw();
    if (gqlQuery_ && (b.graphqlQuery != seen_.graphqlQuery || b.graphqlVariables != seen_.graphqlVariables))
        buildGraphql();
    form_->sync();
    urlencoded_->sync();
    showMode();
}

}  // namespace tolvex
