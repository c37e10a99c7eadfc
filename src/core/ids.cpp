/*
 * Makes random identifiers and turns display names and ids into short pieces of file names. The
 * functions are independent of each other and keep no state; the text ones work on QString, so
 * they count UTF-16 units rather than bytes.
 */
#include "core/ids.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <array>

namespace tolvex {

std::string uuidV4() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> bytes{};
    // Spreads each 32-bit word over four bytes, lowest byte first.
    for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(words[i / 4] >> ((i % 4) * 8));
    // The high half of byte 6 becomes the version digit 4, and the top two bits of byte 8 become
    // 10, so that digit reads 8, 9, a or b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

std::string slug(const std::string& text) {
    const QString in = QString::fromStdString(text);
    QString s;
    s.reserve(in.size());
    for (const QChar c : in) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '_' || u == '-' || u == '.' || u == ' ';
        // An "é" becomes one "_", a character outside the basic plane two, one for each surrogate.
        s += keep ? c : QChar(u'_');
    }
    // Trimming comes before folding, otherwise outer spaces would turn into underscores.
    s = s.trimmed();
    QString folded;
    folded.reserve(s.size());
    bool inSpace = false;
    for (const QChar c : s) {
        if (c == u' ') {
            if (!inSpace) folded += u'_';
            inSpace = true;
        } else {
            folded += c;
            inSpace = false;
        }
    }
    if (folded.isEmpty()) return "sin-nombre";
    // Everything left is ASCII, so the cut cannot split a character.
    if (folded.size() > 60) folded.truncate(60);
    return folded.toStdString();
}

std::string shortId(const std::string& id) {
    const QString q = QString::fromStdString(id);
    const QStringList parts = q.split(u'-');
    if (parts.size() >= 2) return parts.last().toStdString();
    return q.left(8).toStdString();
}

}  // namespace tolvex
