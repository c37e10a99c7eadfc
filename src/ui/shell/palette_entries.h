#pragma once
// What the command palette lists: its sections (open tabs, actions, tools, navigation) built
// from the state as it is now, and the word filter over them. The entries run their action with
// the caller's view (the shell) as context, after the palette has closed.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/icons/vx_icons.h"

namespace tolvex {

class AppState;
struct ShellServices;

struct PaletteCmd {
    Glyph icon;
    QString label;
    QString hint;  // may be empty; shown at the row's right end
    std::function<void()> run;
    std::optional<QString> method;  // entries that stand for a request show its method badge

    // What the filter searches: label, hint and method in lower case, a space apart.
    QString haystack() const;
};

struct PaletteSection {
    QString title;
    std::vector<PaletteCmd> entries;
};

// Every section that has entries, in order: open tabs (only with two tabs or more), actions,
// tools, navigation.
std::vector<PaletteSection> paletteSections(AppState& state, const ShellServices& services, QWidget* caller);

// The sections narrowed to the entries whose haystack holds every word of the query (split at
// white space, lower-cased); sections left empty are dropped. An empty query keeps everything.
// No ranking and no folding of accents: entries keep their order.
std::vector<PaletteSection> filterPalette(std::vector<PaletteSection> sections, const QString& query);

}  // namespace tolvex
