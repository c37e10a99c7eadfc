#pragma once
// Renders a Markdown text as a column of selectable, styled text blocks: the one Markdown
// renderer of the application (documentation pane and dialog, the request editor's Docs tab).
// It does not scroll itself; callers put it in a scroll view. Every change of the text rebuilds
// the whole rendering from a fresh parse.
//
// Links show their target when hovered, and a click asks before opening it with the desktop's
// handler; only http, https and mailto addresses are ever opened, so a document from a shared
// workspace cannot launch local files or programs.
#include <QMetaObject>
#include <QString>
#include <QWidget>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/markdown_tree.h"

class QVBoxLayout;
class QLabel;

namespace tolvex {

class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(const QString& markdown = {}, QWidget* parent = nullptr);
    ~MarkdownView() override;

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);

    // The link targets of the last build, in document order, and how many link handlers are
    // connected now (exactly one per block that holds links).
    const std::vector<std::string>& linkTargets() const { return links_; }
    int liveLinkHandlers() const;

    // Whether a link target is one the view opens (http, https, mailto; case-insensitive).
    static bool isOpenableLink(const std::string& href);
    // What a click on a link does: refuses other schemes with a toast; otherwise shows the target
    // in a confirmation and, when confirmed, opens it.
    QCoro::Task<void> activateLink(std::string href);

private:
    void build();
    void clearBlocks();
    void renderBlocks(const std::vector<MdNode>& nodes, QVBoxLayout* column, QWidget* owner);
    void renderHeading(const MdNode& node, int level, QVBoxLayout* column, QWidget* owner);
    void renderList(const MdNode& node, bool ordered, QVBoxLayout* column, QWidget* owner);
    void renderCodeBlock(const MdNode& node, QVBoxLayout* column, QWidget* owner);
    void renderQuote(const MdNode& node, QVBoxLayout* column, QWidget* owner);
    void renderTable(const MdNode& node, QVBoxLayout* column, QWidget* owner);
    QLabel* paragraph(const std::vector<MdNode>& inlines, QWidget* owner);
    QString inlineHtml(const std::vector<MdNode>& nodes);
    // A selectable rich-text label; its links report to this view.
    QLabel* richLabel(const QString& html, QWidget* owner);
    QWidget* divider(QWidget* owner);

    QString markdown_;
    QVBoxLayout* root_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<std::string> links_;
    std::vector<QMetaObject::Connection> linkHandlers_;
};

}  // namespace tolvex
