#pragma once
// Every icon a view draws is named by a slot of `VxIcons`, never by a glyph: the active icon
// template maps slot names to glyphs, so swapping the template re-skins the whole application.
// A slot the template does not cover falls back (through its alternative slot, if any) to the
// built-in glyph of the "VxIconsBase" font.
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "ui/icons/vx_icon_slots.h"

class QPainter;
class QRectF;

namespace tolvex {

inline constexpr const char* kIconFontBase = "VxIconsBase";
inline constexpr const char* kIconFontSf = "VxIconsSF";
inline constexpr const char* kIconFontMaterial = "VxIconsMaterial";
inline constexpr const char* kIconFontUser = "VxUser";
inline constexpr char32_t kFirstIconCodePoint = 0xE000;
inline constexpr char32_t kLastIconCodePoint = 0xE08B;

// A glyph: a code point of an icon font. Never mirrored in right-to-left layouts.
struct Glyph {
    QString family;
    char32_t codePoint = 0;
    bool operator==(const Glyph& o) const { return codePoint == o.codePoint && family == o.family; }
    bool operator!=(const Glyph& o) const { return !(*this == o); }
    QString text() const { return QString::fromUcs4(&codePoint, 1); }
};

// An icon template. Compared by identity: two loads of the same folder are two templates.
class IconTemplate {
public:
    IconTemplate(QString id, QHash<QString, Glyph> glyphs) : id_(std::move(id)), glyphs_(std::move(glyphs)) {}
    const QString& id() const { return id_; }
    const QHash<QString, Glyph>& glyphs() const { return glyphs_; }
    const Glyph* find(const QString& slot) const {
        auto it = glyphs_.constFind(slot);
        return it == glyphs_.constEnd() ? nullptr : &*it;
    }

private:
    QString id_;
    QHash<QString, Glyph> glyphs_;
};
using IconTemplatePtr = std::shared_ptr<const IconTemplate>;

struct IconSlot {
    const char* name;
    char32_t codePoint;
    const char* alternative;  // nullptr when the slot has none
};

class VxIcons : public QObject {
    Q_OBJECT
public:
    // One getter per slot, e.g. VxIcons::trash(); resolved on every call.
#define TOLVEX_ICON_GETTER(name, alt) static Glyph name();
    TOLVEX_ICON_SLOTS(TOLVEX_ICON_GETTER)
#undef TOLVEX_ICON_GETTER

    // The slot table in code-point order.
    static const std::vector<IconSlot>& slots();
    static const IconSlot* slot(const QString& name);
    // Any slot by name (nullopt for an unknown name).
    static std::optional<Glyph> byName(const QString& name);

    // The slot's glyph in the active template, else the fallback.
    static Glyph resolve(const QString& slot, const Glyph& fallback);
    // The slot's glyph, else the alternative's, else the fallback.
    static Glyph resolve2(const QString& slot, const QString& alternative, const Glyph& fallback);
    // The built-in glyph a slot shows when no template covers it.
    static Glyph builtinFallback(const QString& slot);

    // Makes a template active; nothing when it already is (same object), else bumps `tick`.
    static void usar(IconTemplatePtr tpl);
    static IconTemplatePtr activa();
    // The built-in template of an id: "material" gives the material one, anything else "sf".
    static IconTemplatePtr porId(const QString& id);
    static IconTemplatePtr sfTemplate();
    static IconTemplatePtr materialTemplate();
    static IconTemplatePtr emptyTemplate();
    // A user template: the listed slots at their code points in `family` (the family the user
    // font registered under). Unknown names are dropped.
    static IconTemplatePtr userTemplate(const QStringList& slots,
                                        const QString& family = QString::fromLatin1(kIconFontUser));

    // Counts template changes; views that must redraw listen to `tickChanged`.
    static int tick();
    static VxIcons& notifier();

Q_SIGNALS:
    void tickChanged(int tick);

private:
    VxIcons() = default;
};

// Draws a glyph centred in `rect`, sized to the rect's height, without font substitution.
void paintGlyph(QPainter& painter, const QRectF& rect, const Glyph& glyph, const QColor& color);
QPixmap glyphPixmap(const Glyph& glyph, int logicalSize, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon glyphIcon(const Glyph& glyph, int logicalSize, const QColor& color);
// Whether the glyph's font is loaded and holds the code point.
bool glyphAvailable(const Glyph& glyph);

}  // namespace tolvex
