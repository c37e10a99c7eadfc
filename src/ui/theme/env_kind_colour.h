#pragma once
// The colour of an environment's kind, wherever an environment is marked: red for production,
// amber for QA, green for development, the accent colour for an environment without kind.
#include <QColor>

#include <optional>
#include <string>

class QWidget;

namespace tolvex {

struct Environment;

inline constexpr QRgb kEnvProdColour = 0xFFF93E3E;
inline constexpr QRgb kEnvQaColour = 0xFFE8A33D;
inline constexpr QRgb kEnvDevColour = 0xFF4CAF7D;

// The colour of a kind ("prod", "qa", "dev" or none); none takes the accent of the view.
QColor envKindColour(const std::optional<std::string>& kind, const QWidget* view);
// The colour of an environment: its own tag ("none" meaning no kind), else the kind its name says.
QColor envColour(const Environment& environment, const QWidget* view);

}  // namespace tolvex
