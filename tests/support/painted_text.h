#pragma once
// The texts a window shows, whatever draws them: every visible widget is painted into a recorder
// that keeps the text of each text item it draws (labels, buttons, custom-painted controls, item
// views and headers alike), plus the tooltips and placeholders of the visible widgets.
#include <QSet>
#include <QString>

class QWidget;

namespace tolvex::test {

QSet<QString> paintedTexts(QWidget* root);

}  // namespace tolvex::test
