#pragma once
// Markdown (GitHub Flavored: tables, task lists, strikethrough, autolinks) parsed into a small
// element tree that uses the HTML element names of each construct, the way an HTML renderer
// would emit it: h1..h6, p, ul, ol (with "start" when not 1), li, pre > code, blockquote, hr,
// table > thead/tbody > tr > th/td, strong, em, del, code, a (href, title), img (src, alt,
// title; no children), br, and input (type "checkbox", "checked") at the head of a task item.
// Soft line breaks become "\n" in the text; raw HTML stays literal text and is never
// interpreted. Paragraphs of tight list items are unwrapped into the item, as in HTML.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

struct MdNode {
    std::string tag;   // empty for a text node
    std::string text;  // text nodes only
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<MdNode> children;

    bool isText() const { return tag.empty(); }
    bool hasAttr(std::string_view name) const;
    // The attribute's value, "" when absent.
    std::string attr(std::string_view name) const;

    bool operator==(const MdNode&) const = default;
};

// The top-level nodes of the text; an empty text gives no nodes. Throws LateLibraryError (the
// loader's words) when the Markdown library cannot be loaded, which happens at the first call. Constructs nested
// deeper than `kMdMaxDepth` are kept as their plain text, so hostile input cannot exhaust the
// stack of the code that walks the tree.
inline constexpr int kMdMaxDepth = 48;
// A text that nests lists and block quotes deeper than kMdMaxBlockNesting on one line (markdownNestsTooDeep)
// gives one paragraph of the text as it is: parsing and laying out such nesting takes seconds.
std::vector<MdNode> parseMarkdown(std::string_view text);

// How deep lists and block quotes may nest before a text is shown unformatted. Real documents
// stay within a handful of levels.
inline constexpr int kMdMaxBlockNesting = 16;
// Whether a line of the text opens more than kMdMaxBlockNesting lists and quotes ("- - - a",
// "> > > a", "1. 1. a"). One linear pass.
bool markdownNestsTooDeep(std::string_view text);
// The deepest nesting of lists (ul, ol) and quotes (blockquote) in the nodes; walks no stack.
int mdBlockNesting(const std::vector<MdNode>& nodes);

// The concatenated text of a node and everything below it.
std::string mdTextContent(const MdNode& node);
std::string mdTextContent(const std::vector<MdNode>& nodes);

}  // namespace tolvex
