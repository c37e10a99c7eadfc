/*
 * Turns Markdown text into a tree of MdNode values with HTML-like tags, using cmark-gfm loaded at
 * run time. A cheap scan of the raw text comes first and sends input with too many nested
 * containers back as one plain paragraph. Otherwise the parser builds its own tree, which two
 * mutually recursive functions copy into MdNode form, with a depth count that switches to plain
 * text past the limit. The cmark tree and parser are released before the result is returned, so
 * the result holds nothing of theirs. The remaining functions query such a tree for attributes,
 * text and block nesting.
 */
#include "core/markdown_tree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/late_library.h"

namespace tolvex {

namespace {

// Lets the cmark getters that give a null pointer for an absent value be used like those that give
// an empty string.
std::string str(const char* s) { return s ? std::string(s) : std::string(); }

// Adds text at the end of a sibling list. Empty text adds no node, so callers may pass whatever
// the parser gave them.
void appendText(std::vector<MdNode>& out, std::string text) {
    if (text.empty()) return;
    // Neighbouring text (split by the parser around brackets, entities or soft breaks) is one node.
    if (!out.empty() && out.back().isText()) {
        out.back().text += text;
        return;
    }
    MdNode n;
    n.text = std::move(text);
    out.push_back(std::move(n));
}

// cmark-gfm's functions, found when the first document is rendered instead of at every start.
// The extensions (tables, task lists...) live in a library of their own, which needs the core
// one. Throws LateLibraryError with the loader's words when either is missing.
struct CmarkApi {
    // decltype only reads the declared type and never uses the function, so these members create
    // no link-time need for the library. Each member is the C name without its "cmark_" prefix,
    // which the lookup macro relies on.
    decltype(&::cmark_iter_new) iter_new;
    decltype(&::cmark_iter_next) iter_next;
    decltype(&::cmark_iter_get_node) iter_get_node;
    decltype(&::cmark_iter_free) iter_free;
    decltype(&::cmark_node_get_type) node_get_type;
    decltype(&::cmark_node_get_type_string) node_get_type_string;
    decltype(&::cmark_node_get_literal) node_get_literal;
    decltype(&::cmark_node_parent) node_parent;
    decltype(&::cmark_node_first_child) node_first_child;
    decltype(&::cmark_node_next) node_next;
    decltype(&::cmark_node_get_list_tight) node_get_list_tight;
    decltype(&::cmark_node_get_list_type) node_get_list_type;
    decltype(&::cmark_node_get_list_start) node_get_list_start;
    decltype(&::cmark_node_get_url) node_get_url;
    decltype(&::cmark_node_get_title) node_get_title;
    decltype(&::cmark_node_get_heading_level) node_get_heading_level;
    decltype(&::cmark_node_get_fence_info) node_get_fence_info;
    decltype(&::cmark_node_free) node_free;
    decltype(&::cmark_parser_new) parser_new;
    decltype(&::cmark_parser_feed) parser_feed;
    decltype(&::cmark_parser_finish) parser_finish;
    decltype(&::cmark_parser_free) parser_free;
    decltype(&::cmark_parser_attach_syntax_extension) parser_attach_syntax_extension;
    decltype(&::cmark_find_syntax_extension) find_syntax_extension;
    decltype(&::cmark_gfm_core_extensions_ensure_registered) gfm_core_extensions_ensure_registered;
    decltype(&::cmark_gfm_extensions_get_tasklist_item_checked) gfm_extensions_get_tasklist_item_checked;
};

const CmarkApi& cmarkApi() {
    static LateLibrary core({"libcmark-gfm.so.0.29.0.gfm.6"}, "the Markdown library (libcmark-gfm)");
    static LateLibrary extensions({"libcmark-gfm-extensions.so.0.29.0.gfm.6"},
                                  "the Markdown extensions library (libcmark-gfm-extensions)");
    // The table is filled once, even when several threads arrive together. If a lookup throws, the
    // static stays uninitialised and the next call runs the lambda again; a library that failed to
    // open then throws its stored error.
    static const CmarkApi api = [] {
        CmarkApi a{};
// The member name serves both as the target and, after "cmark_", as the symbol: `iter_new` is
// looked up as "cmark_iter_new". The cast takes its type from the member, so a new function needs
// a member above and a line here.
#define TOLVEX_CMARK_FUNCTION(lib, field) a.field = reinterpret_cast<decltype(a.field)>(lib.symbol("cmark_" #field))
        TOLVEX_CMARK_FUNCTION(core, iter_new);
        TOLVEX_CMARK_FUNCTION(core, iter_next);
        TOLVEX_CMARK_FUNCTION(core, iter_get_node);
        TOLVEX_CMARK_FUNCTION(core, iter_free);
        TOLVEX_CMARK_FUNCTION(core, node_get_type);
        TOLVEX_CMARK_FUNCTION(core, node_get_type_string);
        TOLVEX_CMARK_FUNCTION(core, node_get_literal);
        TOLVEX_CMARK_FUNCTION(core, node_parent);
        TOLVEX_CMARK_FUNCTION(core, node_first_child);
        TOLVEX_CMARK_FUNCTION(core, node_next);
        TOLVEX_CMARK_FUNCTION(core, node_get_list_tight);
        TOLVEX_CMARK_FUNCTION(core, node_get_list_type);
        TOLVEX_CMARK_FUNCTION(core, node_get_list_start);
        TOLVEX_CMARK_FUNCTION(core, node_get_url);
        TOLVEX_CMARK_FUNCTION(core, node_get_title);
        TOLVEX_CMARK_FUNCTION(core, node_get_heading_level);
        TOLVEX_CMARK_FUNCTION(core, node_get_fence_info);
        TOLVEX_CMARK_FUNCTION(core, node_free);
        TOLVEX_CMARK_FUNCTION(core, parser_new);
        TOLVEX_CMARK_FUNCTION(core, parser_feed);
        TOLVEX_CMARK_FUNCTION(core, parser_finish);
        TOLVEX_CMARK_FUNCTION(core, parser_free);
        TOLVEX_CMARK_FUNCTION(core, parser_attach_syntax_extension);
        TOLVEX_CMARK_FUNCTION(core, find_syntax_extension);
        TOLVEX_CMARK_FUNCTION(extensions, gfm_core_extensions_ensure_registered);
        TOLVEX_CMARK_FUNCTION(extensions, gfm_extensions_get_tasklist_item_checked);
#undef TOLVEX_CMARK_FUNCTION
        return a;
    }();
    return api;
}

// The plain text of a cmark subtree, as the fallback below the depth limit and for image alts.
std::string plainText(cmark_node* node) {
    std::string out;
    cmark_iter* it = cmarkApi().iter_new(node);
    for (cmark_event_type ev; (ev = cmarkApi().iter_next(it)) != CMARK_EVENT_DONE;) {
        // Containers are reported on entry and again on exit; counting entries alone visits each
        // node once. The walk is a loop rather than recursion, which suits it to subtrees below
        // the depth limit.
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* cur = cmarkApi().iter_get_node(it);
        switch (cmarkApi().node_get_type(cur)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE: out += str(cmarkApi().node_get_literal(cur)); break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK: out += "\n"; break;
        default: break;
        }
    }
    cmarkApi().iter_free(it);
    return out;
}

// True only for a paragraph directly inside an item of a tight list. One inside a block quote in
// that item has the quote as its parent and keeps its own element.
bool inTightList(cmark_node* paragraph) {
    cmark_node* item = cmarkApi().node_parent(paragraph);
    if (!item || cmarkApi().node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmarkApi().node_parent(item);
    return list && cmarkApi().node_get_type(list) == CMARK_NODE_LIST && cmarkApi().node_get_list_tight(list);
}

void convertChildren(cmark_node* parent, std::vector<MdNode>& out, int depth);

MdNode element(std::string tag) {
    MdNode n;
    n.tag = std::move(tag);
    return n;
}

// Appends what one cmark node becomes to `out`, which may be no node, one or several. `depth` is
// the level of this node, 1 for the children of the document; past the limit the whole subtree is
// flattened to text, which bounds the recursion.
void convert(cmark_node* node, std::vector<MdNode>& out, int depth) {
    if (depth > kMdMaxDepth) {
        appendText(out, plainText(node));
        return;
    }
    const std::string type = str(cmarkApi().node_get_type_string(node));
    // Builds the element and converts the node's children one level deeper; the caller adds
    // attributes and places it in `out`.
    auto withChildren = [&](std::string tag) {
        MdNode n = element(std::move(tag));
        convertChildren(node, n.children, depth + 1);
        return n;
    };
    switch (cmarkApi().node_get_type(node)) {
    case CMARK_NODE_TEXT: appendText(out, str(cmarkApi().node_get_literal(node))); return;
    case CMARK_NODE_SOFTBREAK: appendText(out, "\n"); return;
    case CMARK_NODE_LINEBREAK: out.push_back(element("br")); return;
    case CMARK_NODE_HTML_INLINE:
    // Raw HTML is kept as literal text and never becomes an element: "<b>" shows as those three
    // characters.
    case CMARK_NODE_HTML_BLOCK: appendText(out, str(cmarkApi().node_get_literal(node))); return;
    case CMARK_NODE_CODE: {
        MdNode n = element("code");
        appendText(n.children, str(cmarkApi().node_get_literal(node)));
        out.push_back(std::move(n));
        return;
    }
    case CMARK_NODE_EMPH: out.push_back(withChildren("em")); return;
    case CMARK_NODE_STRONG: out.push_back(withChildren("strong")); return;
    case CMARK_NODE_LINK: {
        MdNode n = withChildren("a");
        n.attrs.emplace_back("href", str(cmarkApi().node_get_url(node)));
        if (const std::string t = str(cmarkApi().node_get_title(node)); !t.empty()) n.attrs.emplace_back("title", t);
        out.push_back(std::move(n));
        return;
    }
    case CMARK_NODE_IMAGE: {
        MdNode n = element("img");
        n.attrs.emplace_back("src", str(cmarkApi().node_get_url(node)));
        // The description of an image is a subtree in cmark but a plain string here, so its markup
        // is dropped: "![a *b*](u)" gets the alt text "a b".
        n.attrs.emplace_back("alt", plainText(node));
        if (const std::string t = str(cmarkApi().node_get_title(node)); !t.empty()) n.attrs.emplace_back("title", t);
        out.push_back(std::move(n));
        return;
    }
    case CMARK_NODE_PARAGRAPH:
        if (inTightList(node)) {
            // The content goes straight into the list of the enclosing item, with no "p" between.
            // "- a" followed by "- b" gives items holding bare text, while a blank line between
            // them makes the list loose and wraps each in a "p".
            convertChildren(node, out, depth + 1);
            return;
        }
        out.push_back(withChildren("p"));
        return;
    case CMARK_NODE_HEADING:
        out.push_back(withChildren("h" + std::to_string(cmarkApi().node_get_heading_level(node))));
        return;
    case CMARK_NODE_THEMATIC_BREAK: out.push_back(element("hr")); return;
    case CMARK_NODE_BLOCK_QUOTE: out.push_back(withChildren("blockquote")); return;
    case CMARK_NODE_LIST: {
        const bool ordered = cmarkApi().node_get_list_type(node) == CMARK_ORDERED_LIST;
        MdNode n = withChildren(ordered ? "ol" : "ul");
        // The attribute is written only where it differs from the default of 1: a list that opens
        // with "3." gets start="3".
        if (ordered && cmarkApi().node_get_list_start(node) != 1)
            n.attrs.emplace_back("start", std::to_string(cmarkApi().node_get_list_start(node)));
        out.push_back(std::move(n));
        return;
    }
    case CMARK_NODE_ITEM: {
        MdNode n = element("li");
        // A task item has the same node type as an ordinary one and differs only in its type
        // string.
        if (type == "tasklist") {
            MdNode box = element("input");
            box.attrs.emplace_back("type", "checkbox");
            if (cmarkApi().gfm_extensions_get_tasklist_item_checked(node)) box.attrs.emplace_back("checked", "");
            // The box goes in before the content is converted, so it is the first child of the
            // item. "- [x] done" gives an "input" with an empty "checked" attribute, then the text
            // "done".
            n.children.push_back(std::move(box));
        }
        convertChildren(node, n.children, depth + 1);
        out.push_back(std::move(n));
        return;
    }
    case CMARK_NODE_CODE_BLOCK: {
        MdNode code = element("code");
        std::string info = str(cmarkApi().node_get_fence_info(node));
        // Only the first word of the info string names the language: "cpp title" gives the class
        // "language-cpp". An indented block or a bare fence has no info and gets no class.
        if (const auto sp = info.find_first_of(" \t"); sp != std::string::npos) info.resize(sp);
        if (!info.empty()) code.attrs.emplace_back("class", "language-" + info);
        appendText(code.children, str(cmarkApi().node_get_literal(node)));
        MdNode pre = element("pre");
        pre.children.push_back(std::move(code));
        out.push_back(std::move(pre));
        return;
    }
    default: break;
    }
    // The extension nodes carry no node type constant of their own in the public headers.
    if (type == "table") {
        MdNode table = element("table");
        MdNode head = element("thead");
        MdNode body = element("tbody");
        // Rows and cells are walked here instead of through convert, because the tag of a cell
        // depends on whether its row is the header.
        for (cmark_node* row = cmarkApi().node_first_child(node); row; row = cmarkApi().node_next(row)) {
            const bool header = str(cmarkApi().node_get_type_string(row)) == "table_header";
            MdNode tr = element("tr");
            for (cmark_node* cell = cmarkApi().node_first_child(row); cell; cell = cmarkApi().node_next(cell)) {
                MdNode c = element(header ? "th" : "td");
                // Cell content counts as two levels below the table, as rows and cells do not add
                // to the depth themselves.
                convertChildren(cell, c.children, depth + 2);
                tr.children.push_back(std::move(c));
            }
            (header ? head : body).children.push_back(std::move(tr));
        }
        // Empty sections are left out, so a table with a header row alone has no "tbody".
        if (!head.children.empty()) table.children.push_back(std::move(head));
        if (!body.children.empty()) table.children.push_back(std::move(body));
        out.push_back(std::move(table));
        return;
    }
    if (type == "strikethrough") {
        out.push_back(withChildren("del"));
        return;
    }
    // Anything else (custom blocks and inlines): its content without an element of its own.
    convertChildren(node, out, depth + 1);
}

// `depth` is the level of the children, not of the parent. They are appended in document order,
// which lets neighbouring text runs merge.
void convertChildren(cmark_node* parent, std::vector<MdNode>& out, int depth) {
    for (cmark_node* c = cmarkApi().node_first_child(parent); c; c = cmarkApi().node_next(c)) convert(c, out, depth);
}

struct ParserFree {
    // The parser itself came from the function table, so the table is already filled here and this
    // call cannot fail to load it.
    void operator()(cmark_parser* p) const { cmarkApi().parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node* n) const { cmarkApi().node_free(n); }
};

}  // namespace

// Tells an attribute with an empty value, such as "checked", from one that is absent; attr()
// returns an empty string for both.
bool MdNode::hasAttr(std::string_view name) const {
    for (const auto& [k, v] : attrs)
        if (k == name) return true;
    return false;
}

std::string MdNode::attr(std::string_view name) const {
    for (const auto& [k, v] : attrs)
        if (k == name) return v;
    return {};
}

// Judges the raw text line by line, before any parsing, by the container markers at the start of
// each line. "> 1. - x" counts three. It looks at markers alone, so a line inside a code block
// counts like any other.
bool markdownNestsTooDeep(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    // The end of the text counts as blank, since a marker with nothing after it still opens an
    // item.
    auto blank = [&](size_t at) { return at >= n || text[at] == ' ' || text[at] == '\t' || text[at] == '\n'; };
    while (i < n) {
        int opened = 0;
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        // Container markers one after the other: ">", "-", "*", "+" or up to nine digits and "." or ")".
        while (i < n) {
            size_t next = i;
            if (text[i] == '>') {
                // A quote marker needs no space after it, so ">>>" counts three. A bullet does
                // need one, which keeps "-5" and "**bold**" from counting.
                next = i + 1;
            } else if ((text[i] == '-' || text[i] == '*' || text[i] == '+') && blank(i + 1)) {
                next = i + 1;
            } else if (text[i] >= '0' && text[i] <= '9') {
                size_t j = i;
                while (j < n && j - i < 9 && text[j] >= '0' && text[j] <= '9') ++j;
                // After nine digits the next character must be the delimiter, so a run of ten
                // digits is no marker. For "12. x" `j` stops at the dot and `next` lands just
                // after it.
                if (j < n && (text[j] == '.' || text[j] == ')') && blank(j + 1)) next = j + 1;
            }
            if (next == i) break;
            // Exactly kMdMaxBlockNesting markers still pass; one more ends the scan.
            if (++opened > kMdMaxBlockNesting) return true;
            i = next;
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        }
        const size_t eol = text.find('\n', i);
        i = eol == std::string_view::npos ? n : eol + 1;
    }
    return false;
}

// Deepest nesting of lists and block quotes in a finished tree; other elements, list items
// included, add no level. A quote holding a list whose item holds another list gives 3, and a tree
// without any gives 0.
int mdBlockNesting(const std::vector<MdNode>& nodes) {
    int deepest = 0;
    // An explicit stack of sibling lists, each with the nesting around it, takes the place of
    // recursion. It points into `nodes`, which must not change during the walk.
    std::vector<std::pair<const std::vector<MdNode>*, int>> pending{{&nodes, 0}};
    while (!pending.empty()) {
        // Copied out of the vector, because the pop that follows ends the life of the entry.
        const auto [list, depth] = pending.back();
        pending.pop_back();
        for (const MdNode& node : *list) {
            const bool block = node.tag == "ul" || node.tag == "ol" || node.tag == "blockquote";
            const int here = depth + (block ? 1 : 0);
            deepest = std::max(deepest, here);
            if (!node.children.empty()) pending.emplace_back(&node.children, here);
        }
    }
    return deepest;
}

std::vector<MdNode> parseMarkdown(std::string_view text) {
    if (text.empty()) return {};  // nothing to parse: the library is not opened for it
    // Such text is returned word for word in a single "p", without opening the library or running
    // the parser.
    if (markdownNestsTooDeep(text)) {
        MdNode paragraph;
        paragraph.tag = "p";
        MdNode plain;
        plain.text = std::string(text);
        paragraph.children.push_back(std::move(plain));
        return {std::move(paragraph)};
    }
    const CmarkApi& cmark = cmarkApi();
    static std::once_flag registered;
    // Must come before the lookups below, which find only extensions that are registered;
    // registration is needed once per process.
    std::call_once(registered, [&cmark] { cmark.gfm_core_extensions_ensure_registered(); });

    std::unique_ptr<cmark_parser, ParserFree> parser(cmark.parser_new(CMARK_OPT_DEFAULT));
    for (const char* name : {"table", "tasklist", "strikethrough", "autolink"}) {
        // An extension that is not found is passed over, and its syntax then stays ordinary text.
        if (cmark_syntax_extension* ext = cmark.find_syntax_extension(name))
            cmark.parser_attach_syntax_extension(parser.get(), ext);
    }
    cmark.parser_feed(parser.get(), text.data(), text.size());
    // The finished tree belongs to the caller and is freed apart from the parser. Being declared
    // later, it is released first.
    std::unique_ptr<cmark_node, NodeFree> doc(cmark.parser_finish(parser.get()));
    std::vector<MdNode> out;
    // The document node gets no element of its own: its children become the top level of the
    // result.
    if (doc) convertChildren(doc.get(), out, 1);
    return out;
}

// Joins the text nodes in document order with nothing between them. Attributes are not read, so an
// image adds nothing, not even its alt text, and neither does a "br".
std::string mdTextContent(const MdNode& node) {
    if (node.isText()) return node.text;
    return mdTextContent(node.children);
}

std::string mdTextContent(const std::vector<MdNode>& nodes) {
    std::string out;
    for (const MdNode& n : nodes) out += mdTextContent(n);
    return out;
}

}  // namespace tolvex
