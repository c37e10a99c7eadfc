// The Markdown element tree against cmark-gfm's own reading of the same texts: the XML that
// `cmark-gfm -t xml` printed for each fixture (stored next to it) is mapped to elements by the
// HTML renderer's rules, independently of the tree builder, and must equal the built tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <functional>

#include "core/markdown_tree.h"
#include "core/paths.h"

using namespace tolvex;

namespace {

// The directory comes from a macro the build defines. Each fixture is a pair of files with the
// same base name, .md and .xml.
const QString kFixtures = QStringLiteral(TOLVEX_FIXTURES_DIR "/markdown");
// The extensions decide which nodes the XML can contain, so stored files must be regenerated if
// this list changes.
const QStringList kCmarkArgs = {"-t", "xml", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist"};

// A node of the cmark XML document.
struct XNode {
    QString name;
    QXmlStreamAttributes attrs;
    QString text;  // the literal of text, code, code_block and html nodes
    std::vector<XNode> children;
};

// Builds the tree with a stack of open elements. The root is a nameless holder, so every real
// element has a parent to be added to, and the function returns the holder's first child, the
// document element.
XNode readXml(const QString& xml) {
    QXmlStreamReader r(xml);
    XNode root;
    std::vector<XNode*> stack{&root};
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            XNode n;
            n.name = r.name().toString();
            n.attrs = r.attributes();
            stack.back()->children.push_back(std::move(n));
            // The stack keeps pointers into vectors that grow. This holds because a push can only
            // move the new node's earlier siblings, which were popped when they ended; the open
            // ancestors live in other vectors.
            stack.push_back(&stack.back()->children.back());
        } else if (r.isEndElement()) {
            stack.pop_back();
        } else if (r.isCharacters() && !r.isWhitespace()) {
            // The reader may deliver one literal in several pieces, so text is appended and not
            // assigned.
            stack.back()->text += r.text();
        } else if (r.isCharacters()) {
            // Whitespace-only literals matter inside text-bearing nodes (e.g. a text node " ").
            const QString n = stack.back()->name;
            // Elsewhere whitespace is just the indentation of the XML file and is dropped.
            if (n == "text" || n == "code" || n == "code_block" || n == "html_block" || n == "html_inline")
                stack.back()->text += r.text();
        }
    }
    // Records a failure but goes on, so a malformed file returns whatever was read before the
    // error.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return root.children.empty() ? XNode{} : root.children.front();
}

// Flattens a node to its text, as needed for an image's alt attribute: markup inside the
// description is lost and line breaks become newlines.
std::string plain(const XNode& n) {
    if (n.name == "softbreak" || n.name == "linebreak") return "\n";
    std::string out = n.text.toStdString();
    for (const XNode& c : n.children) out += plain(c);
    return out;
}

// Joins neighbouring text into one node. cmark reports \"a\", a soft break and \"b\" as three
// nodes, while the expected tree holds the single text \"a\\nb\". Empty text adds no node.
void addText(std::vector<MdNode>& out, const std::string& text) {
    if (text.empty()) return;
    if (!out.empty() && out.back().isText()) {
        out.back().text += text;
        return;
    }
    MdNode t;
    t.text = text;
    out.push_back(t);
}

MdNode el(std::string tag, std::vector<std::pair<std::string, std::string>> attrs = {}) {
    MdNode n;
    n.tag = std::move(tag);
    n.attrs = std::move(attrs);
    return n;
}

// The HTML renderer's mapping of cmark's node kinds, written from the XML side.
void mapChildren(const XNode& parent, std::vector<MdNode>& out, bool tightItem);

// Appends the elements for one XML node to out. tightItem is true only for the direct children of
// an item in a tight list, where a paragraph adds its content without a p element around it.
void mapNode(const XNode& x, std::vector<MdNode>& out, bool tightItem) {
    const QString& k = x.name;
    auto mapped = [&](std::string tag, std::vector<std::pair<std::string, std::string>> attrs = {}) {
        MdNode n = el(std::move(tag), std::move(attrs));
        // Tightness isn't passed down: a paragraph inside a quote inside a tight item still gets
        // its p.
        mapChildren(x, n.children, false);
        out.push_back(n);
    };
    // Raw HTML is kept as literal text and never becomes elements, and it merges with the text
    // around it.
    if (k == "text" || k == "html_inline" || k == "html_block") return addText(out, x.text.toStdString());
    if (k == "softbreak") return addText(out, "\n");
    if (k == "linebreak") return out.push_back(el("br"));
    if (k == "code") {
        MdNode n = el("code");
        addText(n.children, x.text.toStdString());
        return out.push_back(n);
    }
    if (k == "emph") return mapped("em");
    if (k == "strong") return mapped("strong");
    if (k == "strikethrough") return mapped("del");
    if (k == "link") {
        std::vector<std::pair<std::string, std::string>> a{{"href", x.attrs.value("destination").toString().toStdString()}};
        if (const QString t = x.attrs.value("title").toString(); !t.isEmpty()) a.emplace_back("title", t.toStdString());
        return mapped("a", a);
    }
    if (k == "image") {
        std::vector<std::pair<std::string, std::string>> a{{"src", x.attrs.value("destination").toString().toStdString()}};
        std::string alt;
        // The children go into the alt text, so the img element itself has none.
        for (const XNode& c : x.children) alt += plain(c);
        a.emplace_back("alt", alt);
        if (const QString t = x.attrs.value("title").toString(); !t.isEmpty()) a.emplace_back("title", t.toStdString());
        return out.push_back(el("img", a));
    }
    if (k == "paragraph") {
        if (tightItem) return mapChildren(x, out, false);
        return mapped("p");
    }
    if (k == "heading") return mapped("h" + x.attrs.value("level").toString().toStdString());
    if (k == "thematic_break") return out.push_back(el("hr"));
    if (k == "block_quote") return mapped("blockquote");
    if (k == "list") {
        const bool ordered = x.attrs.value("type") == QLatin1String("ordered");
        MdNode n = el(ordered ? "ol" : "ul");
        // The start is written only when it isn't 1: a list beginning \"5. a\" gets start=\"5\", a
        // usual one gets no attribute.
        if (ordered && x.attrs.value("start") != QLatin1String("1"))
            n.attrs.emplace_back("start", x.attrs.value("start").toString().toStdString());
        const bool tight = x.attrs.value("tight") == QLatin1String("true");
        for (const XNode& item : x.children) {
            MdNode li = el("li");
            // The tasklist extension gives such items their own node name in place of the usual
            // one. The checkbox goes in before the item's content is mapped, so it comes first.
            if (item.name == "tasklist") {
                MdNode box = el("input", {{"type", "checkbox"}});
                if (item.attrs.value("completed") == QLatin1String("true")) box.attrs.emplace_back("checked", "");
                li.children.push_back(box);
            }
            mapChildren(item, li.children, tight);
            n.children.push_back(li);
        }
        return out.push_back(n);
    }
    if (k == "code_block") {
        std::string info = x.attrs.value("info").toString().toStdString();
        // Only the first word of the fence info names the language: \"js  extra\" becomes
        // language-js.
        if (const auto sp = info.find_first_of(" \t"); sp != std::string::npos) info.resize(sp);
        MdNode code = el("code");
        if (!info.empty()) code.attrs.emplace_back("class", "language-" + info);
        addText(code.children, x.text.toStdString());
        MdNode pre = el("pre");
        pre.children.push_back(code);
        return out.push_back(pre);
    }
    if (k == "table") {
        MdNode table = el("table"), head = el("thead"), body = el("tbody");
        for (const XNode& row : x.children) {
            const bool header = row.name == "table_header";
            MdNode tr = el("tr");
            for (const XNode& cell : row.children) {
                MdNode c = el(header ? "th" : "td");
                mapChildren(cell, c.children, false);
                tr.children.push_back(c);
            }
            (header ? head : body).children.push_back(tr);
        }
        // Empty parts are left out, so a table with just a header row has no tbody.
        if (!head.children.empty()) table.children.push_back(head);
        if (!body.children.empty()) table.children.push_back(body);
        return out.push_back(table);
    }
    // A node kind without a rule fails the test instead of silently vanishing from the expected
    // tree.
    ADD_FAILURE() << "unexpected cmark node " << k.toStdString();
}

void mapChildren(const XNode& parent, std::vector<MdNode>& out, bool tightItem) {
    for (const XNode& c : parent.children) mapNode(c, out, tightItem);
}

// Writes the tree as indented text so that a mismatch shows as a readable difference. Elements
// have no closing line; depth is shown by two spaces per level. Text is quoted but not escaped, so
// a newline inside it breaks the line.
std::string dump(const std::vector<MdNode>& nodes, int indent = 0) {
    std::string out;
    for (const MdNode& n : nodes) {
        out += std::string(indent, ' ');
        if (n.isText()) {
            out += "\"" + n.text + "\"\n";
            continue;
        }
        out += "<" + n.tag;
        for (const auto& [k, v] : n.attrs) out += " " + k + "=\"" + v + "\"";
        out += ">\n" + dump(n.children, indent + 2);
    }
    return out;
}

QString readText(const QString& path) {
    QFile f(path);
    // A missing file is recorded as a failure and read as empty text, and the test goes on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

QStringList fixtureNames() {
    QStringList names = QDir(kFixtures).entryList({"*.md"}, QDir::Files, QDir::Name);
    // Cuts the three characters of \".md\", so that a name can serve for both files of a pair.
    for (QString& n : names) n.chop(3);
    return names;
}

}  // namespace

TEST(MarkdownTree, EqualsCmarkXmlOfEveryFixture) {
    const QStringList names = fixtureNames();
    // Without this a wrong directory would pass, because the loop would have nothing to compare.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const std::string md = readText(kFixtures + "/" + name + ".md").toStdString();
        std::vector<MdNode> expected;
        // The document element has no counterpart in the built tree, so mapping starts at its
        // children.
        mapChildren(readXml(readText(kFixtures + "/" + name + ".xml")), expected, false);
        const std::vector<MdNode> actual = parseMarkdown(md);
        EXPECT_EQ(dump(actual), dump(expected));
    }
}

// The stored XML is what the installed cmark-gfm prints today (so the fixtures cannot drift from
// the parser they describe).
TEST(MarkdownTree, StoredXmlMatchesTheCmarkProgram) {
    const QString program = QStandardPaths::findExecutable("cmark-gfm");
    if (program.isEmpty()) GTEST_SKIP() << "the cmark-gfm program is not installed (Debian package cmark-gfm)";
    for (const QString& name : fixtureNames()) {
        SCOPED_TRACE(name.toStdString());
        QProcess p;
        p.start(program, QStringList(kCmarkArgs) << kFixtures + "/" + name + ".md");
        ASSERT_TRUE(p.waitForFinished(20000));
        // Compared as exact text, so even a change in the program's XML formatting shows up here.
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), readText(kFixtures + "/" + name + ".xml"));
    }
}

TEST(MarkdownTree, ShapesTheViewRelyOn) {
    struct Case {
        const char* what;
        const char* markdown;
        const char* tree;
    };
    // The expected trees are in the format of dump, written by hand, so these rows need neither
    // fixtures nor the cmark program.
    const Case cases[] = {
        {"empty", "", ""},
        {"whitespace only", "  \n\t\n", ""},
        {"ordered list keeps its written start", "5. a\n6. b\n", "<ol start=\"5\">\n  <li>\n    \"a\"\n  <li>\n    \"b\"\n"},
        {"tight item holds inline nodes", "- a **b** c\n",
         "<ul>\n  <li>\n    \"a \"\n    <strong>\n      \"b\"\n    \" c\"\n"},
        {"image has no children", "![alt](x.png)", "<p>\n  <img src=\"x.png\" alt=\"alt\">\n"},
        {"link without destination", "[t]()", "<p>\n  <a href=\"\">\n    \"t\"\n"},
        {"raw html block is text", "<div>\nx\n</div>\n", "\"<div>\nx\n</div>\n\"\n"},
        {"inline html is text", "a <b>x</b>", "<p>\n  \"a <b>x</b>\"\n"},
        {"fence info names the language", "```js  extra\nx\n```\n",
         "<pre>\n  <code class=\"language-js\">\n    \"x\n\"\n"},
        {"soft break is a newline", "a\nb", "<p>\n  \"a\nb\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dump(parseMarkdown(c.markdown)), c.tree);
    }
}

// Feeds extreme nesting of quotes, lists and emphasis. The tree must stay shallow enough to be
// walked recursively, yet the innermost text must survive the cut.
TEST(MarkdownTree, DeepNestingIsCutToText) {
    std::string quotes(5000, '>');
    quotes += " deep";
    std::string lists;
    // Item i is indented by 2 * i spaces, which puts it inside the item before it: 400 nested
    // lists.
    for (int i = 0; i < 400; ++i) lists += std::string(static_cast<size_t>(i) * 2, ' ') + "- x\n";
    std::string stars(20000, '*');
    stars += 'a';
    stars.append(20000, '*');
    const std::vector<std::pair<std::string, std::string>> cases = {{quotes, "deep"}, {lists, "x"}, {stars, "a"}};
    // A std::function because a lambda can't call itself by name. An empty list has depth 0 and a
    // single leaf depth 1.
    std::function<int(const std::vector<MdNode>&)> depth = [&](const std::vector<MdNode>& ns) {
        int d = 0;
        for (const MdNode& n : ns) d = std::max(d, 1 + depth(n.children));
        return d;
    };
    for (const auto& [text, needle] : cases) {
        const std::vector<MdNode> tree = parseMarkdown(text);
        // The cut may leave a few levels beyond the limit, so four are allowed on top.
        EXPECT_LE(depth(tree), kMdMaxDepth + 4);
        EXPECT_NE(mdTextContent(tree).find(needle), std::string::npos);
    }
}

// Markers repeated on one line open a new block each. One past the limit is too deep, exactly at
// the limit is not.
TEST(MarkdownTree, TextsNestedPastTheBlockLimitStayPlain) {
    const auto repeat = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const int over = kMdMaxBlockNesting + 1;
    // The flag says whether the text counts as too deep. The false rows are look-alikes, such as
    // long rules or a date whose numbers read as just three list markers.
    const std::vector<std::pair<std::string, bool>> cases = {
        {repeat("- ", over) + "a", true},
        {repeat("> ", over) + "a", true},
        {repeat(">", over) + " a", true},
        {"text\n" + repeat("1. ", over) + "a\nmore", true},
        {repeat("* ", kMdMaxBlockNesting) + "a", false},
        {repeat("-", 40) + "\n" + repeat("*", 40), false},  // rules and emphasis, not lists
        {"- a\n" + repeat("  ", 40) + "- b", false},        // nesting by indentation: the tree decides
        {"2024. 12. 31. " + repeat("x ", 30), false},
    };
    for (const auto& [text, deep] : cases) {
        EXPECT_EQ(markdownNestsTooDeep(text), deep) << text.substr(0, 60);
        // Too deep a text comes back as a single paragraph that holds the whole input, markers
        // included, so nothing the user wrote is lost.
        if (!deep) continue;
        const std::vector<MdNode> tree = parseMarkdown(text);
        ASSERT_EQ(tree.size(), 1u);
        EXPECT_EQ(tree[0].tag, "p");
        EXPECT_EQ(mdTextContent(tree), text);
    }
    // Counts the outer list, the inner list and the quote. Items and paragraphs add nothing, which
    // is why a heading with a paragraph gives 0.
    EXPECT_EQ(mdBlockNesting(parseMarkdown("- a\n  - b\n    > c\n\npara")), 3);
    EXPECT_EQ(mdBlockNesting(parseMarkdown("# Title\n\ntext")), 0);
}
