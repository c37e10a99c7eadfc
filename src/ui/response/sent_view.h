#pragma once
// The Sent page: the request exactly as it went out (method and URL, headers, body), with
// secret values masked until the eye button reveals them, and "Copy cURL", which always copies
// the real values. The revealed flag lives only as long as the page.
#include <QWidget>

#include <optional>

#include "services/http/prepared_request.h"
#include "ui/response/panel_widgets.h"

class QPlainTextEdit;

namespace tolvex {

class Observable;
class DsIconButton;

class SentView : public QWidget {
    Q_OBJECT
public:
    SentView(std::optional<PreparedRequest> prepared, Masker mask, Observable* secrets, QWidget* parent = nullptr);

    bool revealed() const { return revealed_; }
    void toggleReveal();
    void copyCurl();

    // What the page shows now, as plain text.
    QString requestLine() const { return requestLine_; }
    const QStringList& headerLines() const { return headerLines_; }
    QString bodyText() const { return bodyText_; }
    QString bodySizeText() const { return bodySize_; }
    DsIconButton* eyeButton() const { return eye_; }

private:
    void rebuild();
    QString masked(const std::string& text) const;

    std::optional<PreparedRequest> prepared_;
    Masker mask_;
    bool revealed_ = false;
    QWidget* content_ = nullptr;
    DsIconButton* eye_ = nullptr;
    QString requestLine_;
    QStringList headerLines_;
    QString bodyText_;
    QString bodySize_;
};

}  // namespace tolvex
