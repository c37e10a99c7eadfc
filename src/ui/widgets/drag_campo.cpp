/*
 * Derives a drag payload from a field's path and carries it through QMimeData as compact JSON
 * under its own format, with the expression as plain text besides. campoMimeData and
 * campoDeMimeData mirror each other, so their JSON keys must stay equal.
 */
#include "ui/widgets/drag_campo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tolvex {

QString segmentosARuta(const FieldPath& path) {
    QString out;
    for (const PathSegment& s : path) {
        if (const int* n = std::get_if<int>(&s)) {
            out += QStringLiteral("[%1]").arg(*n);
        } else {
            // The dot goes only between parts: data, 0, name gives data[0].name, and 0, name gives
            // [0].name.
            if (!out.isEmpty()) out += QLatin1Char('.');
            out += std::get<QString>(s);
        }
    }
    return out;
}

QString variableDeSegmentos(const FieldPath& path) {
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (const QString* k = std::get_if<QString>(&*it)) return *k;
    return QStringLiteral("valor");
}

CampoArrastrado CampoArrastrado::deRuta(const FieldPath& path) {
    QString label = QStringLiteral("documento");
    // An empty path keeps the root label, giving "json:", "documento" and "valor". The path data,
    // 0 gives the label "[0]" but the variable "data".
    if (!path.empty()) {
        const PathSegment& last = path.back();
        label = std::holds_alternative<int>(last) ? QStringLiteral("[%1]").arg(std::get<int>(last)) : std::get<QString>(last);
    }
    return {QStringLiteral("json:") + segmentosARuta(path), label, variableDeSegmentos(path)};
}

std::unique_ptr<QMimeData> campoMimeData(const CampoArrastrado& campo) {
    auto data = std::make_unique<QMimeData>();
    const QJsonObject o{{QStringLiteral("expresion"), campo.expresion},
                        {QStringLiteral("etiqueta"), campo.etiqueta},
                        {QStringLiteral("variable"), campo.variable}};
    data->setData(QString::fromLatin1(kCampoMimeType), QJsonDocument(o).toJson(QJsonDocument::Compact));
    data->setText(campo.expresion);
    return data;
}

std::optional<CampoArrastrado> campoDeMimeData(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(kCampoMimeType))) return std::nullopt;
    // Malformed JSON parses to an empty object, so the result is then a payload of empty strings,
    // not nullopt.
    const QJsonObject o = QJsonDocument::fromJson(data->data(QString::fromLatin1(kCampoMimeType))).object();
    return CampoArrastrado{o.value(QStringLiteral("expresion")).toString(), o.value(QStringLiteral("etiqueta")).toString(),
                           o.value(QStringLiteral("variable")).toString()};
}

}  // namespace tolvex
