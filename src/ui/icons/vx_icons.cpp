#include "ui/icons/vx_icons.h"

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QThread>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <map>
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

namespace {

// Icon faces by family and pixel size, for the GUI thread. The first size of a family is opened
// through the font database; every other size is a copy of it at that size, sharing its face and
// its rendering settings. That spares a font-configuration match and a shaping plan per size,
// which at start is most of what an icon's first drawing costs. The glyph is looked up in the
// character map directly: an icon is one code point, there is nothing to shape.
class GlyphFaces {
public:
    static GlyphFaces& instance() {
        static GlyphFaces* faces = [] {
            auto* f = new GlyphFaces();  // process lifetime
            // A replaced user font keeps its family name: forget every face of the old one.
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [f] { f->clear(); });
            return f;
        }();
        return *faces;
    }

    // The face of `glyph` at `pixelSize`; invalid when the family is missing or lacks the glyph.
    const QRawFont& face(const Glyph& glyph, int pixelSize) {
        const auto key = std::make_pair(glyph.family, pixelSize);
        if (auto it = faces_.find(key); it != faces_.end()) return it->second;
        QRawFont raw;
        if (auto base = firstOf_.find(glyph.family); base != firstOf_.end()) {
            raw = base->second;
            raw.setPixelSize(pixelSize);
        } else {
            const QFont font = glyphFont(glyph, pixelSize);
            if (QFontInfo(font).family().compare(glyph.family, Qt::CaseInsensitive) == 0)
                raw = QRawFont::fromFont(font);
            firstOf_.emplace(glyph.family, raw);
        }
        return faces_.emplace(key, raw).first->second;
    }

    void clear() {
        faces_.clear();
        firstOf_.clear();
    }

private:
    std::map<std::pair<QString, int>, QRawFont> faces_;
    std::map<QString, QRawFont> firstOf_;
};

// Draws the glyph centred in `rect` the way a one-line text layout centres it: the advance
// across, the ascent and descent down. False when the face lacks the glyph. The painter's state
// is the caller's to save.
bool drawFromFace(QPainter& painter, const QRectF& rect, const QRawFont& face, char32_t codePoint) {
    if (!face.isValid()) return false;
    const QList<quint32> indexes = face.glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
    if (indexes.size() != 1 || indexes.front() == 0) return false;
    const QList<QPointF> advances = face.advancesForGlyphIndexes(indexes);
    const qreal width = advances.isEmpty() ? 0 : advances.front().x();
    const qreal height = face.ascent() + face.descent();
    const QRectF line(rect.left() + (rect.width() - width) / 2, rect.top() + (rect.height() - height) / 2, width, height);
    // Like a text layout, ink past a rect too small for the line is cut at the rect.
    if (!rect.contains(line)) painter.setClipRect(rect, Qt::IntersectClip);
    QGlyphRun run;
    run.setRawFont(face);
    run.setGlyphIndexes(indexes);
    run.setPositions({QPointF(0, 0)});
    painter.drawGlyphRun(QPointF(line.left(), line.top() + face.ascent()), run);
    return true;
}

}  // namespace

void paintGlyph(QPainter& painter, const QRectF& rect, const Glyph& glyph, const QColor& color) {
    installAppFonts();
    const int pixelSize = qMax(1, qRound(rect.height()));
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(color);
    painter.setLayoutDirection(Qt::LeftToRight);
    // Faces are kept for the GUI thread only; a drawing elsewhere takes the font path.
    const bool drawn = QThread::currentThread() == qGuiApp->thread() &&
                       drawFromFace(painter, rect, GlyphFaces::instance().face(glyph, pixelSize), glyph.codePoint);
    if (!drawn) {
        painter.setFont(glyphFont(glyph, pixelSize));
        painter.drawText(rect, Qt::AlignCenter, glyph.text());
    }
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
