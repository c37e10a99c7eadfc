#include "ui/icons/vx_icons.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <unordered_map>

#include "ui/theme/fonts.h"

namespace tolvex {

namespace {

struct Registry {
    std::vector<IconSlot> slots;
    std::unordered_map<std::string, size_t> index;
    IconTemplatePtr sf, material, empty;
    IconTemplatePtr active;
    int tick = 0;
};

// Slots whose built-in fallback is the same drawing as another slot's.
const char* sameDrawingAs(const char* name) {
    const std::string n = name;
    if (n == "plus") return "add";
    if (n == "arrow_clockwise") return "refresh";
    return nullptr;
}

Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry();
        char32_t cp = kFirstIconCodePoint;
#define TOLVEX_ICON_ROW(name, alt)                                                         \
    reg->slots.push_back(IconSlot{#name, cp++, std::string(#alt) == "none" ? nullptr : #alt});
        TOLVEX_ICON_SLOTS(TOLVEX_ICON_ROW)
#undef TOLVEX_ICON_ROW
        for (size_t i = 0; i < reg->slots.size(); ++i) reg->index[reg->slots[i].name] = i;

        const char* sfSlots[] = {"coleccion",        "flujos",           "play_fill",       "rectangle_split_3x1",
                                 "rectangle_split_3x3", "square_split_1x2", "square_split_2x1", "terminal"};
        QHash<QString, Glyph> sf;
        for (const char* s : sfSlots) {
            sf.insert(QString::fromLatin1(s), Glyph{QString::fromLatin1(kIconFontSf), reg->slots[reg->index[s]].codePoint});
        }
        QHash<QString, Glyph> material;
        for (const auto& s : reg->slots) {
            if (std::string(s.name) == "arrow_uturn_right") continue;
            material.insert(QString::fromLatin1(s.name), Glyph{QString::fromLatin1(kIconFontMaterial), s.codePoint});
        }
        reg->sf = std::make_shared<IconTemplate>(QStringLiteral("sf"), std::move(sf));
        reg->material = std::make_shared<IconTemplate>(QStringLiteral("material"), std::move(material));
        reg->empty = std::make_shared<IconTemplate>(QString(), QHash<QString, Glyph>{});
        reg->active = reg->sf;
        return reg;
    }();
    return *r;
}

}  // namespace

const std::vector<IconSlot>& VxIcons::slots() { return registry().slots; }

const IconSlot* VxIcons::slot(const QString& name) {
    auto& r = registry();
    auto it = r.index.find(name.toStdString());
    return it == r.index.end() ? nullptr : &r.slots[it->second];
}

Glyph VxIcons::builtinFallback(const QString& name) {
    const IconSlot* s = slot(name);
    if (!s) return Glyph{QString::fromLatin1(kIconFontBase), 0};
    // A slot with an alternative shows the alternative's fallback (following chains).
    while (s->alternative) s = slot(QString::fromLatin1(s->alternative));
    if (const char* same = sameDrawingAs(s->name)) s = slot(QString::fromLatin1(same));
    return Glyph{QString::fromLatin1(kIconFontBase), s->codePoint};
}

Glyph VxIcons::resolve(const QString& slotName, const Glyph& fallback) {
    if (const Glyph* g = registry().active->find(slotName)) return *g;
    return fallback;
}

Glyph VxIcons::resolve2(const QString& slotName, const QString& alternative, const Glyph& fallback) {
    const auto& active = registry().active;
    if (const Glyph* g = active->find(slotName)) return *g;
    if (const Glyph* g = active->find(alternative)) return *g;
    return fallback;
}

std::optional<Glyph> VxIcons::byName(const QString& name) {
    const IconSlot* s = slot(name);
    if (!s) return std::nullopt;
    if (s->alternative) return resolve2(name, QString::fromLatin1(s->alternative), builtinFallback(name));
    return resolve(name, builtinFallback(name));
}

#define TOLVEX_ICON_GETTER_DEF(name, alt) \
    Glyph VxIcons::name() { return *byName(QStringLiteral(#name)); }
TOLVEX_ICON_SLOTS(TOLVEX_ICON_GETTER_DEF)
#undef TOLVEX_ICON_GETTER_DEF

VxIcons& VxIcons::notifier() {
    static VxIcons* n = new VxIcons();  // process lifetime
    return *n;
}

void VxIcons::usar(IconTemplatePtr tpl) {
    if (!tpl) return;
    auto& r = registry();
    if (r.active == tpl) return;
    r.active = std::move(tpl);
    ++r.tick;
    Q_EMIT notifier().tickChanged(r.tick);
}

IconTemplatePtr VxIcons::activa() { return registry().active; }
IconTemplatePtr VxIcons::porId(const QString& id) {
    return id == QLatin1String("material") ? registry().material : registry().sf;
}
IconTemplatePtr VxIcons::sfTemplate() { return registry().sf; }
IconTemplatePtr VxIcons::materialTemplate() { return registry().material; }
IconTemplatePtr VxIcons::emptyTemplate() { return registry().empty; }

IconTemplatePtr VxIcons::userTemplate(const QStringList& names, const QString& family) {
    QHash<QString, Glyph> glyphs;
    for (const auto& n : names) {
        if (const IconSlot* s = slot(n)) glyphs.insert(n, Glyph{family, s->codePoint});
    }
    return std::make_shared<IconTemplate>(QStringLiteral("user"), std::move(glyphs));
}

int VxIcons::tick() { return registry().tick; }

namespace {
QFont glyphFont(const Glyph& glyph, qreal pixelSize) {
    QFont f(glyph.family);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    // Other fonts also use the private use area; never draw one of their glyphs instead.
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}
}  // namespace

void paintGlyph(QPainter& painter, const QRectF& rect, const Glyph& glyph, const QColor& color) {
    installAppFonts();
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(glyphFont(glyph, rect.height()));
    painter.setPen(color);
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(rect, Qt::AlignCenter, glyph.text());
    painter.restore();
}

QPixmap glyphPixmap(const Glyph& glyph, int logicalSize, const QColor& color, qreal devicePixelRatio) {
    const int side = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintGlyph(p, QRectF(0, 0, logicalSize, logicalSize), glyph, color);
    return pm;
}

QIcon glyphIcon(const Glyph& glyph, int logicalSize, const QColor& color) {
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, logicalSize, color, 1.0));
    icon.addPixmap(glyphPixmap(glyph, logicalSize, color, 2.0));
    return icon;
}

bool glyphAvailable(const Glyph& glyph) {
    installAppFonts();
    const QFont f = glyphFont(glyph, 24);
    if (QFontInfo(f).family().compare(glyph.family, Qt::CaseInsensitive) != 0) return false;
    return QFontMetricsF(f).inFontUcs4(glyph.codePoint);
}

}  // namespace tolvex
