#pragma once
// The appearance settings: a popover with language, theme, accent colour (nine swatches and a
// custom colour), icon template and zoom. Every control applies and stores its change at once.
#include <QColor>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;

namespace tolvex {

class AppState;
class DsIconButton;

struct AccentOption {
    const char* nameEn;  // the swatch's tooltip, in English and Spanish
    const char* nameEs;
    QRgb color;
};
// The nine swatches in the order they are shown.
const std::vector<AccentOption>& accentOptions();

// What the icon template dropdown shows for a stored id: "user", "material" or "sf".
std::string iconTemplateChoiceFor(const std::string& iconTemplate);

// Stores and applies a built-in template, or (for "user") imports a .zip the user picks, loads it
// and makes it active; a bad archive leaves everything as it was and says so in a toast.
QCoro::Task<void> chooseIconTemplate(QWidget* context, std::string choice);

// The popover's content; redraws when the appearance, the application state or the icon
// template changes.
class AppearanceControls : public QWidget {
    Q_OBJECT
public:
    AppearanceControls(AppState& state, QWidget* parent = nullptr);

private:
    void rebuild();
    void refreshZoom();
    AppState& state_;
    DsIconButton* zoomMinus_ = nullptr;
    DsIconButton* zoomPlus_ = nullptr;
    QLabel* zoomValue_ = nullptr;
    bool rebuildQueued_ = false;
};

// Opens the popover under the top bar's appearance button when it is shown, else at `context`;
// completes when it closes.
QCoro::Task<void> showAppearance(QWidget* context);

}  // namespace tolvex
