/*
 * Turns a Markdown string into a tree of Qt widgets. build() parses the text into MdNode values
 * and hands them to renderBlocks(), which picks a renderer by tag; lists and quotes call
 * renderBlocks() again for their contents, so widget nesting follows the parsed tree. Inline nodes
 * become HTML for labels, where a link carries only an index into links_ that the click and hover
 * handlers look up. A new text or theme discards content_, links_ and linkHandlers_ together, so
 * an index has meaning only within the build that made it.
 */
#include "ui/widgets/markdown_view.h"

#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "core/json.h"
#include "core/late_library.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "platform/native_dialogs.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/json/json_spans.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// An anchor is this prefix plus an index into links_, so the third link of a build has the href
// "#mdlink-2".
constexpr const char* kLinkPrefix = "#mdlink-";

// Colours resolved to plain values for one renderer call; `dark` is read only when a code block is
// coloured as JSON.
struct MdColors {
    QColor onSurface, muted, outlineVariant, primary, highest;
    bool dark = false;
};

// Uses the scheme of the current theme when there is one, otherwise values looked up from the
// widget. The muted colour comes from the widget's tokens in both cases.
MdColors colorsFor(const QWidget* w) {
    const Vx vx = Vx::of(w);
    if (const AppTheme* t = currentTheme())
        return {t->scheme.onSurface, vx.textMuted, t->scheme.outlineVariant, t->scheme.primary,
                t->scheme.surfaceContainerHighest, t->isDark()};
    return {vx.text, vx.textMuted, vx.border, accentOf(w), vx.surfaceHighest, isDarkOf(w)};
}

// QColor::name() leaves out the alpha, so a translucent colour needs the rgba() form: opaque red
// gives #ff0000, while the half-transparent quote bar keeps its alpha as a fourth number.
QString css(const QColor& c) {
    return c.alpha() == 255 ? c.name() : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Document text passes through here before it joins a label's HTML; otherwise an angle bracket in
// it would be read as the start of a tag.
QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

QString monoFamily(const QWidget* w) { return monoStyle(w, std::nullopt, 12.5).font.family(); }

// Decides what ends a paragraph in renderBlocks(). A tag missing from the list counts as inline,
// and inlineHtml() then keeps just its children. A tag added here also needs a branch in
// renderBlocks(), or its node would be dropped without a trace.
bool isBlockElement(const MdNode& n) {
    static const char* kBlocks[] = {"h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "pre", "blockquote", "hr", "table"};
    if (n.isText()) return false;
    for (const char* b : kBlocks)
        if (n.tag == b) return true;
    return false;
}

// True for an empty run as well. One element node is enough to make the run count as content, even
// if that element holds no text.
bool onlyWhitespace(const std::vector<MdNode>& run) {
    for (const MdNode& n : run) {
        if (!n.isText()) return false;
        if (!QString::fromStdString(n.text).trimmed().isEmpty()) return false;
    }
    return true;
}

}  // namespace

MarkdownView::MarkdownView(const QString& markdown, QWidget* parent) : QWidget(parent), markdown_(markdown) {
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    build();
    // Colours are written into the labels' HTML and style sheets, so a new theme reaches them only
    // through a full rebuild.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] { build(); });
}

// Tears the blocks down while links_ and linkHandlers_ still exist; QWidget's own destructor would
// delete the labels only after these members are gone.
MarkdownView::~MarkdownView() { clearBlocks(); }

// Rebuilds even when the text is the same, so a selection in the old labels is lost with them.
void MarkdownView::setMarkdown(const QString& markdown) {
    markdown_ = markdown;
    build();
}

// A connection tests true while it exists. richLabel() stores two for each label with links, one
// for clicks and one for hovering, so two paragraphs with links count as 4 however many links each
// holds.
int MarkdownView::liveLinkHandlers() const {
    int n = 0;
    for (const auto& c : linkHandlers_)
        if (c) ++n;
    return n;
}

void MarkdownView::clearBlocks() {
    // The link handlers of the old blocks go first, so no old link can act after a rebuild.
    for (auto& c : linkHandlers_) QObject::disconnect(c);
    linkHandlers_.clear();
    links_.clear();
    // Null on the first build, when there is nothing to remove. The blocks are all descendants of
    // content_, so deleting it deletes them too.
    if (content_) {
        root_->removeWidget(content_);
        delete content_;
        content_ = nullptr;
    }
}

// Clearing comes first because inlineHtml() numbers links by the size of links_, which has to
// start at 0 for the new blocks.
void MarkdownView::build() {
    clearBlocks();
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("mdContent"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    const std::string text = markdown_.toStdString();
    std::vector<MdNode> nodes;
    QString plainNote;
    // When the library cannot be loaded, nodes stays empty and plainNote selects the fallback
    // below. Exceptions of other types pass through to the caller.
    try {
        nodes = parseMarkdown(text);
        // Depth is judged on the source text and on the parsed tree; either one over its limit is
        // enough for the fallback.
        if (markdownNestsTooDeep(text) || mdBlockNesting(nodes) > kMdMaxBlockNesting)
            // Laying out blocks nested that deep takes seconds: the text is shown as written.
            plainNote = tr2(this, "Shown as plain text: its lists and quotes nest too deeply to format",
                            "Se muestra como texto plano: sus listas y citas están anidadas demasiado para darles formato");
    } catch (const LateLibraryError& e) {
        // Without the Markdown library the text is still readable as written.
        plainNote = tr2(this, "Markdown could not be shown: ", "No se pudo mostrar el Markdown: ") +
                    QString::fromStdString(e.what());
    }
    // The note doubles as the flag: an empty one means that nodes was parsed and may be laid out.
    if (!plainNote.isEmpty()) {
        auto* note = new QLabel(plainNote, content_);
        note->setObjectName(QStringLiteral("mdPlainNote"));
        note->setWordWrap(true);
        note->setFont(uiFont(12));
        note->setStyleSheet(QStringLiteral("color:%1").arg(css(colorsFor(content_).muted)));
        column->addWidget(note);
        // One text node carries the whole source through paragraph(), which escapes it and keeps
        // its line breaks, so the Markdown signs show as typed.
        MdNode plain;
        plain.text = text;
        column->addWidget(paragraph({plain}, content_));
    } else {
        renderBlocks(nodes, column, content_);
    }
    root_->addWidget(content_);
}

// Appends blocks to `column` in document order, with `owner` as the parent of the new widgets. For
// the children text, em, ul the first two become one paragraph and the ul a list below it.
void MarkdownView::renderBlocks(const std::vector<MdNode>& nodes, QVBoxLayout* column, QWidget* owner) {
    // Consecutive inline nodes (text, emphasis, links...) form one paragraph, as they do in a
    // tight list item, rather than one block each.
    std::vector<MdNode> run;
    auto flush = [&] {
        // Line breaks between two blocks arrive as text nodes; without this test they would turn
        // into blank paragraphs with spacing around them.
        if (!run.empty() && !onlyWhitespace(run)) {
            // paragraph() renders with pre-wrap, so a line break left at the end would show as an
            // empty line.
            if (run.back().isText()) run.back().text = trimmedEndAscii(run.back().text, " \t\n\r");
            column->addWidget(paragraph(run, owner));
        }
        run.clear();
    };
    for (const MdNode& n : nodes) {
        if (!isBlockElement(n)) {
            run.push_back(n);
            continue;
        }
        // The collected inline nodes stand before this block in the document, so they have to be
        // added before it.
        flush();
        // The digit test keeps hr out, which also has two characters and begins with h.
        if (n.tag.size() == 2 && n.tag[0] == 'h' && n.tag[1] >= '1' && n.tag[1] <= '6') {
            renderHeading(n, n.tag[1] - '0', column, owner);
        } else if (n.tag == "p") {
            column->addWidget(paragraph(n.children, owner));
        } else if (n.tag == "ul" || n.tag == "ol") {
            renderList(n, n.tag == "ol", column, owner);
        } else if (n.tag == "pre") {
            renderCodeBlock(n, column, owner);
        } else if (n.tag == "blockquote") {
            renderQuote(n, column, owner);
        } else if (n.tag == "hr") {
            column->addWidget(divider(owner));
        } else if (n.tag == "table") {
            renderTable(n, column, owner);
        }
    }
    // Inline nodes after the last block have no later block to trigger their paragraph.
    flush();
}

// Expects finished HTML, with document text already escaped by inlineHtml(). Handlers are
// connected only when the HTML holds a link anchor.
QLabel* MarkdownView::richLabel(const QString& html, QWidget* owner) {
    auto* label = new QLabel(owner);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(html);
    // Left off so that a click emits linkActivated and goes through the view's confirmation, not
    // straight to the desktop.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // With the width hint ignored and no minimum, a long line cannot push the column wider than
    // its parent; the label wraps to whatever width it is given.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    if (html.contains(QLatin1String(kLinkPrefix))) {
        // Turns an anchor back into its target: "#mdlink-2" gives links_[2]. Another prefix, a
        // tail that is not a number or an index out of range gives nothing. links_ is read when
        // the event comes, not when the label is made, which is why clearBlocks() disconnects
        // before it clears the list.
        const auto targetOf = [this](const QString& anchor) -> std::optional<std::string> {
            if (!anchor.startsWith(QLatin1String(kLinkPrefix))) return std::nullopt;
            bool ok = false;
            const int i = anchor.mid(static_cast<int>(std::strlen(kLinkPrefix))).toInt(&ok);
            if (!ok || i < 0 || i >= static_cast<int>(links_.size())) return std::nullopt;
            return links_[static_cast<size_t>(i)];
        };
        // The target is copied into the coroutine's parameter, so a rebuild that clears links_
        // during the confirmation does not affect it.
        linkHandlers_.push_back(connect(label, &QLabel::linkActivated, this, [this, targetOf](const QString& anchor) {
            if (auto target = targetOf(anchor)) spawn(activateLink(*target), "markdown link");
        }));
        // Qt sends an empty anchor when the pointer leaves a link; that finds no target and takes
        // the tooltip away.
        linkHandlers_.push_back(connect(label, &QLabel::linkHovered, this, [label, targetOf](const QString& anchor) {
            if (auto target = targetOf(anchor)) QToolTip::showText(QCursor::pos(), QString::fromStdString(*target), label);
            else QToolTip::hideText();
        }));
    }
    return label;
}

// pre-wrap keeps the line breaks and repeated spaces that rich text would otherwise collapse; the
// plain fallback in build() depends on it.
QLabel* MarkdownView::paragraph(const std::vector<MdNode>& inlines, QWidget* owner) {
    const MdColors c = colorsFor(owner);
    QLabel* label = richLabel(QStringLiteral("<div style=\"line-height:150%;white-space:pre-wrap;color:%1\">%2</div>")
                                  .arg(css(c.onSurface), inlineHtml(inlines)),
                              owner);
    label->setObjectName(QStringLiteral("mdParagraph"));
    label->setFont(uiFont(14));
    return label;
}

// Translates inline nodes recursively and, as a side effect, appends each link target to links_.
// Call it once per node in a build and in document order, because a second call on the same nodes
// would register their links again under new numbers.
QString MarkdownView::inlineHtml(const std::vector<MdNode>& nodes) {
    const MdColors c = colorsFor(this);
    QString out;
    for (const MdNode& n : nodes) {
        if (n.isText()) {
            out += escaped(n.text);
        } else if (n.tag == "strong") {
            out += QStringLiteral("<span style=\"font-weight:700\">%1</span>").arg(inlineHtml(n.children));
        } else if (n.tag == "em") {
            out += QStringLiteral("<span style=\"font-style:italic\">%1</span>").arg(inlineHtml(n.children));
        } else if (n.tag == "code") {
            // Code is flattened to its text, so markup inside it gets no style. Document text goes
            // in with the last arg() call; after an earlier one, a later arg() could replace a %1
            // that belongs to the text.
            out += QStringLiteral("<span style=\"font-family:'%1';font-size:%2pt;color:%3;background-color:%4\">%5</span>")
                       .arg(monoFamily(this))
                       .arg(scaledPointSize(12.5))
                       .arg(css(c.primary), css(c.highest), escaped(mdTextContent(n.children)));
        } else if (n.tag == "a") {
            // The index is fixed and the target stored before the children are translated, so
            // links_ follows the order in which links open.
            const size_t index = links_.size();
            links_.push_back(n.attr("href"));
            out += QStringLiteral("<a href=\"%1%2\" style=\"color:%3;text-decoration:underline\">%4</a>")
                       .arg(QLatin1String(kLinkPrefix))
                       .arg(index)
                       .arg(css(c.primary), inlineHtml(n.children));
        } else if (n.tag == "br") {
            out += QStringLiteral("<br/>");
        } else {
            // A tag without a branch above loses its styling but keeps its content.
            out += inlineHtml(n.children);
        }
    }
    return out;
}

// Levels 1 and 2 get 16 px above and a divider below, the others 12 px and no divider. These gaps
// come on top of the column's own spacing.
void MarkdownView::renderHeading(const MdNode& node, int level, QVBoxLayout* column, QWidget* owner) {
    static constexpr double kSizes[] = {24, 20, 17, 15, 14, 13};
    // Keeps level - 1 within the six entries of kSizes.
    level = std::clamp(level, 1, 6);
    const MdColors c = colorsFor(owner);
    column->addSpacing(level <= 2 ? 16 : 12);
    QLabel* label = richLabel(QStringLiteral("<div style=\"white-space:pre-wrap;color:%1;font-weight:700\">%2</div>")
                                  .arg(css(c.onSurface), inlineHtml(node.children)),
                              owner);
    label->setObjectName(QStringLiteral("mdHeading"));
    label->setProperty("level", level);
    label->setFont(uiFont(kSizes[level - 1], 700));
    column->addWidget(label);
    column->addSpacing(6);
    if (level <= 2) column->addWidget(divider(owner));
}

// Serves both hr and the line under large headings; the caller adds it to a layout.
QWidget* MarkdownView::divider(QWidget* owner) {
    auto* line = new QFrame(owner);
    line->setObjectName(QStringLiteral("mdDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color:%1;border:none").arg(css(colorsFor(owner).outlineVariant)));
    return line;
}

// Each item is a row with a 22 px marker and a body filled by renderBlocks(). There are no other
// margins at the sides, so each nested list moves its text 22 px further in: third-level text
// starts at 66 px.
void MarkdownView::renderList(const MdNode& node, bool ordered, QVBoxLayout* column, QWidget* owner) {
    const MdColors c = colorsFor(owner);
    auto* list = new QWidget(owner);
    list->setObjectName(QStringLiteral("mdList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    int number = 0;
    for (const MdNode& item : node.children) {
        // Text lying directly in the list, such as line breaks between items, is no item and must
        // not use up a number.
        if (item.isText()) continue;
        ++number;  // numbering counts from 1 whatever start number the list was written with
        auto* row = new QWidget(list);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* marker = new QLabel(ordered ? QStringLiteral("%1.").arg(number) : QStringLiteral("•"), row);
        marker->setObjectName(QStringLiteral("mdMarker"));
        marker->setFont(uiFont(14));
        marker->setFixedWidth(22);
        marker->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        marker->setStyleSheet(QStringLiteral("color:%1").arg(css(c.muted)));
        h->addWidget(marker, 0, Qt::AlignTop);
        auto* body = new QWidget(row);
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(6);
        renderBlocks(item.children, bodyColumn, body);
        // The stretch hands the body all the width beside the marker. Its labels ignore their own
        // width hint, so they depend on getting it from here.
        h->addWidget(body, 1);
        rows->addWidget(row);
    }
    column->addWidget(list);
}

// Whether a block is coloured depends on its content, not on a language named in the Markdown:
// text that decodes as JSON is split into coloured runs, other text is only escaped.
void MarkdownView::renderCodeBlock(const MdNode& node, QVBoxLayout* column, QWidget* owner) {
    const MdColors c = colorsFor(owner);
    // A trailing line break would show as an empty last line in the box, since the label uses
    // pre-wrap.
    const std::string text = trimmedEndAscii(mdTextContent(node), " \t\n\r");
    const MonoStyle mono = monoStyle(owner, c.onSurface, 12.5);
    QString html;
    if (tryDecode(text)) {
        const Vx vx = Vx::of(owner);
        for (const StyledRun& run : jsonSpans(QString::fromStdString(text), c.dark, &vx)) {
            // A run with neither a colour nor italics gets no span and takes the colour of the
            // surrounding div.
            QString style;
            if (run.color) style += QStringLiteral("color:%1;").arg(css(*run.color));
            if (run.italic) style += QStringLiteral("font-style:italic;");
            html += style.isEmpty() ? run.text.toHtmlEscaped()
                                    : QStringLiteral("<span style=\"%1\">%2</span>").arg(style, run.text.toHtmlEscaped());
        }
    } else {
        html = escaped(text);
    }
    auto* box = new QFrame(owner);
    box->setObjectName(QStringLiteral("mdCodeBox"));
    // The name selector limits background and rounding to the frame, so the label inside does not
    // take them on.
    box->setStyleSheet(QStringLiteral("QFrame#mdCodeBox{background-color:%1;border-radius:8px}").arg(css(c.highest)));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(12, 10, 12, 10);
    // Made without richLabel() because code holds no link anchors; the text can only be selected.
    auto* label = new QLabel(box);
    label->setObjectName(QStringLiteral("mdCode"));
    label->setProperty("json", static_cast<bool>(tryDecode(text)));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFont(mono.font);
    label->setText(QStringLiteral("<div style=\"line-height:140%;white-space:pre-wrap;color:%1\">%2</div>")
                       .arg(css(c.onSurface), html));
    inner->addWidget(label);
    column->addWidget(box);
}

// Puts a 3 px bar and a 12 px gap before the contents, so each nested quote moves 15 px further
// in. The body goes through renderBlocks() and may hold further lists, tables or quotes.
void MarkdownView::renderQuote(const MdNode& node, QVBoxLayout* column, QWidget* owner) {
    QColor bar = colorsFor(owner).primary;
    bar.setAlphaF(0.5);
    auto* quote = new QWidget(owner);
    quote->setObjectName(QStringLiteral("mdQuote"));
    auto* h = new QHBoxLayout(quote);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* line = new QFrame(quote);
    line->setObjectName(QStringLiteral("mdQuoteBar"));
    line->setFixedWidth(3);
    line->setStyleSheet(QStringLiteral("background-color:%1;border:none").arg(css(bar)));
    h->addWidget(line);
    auto* body = new QWidget(quote);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 2, 0, 2);
    inner->setSpacing(8);
    renderBlocks(node.children, inner, body);
    h->addWidget(body, 1);
    column->addWidget(quote);
}

// The frame draws the top and left lines and each cell its right and bottom ones, so neighbouring
// cells share a single line instead of showing two.
void MarkdownView::renderTable(const MdNode& node, QVBoxLayout* column, QWidget* owner) {
    const MdColors c = colorsFor(owner);
    auto* table = new QFrame(owner);
    table->setObjectName(QStringLiteral("mdTable"));
    table->setStyleSheet(QStringLiteral("QFrame#mdTable{border-top:1px solid %1;border-left:1px solid %1}")
                             .arg(css(c.outlineVariant)));
    auto* grid = new QGridLayout(table);
    // Leaves one pixel at the top and left for the frame's own lines, which the cells would
    // otherwise cover.
    grid->setContentsMargins(1, 1, 0, 0);
    grid->setSpacing(0);
    // Counts on across the sections, so body rows land below the head row and not on top of it.
    int row = 0;
    int columns = 0;
    for (const MdNode& section : node.children) {
        const bool head = section.tag == "thead";
        for (const MdNode& tr : section.children) {
            int col = 0;
            for (const MdNode& cell : tr.children) {
                QLabel* label = richLabel(QStringLiteral("<div style=\"white-space:pre-wrap;color:%1;font-weight:%2\">%3</div>")
                                              .arg(css(c.onSurface))
                                              .arg(head ? 700 : 400)
                                              .arg(inlineHtml(cell.children)),
                                          table);
                label->setObjectName(QStringLiteral("mdCell"));
                label->setProperty("header", head);
                label->setFont(uiFont(14, head ? 700 : 400));
                label->setStyleSheet(QStringLiteral("QLabel{border-right:1px solid %1;border-bottom:1px solid %1;"
                                                    "padding:6px 8px;background-color:%2}")
                                         .arg(css(c.outlineVariant), head ? css(c.highest) : QStringLiteral("transparent")));
                grid->addWidget(label, row, col);
                ++col;
            }
            // Rows may differ in length; with rows of 3 and 2 cells, three columns get a stretch
            // and the last place of the short row stays empty.
            columns = std::max(columns, col);
            ++row;
        }
    }
    for (int i = 0; i < columns; ++i) grid->setColumnStretch(i, 1);  // columns share the width equally
    column->addWidget(table);
}

bool MarkdownView::isOpenableLink(const std::string& href) {
    const QUrl url(QString::fromStdString(href).trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Takes the target by value, so the coroutine frame owns it while the dialog is open.
QCoro::Task<void> MarkdownView::activateLink(std::string href) {
    // The view can be destroyed while the confirmation waits; this pointer shows that afterwards.
    QPointer<MarkdownView> self(this);
    const QString target = QString::fromStdString(href).trimmed();
    if (!isOpenableLink(href)) {
        // An empty target is shown as a pair of quotes, so the message does not break off after
        // the colon.
        toast(this, tr2(this, "Only http, https and mailto links open here: ", "Aquí solo se abren enlaces http, https y mailto: ") +
                        (target.isEmpty() ? QStringLiteral("\"\"") : target));
        co_return;
    }
    // Arguments of awaited calls are named first: g++ 12 mishandles temporaries in co_await operands.
    const QString title = tr2(this, "Open this link?", "¿Abrir este enlace?");
    const QString openLabel = tr2(this, "Open", "Abrir");
    const bool go = co_await confirmDialog(this, target, title, openLabel);
    // If the view is gone, nothing is opened, even when the user has confirmed.
    if (!go || !self) co_return;
    // The dialog shows the target as written, the desktop gets the encoded form: an é in the path
    // goes out as %C3%A9.
    const std::string encoded = QUrl(target).toString(QUrl::FullyEncoded).toStdString();
    co_await NativeDialogs::openExternal(encoded);
}

}  // namespace tolvex
