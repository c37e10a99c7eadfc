#pragma once
// The payload of a response field dragged onto a flow step, and the path texts it carries.
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>
#include <vector>

namespace tolvex {

// One step of a path from the document's root: an object key or a list index.
using PathSegment = std::variant<QString, int>;
using FieldPath = std::vector<PathSegment>;

// data[0].name style; nothing quoted or escaped.
QString segmentosARuta(const FieldPath& path);
// The last key of the path, ignoring indices; "valor" when there is none.
QString variableDeSegmentos(const FieldPath& path);

struct CampoArrastrado {
    QString expresion;  // "json:" + the path
    QString etiqueta;   // the field's own name: its key, "[n]", or "documento" for the root
    QString variable;   // the suggested variable name

    static CampoArrastrado deRuta(const FieldPath& path);
    bool operator==(const CampoArrastrado&) const = default;
};

inline constexpr const char* kCampoMimeType = "application/x-tolvex-campo";

// Drag data carrying the payload, and the payload back from drop data (none when absent).
std::unique_ptr<QMimeData> campoMimeData(const CampoArrastrado& campo);
std::optional<CampoArrastrado> campoDeMimeData(const QMimeData* data);

}  // namespace tolvex
