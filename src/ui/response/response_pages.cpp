/*
 * Builds the pages of the response panel that list headers, test results, a failed request and
 * console lines. The pages that show script output derive from MaskedPage, which keeps the raw
 * data and calls build() again whenever the secrets change, so the mask is applied afresh to texts
 * already on screen. HeadersView and ErrorBody are built once in their constructors. Pages lay out
 * their rows in a scrollingColumn that ends in a stretch, and ErrorBody's buttons switch the tabs
 * of the controller around it.
 */
#include "ui/response/response_pages.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/observable.h"
#include "ui/json/mono_style.h"
#include "ui/response/panel_logic.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"

namespace tolvex {

namespace {

// `weight` is on Qt's 1 to 1000 scale, where 400 is normal and 500 medium; the cast does not check
// the range.
QFont mono(const QWidget* w, double size, int weight = 400) {
    QFont f = monoStyle(w, std::nullopt, size).font;
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// A box filled with a colour at a low alpha (the script error).
class TintBox : public QWidget {
public:
    TintBox(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color_;
        // Only the fill is thinned to 12 percent; the text inside is a child widget and keeps its
        // full colour.
        fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QColor color_;
};

// A hairline in the scheme's outline-variant colour between header rows.
class RowLine : public QWidget {
public:
    explicit RowLine(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const AppTheme* theme = currentTheme();
        // The theme is read at each paint, so a repaint is enough to follow a change. Without a
        // current theme the border colour of the tokens is used.
        p.fillRect(rect(), theme ? theme->scheme.outlineVariant : Vx::of(this).border);
    }
};

QStringList labelTexts(const QWidget* root) {
    QStringList out;
    // The search goes through all depths and finds PanelText as well, since it is a QLabel. Glyphs
    // are plain widgets and add nothing to the list.
    for (const QLabel* l : root->findChildren<QLabel*>()) out << l->text();
    return out;
}

}  // namespace

// --- MaskedPage ---

MaskedPage::MaskedPage(Masker mask, Observable* secrets, QWidget* parent) : QWidget(parent), mask_(std::move(mask)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Without `secrets` the page is built once by init() and not refreshed. The connection ends by
    // itself when either object is destroyed.
    if (secrets) connect(secrets, &Observable::changed, this, &MaskedPage::rebuild);
}

// Derived constructors call this last. The base constructor cannot do it, because build() would
// not yet reach the derived class there and its members would not be set.
void MaskedPage::init() { rebuild(); }

void MaskedPage::rebuild() {
    // The secrets change outside this page, never from an event of its own content, so the old
    // content can go at once.
    delete content_.data();
    // The first time there is no old content, and deleting null does nothing. Later the deleted
    // widget has already left the layout, so old and new content are never shown together.
    content_ = build();
    // build() returns a widget without a parent; adding it to the layout makes this page its
    // owner.
    layout_->addWidget(content_);
    ++builds_;
}

// --- HeadersView ---

HeadersView::HeadersView(std::vector<std::pair<std::string, std::string>> headers, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("headersView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Filled in by scrollingColumn; the layout belongs to the scroller's inner widget, so rows
    // added to it scroll.
    QVBoxLayout* col = nullptr;
    auto* area = scrollingColumn(&col, {12, 6, 12, 6}, 0);
    outer->addWidget(area);
    const auto blue = [](const QWidget* w) { return Vx::of(w).blue; };
    for (size_t i = 0; i < headers.size(); ++i) {
        // Lines go between rows only: three headers give three rows and two lines.
        if (i > 0) col->addWidget(new RowLine);
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(10);
        auto* name = new PanelText(QString::fromStdString(headers[i].first), mono(this, 12, 500), blue);
        name->selectable().wrapping();
        name->setObjectName(QStringLiteral("headerName"));
        // The same width in each row makes the values line up as a second column; a longer name
        // wraps inside it.
        name->setFixedWidth(230);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* value = new PanelText(QString::fromStdString(headers[i].second), mono(this, 12), mutedColor());
        value->selectable().wrapping();
        value->setObjectName(QStringLiteral("headerValue"));
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Top alignment keeps a short name level with the first line of a value that wraps over
        // several.
        h->addWidget(name, 0, Qt::AlignTop);
        h->addWidget(value, 1);
        col->addWidget(row);
        ++rows_;
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading over the page.
    col->addStretch(1);
}

// --- TestsView ---

TestsView::TestsView(std::vector<TestResult> tests, std::optional<std::string> scriptError, int passed, int failed,
                     Masker mask, Observable* secrets, QWidget* parent)
    : MaskedPage(std::move(mask), secrets, parent),
      tests_(std::move(tests)),
      scriptError_(std::move(scriptError)),
      passed_(passed),
      failed_(failed) {
    setObjectName(QStringLiteral("testsView"));
    // Must come after the members are set, since build() reads the tests, the script error and
    // both counts.
    init();
}

QStringList TestsView::shownTexts() const { return labelTexts(this); }

QWidget* TestsView::build() {
    // A script error alone is enough to skip the hint: a script that broke before its first test
    // still has something to show.
    if (tests_.empty() && !scriptError_) {
        return centredHint(tr2(this, "No tests.\nAdd them in the Tests tab with vx.test(\"name\", () => { … })",
                               "Sin tests.\nAgrégalos en la pestaña Tests con vx.test(\"nombre\", () => { … })"),
                           QStringLiteral("testsHint"));
    }
    const QColor green = QColor::fromRgba(kOutcomeGreen);
    const QColor red = QColor::fromRgba(kOutcomeRed);
    QVBoxLayout* col = nullptr;
    auto* area = scrollingColumn(&col, {12, 10, 12, 10}, 8);
    if (!tests_.empty()) {
        // The counts are the ones handed to the constructor, not a tally of `tests_`, so the
        // caller must keep them in step with the list. With 3 and 0 the line reads "3 passed · 0
        // failed" in green; a single failure turns it red.
        const QString summary = QString::number(passed_) + tr2(this, " passed · ", " pasaron · ") +
                                QString::number(failed_) + tr2(this, " failed", " fallaron");
        auto* line = new PanelText(summary, uiFont(13, 700), fixedColor(failed_ == 0 ? green : red));
        line->setObjectName(QStringLiteral("testsSummary"));
        col->addWidget(line);
    }
    if (scriptError_) {
        auto* box = new TintBox(red);
        box->setObjectName(QStringLiteral("scriptErrorBox"));
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(10, 8, 10, 8);
        // Only the script's own message is masked; the heading is fixed text. The unmasked
        // original stays in `scriptError_`, so a later rebuild can mask it with the secrets known
        // by then.
        auto* text = new PanelText(tr2(this, "Script error:\n", "Error de script:\n") +
                                       QString::fromStdString(mask(*scriptError_)),
                                   mono(this, 12), fixedColor(red));
        text->selectable().wrapping();
        bl->addWidget(text);
        col->addWidget(box);
    }
    for (const TestResult& t : tests_) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("testRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 4, 4, 4);
        h->setSpacing(10);
        auto* icon = new GlyphLabel(t.passed ? VxIcons::checkmark_circle_fill() : VxIcons::xmark_circle_fill(), 18,
                                    fixedColor(t.passed ? green : red));
        icon->setObjectName(t.passed ? QStringLiteral("testPassed") : QStringLiteral("testFailed"));
        h->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A test's name and error are script text that may quote a secret value, so both pass
        // through the mask before they reach a label.
        auto* name = new PanelText(QString::fromStdString(mask(t.name)), uiFont(13), textColor());
        name->wrapping();
        texts->addWidget(name);
        // The detail line depends on the error being present, not on `passed`, so a failed test
        // without a message shows just its name.
        if (t.error) {
            auto* detail = new PanelText(QString::fromStdString(mask(*t.error)), mono(this, 12), fixedColor(red));
            detail->selectable().wrapping();
            texts->addWidget(detail);
        }
        h->addLayout(texts, 1);
        col->addWidget(row);
    }
    col->addStretch(1);
    return area;
}

// --- ErrorBody ---

ErrorBody::ErrorBody(std::string error, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("errorBody"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* col = nullptr;
    outer->addWidget(scrollingColumn(&col, {16, 14, 16, 14}, 10));
    const QColor red = QColor::fromRgba(kOutcomeRed);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new GlyphLabel(VxIcons::exclamationmark_circle(), 18, fixedColor(red)));
    auto* title = new PanelText(tr2(this, "Couldn't complete the request", "No se pudo completar la request"),
                                uiFont(14, 700), fixedColor(red));
    title->setObjectName(QStringLiteral("errorTitle"));
    head->addWidget(title, 1);
    col->addLayout(head);
    auto* text = new PanelText(QString::fromStdString(error), mono(this, 12.5), textColor());
    text->selectable().wrapping();
    text->setObjectName(QStringLiteral("errorText"));
    col->addWidget(text);

    auto* buttons = new WrapRow(8);
    buttons->setLayoutDirection(Qt::LeftToRight);
    DsButton::Options secondary;
    secondary.variant = DsButtonVariant::secondary;
    secondary.height = 32;
    secondary.icon = VxIcons::square_list();
    // The lambda holds `this`, which is sound because the button sits in a row owned by this page
    // and is destroyed with it.
    auto* console = new DsButton(tr2(this, "View in console", "Ver en consola"), [this] { showConsole(); }, secondary);
    console->setObjectName(QStringLiteral("viewConsole"));
    secondary.icon = VxIcons::arrow_up_doc();
    auto* sent = new DsButton(tr2(this, "View what was sent", "Ver lo que se envió"), [this] { showSent(); }, secondary);
    sent->setObjectName(QStringLiteral("viewSent"));
    buttons->addWidget(console);
    buttons->addWidget(sent);
    buttons->setObjectName(QStringLiteral("errorButtons"));
    col->addWidget(buttons);
    auto* note = new PanelText(
        tr2(this,
            "The console logs the attempt (already-resolved URL and outcome); \"Sent\" shows the exact headers and "
            "body that went out.",
            "La consola registra el intento (URL ya resuelta y desenlace); \"Enviado\" muestra los headers y body "
            "exactos que salieron."),
        uiFont(11.5), mutedColor());
    note->wrapping();
    col->addWidget(note);
    col->addStretch(1);
}

// The controller is looked up on the click, not in the constructor, because the page may be placed
// inside the tabs only after it is built. If none is found, nothing happens.
void ErrorBody::showConsole() {
    // The indexes here and in showSent are positions in the surrounding tabs: 1 must be the
    // console and 2 the sent request. Reordering those tabs means changing both.
    if (DsTabController* c = DsTabController::scopeOf(this)) c->setIndex(1);
}

void ErrorBody::showSent() {
    if (DsTabController* c = DsTabController::scopeOf(this)) c->setIndex(2);
}

// --- ConsoleView ---

ConsoleView::ConsoleView(std::vector<std::string> lines, Masker mask, Observable* secrets, QWidget* parent)
    : MaskedPage(std::move(mask), secrets, parent), lines_(std::move(lines)) {
    setObjectName(QStringLiteral("consoleView"));
    init();
}

// Reads the labels back from the widgets, so the lines are masked and carry their "› " prefix. On
// an empty console the hint's text is a label too.
QStringList ConsoleView::shownLines() const { return labelTexts(this); }

QWidget* ConsoleView::build() {
    if (lines_.empty()) {
        return centredHint(tr2(this, "Console empty (use console.log in your scripts)",
                               "Console vacía (usa console.log en tus scripts)"),
                           QStringLiteral("consoleHint"));
    }
    QVBoxLayout* col = nullptr;
    auto* area = scrollingColumn(&col, {12, 8, 12, 8}, 2);
    for (const std::string& raw : lines_) {
        // The mask runs first, so both the tone and the shown text come from the masked line and
        // the raw one stays in `lines_`.
        const ConsoleLine look = consoleLine(mask(raw));
        ColorFn color;
        // Each tone must set `color`. PanelText calls the function in its constructor, and an
        // empty std::function throws there, so a new tone needs its own case here.
        switch (look.tone) {
        case ConsoleLine::Tone::muted: color = mutedColor(); break;
        case ConsoleLine::Tone::green: color = fixedColor(QColor::fromRgba(kOutcomeGreen)); break;
        case ConsoleLine::Tone::red: color = fixedColor(QColor::fromRgba(kOutcomeRed)); break;
        case ConsoleLine::Tone::normal: color = textColor(); break;
        }
        auto* line = new PanelText(look.text, mono(this, 12), color);
        line->selectable().wrapping();
        line->setObjectName(QStringLiteral("consoleLine"));
        col->addWidget(line);
    }
    col->addStretch(1);
    return area;
}

}  // namespace tolvex
