#pragma once
// The plain pages of the response panel: the response headers, the test results with the script
// error, the error of a failed exchange, and the log lines of the last execution. Test texts and
// log lines pass through the masking seam, and those pages build again when the secrets change.
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/runtime.h"
#include "ui/response/panel_widgets.h"

class QVBoxLayout;

namespace tolvex {

class Observable;

// A page whose content is built again whenever `secrets` notifies (secret values changed).
class MaskedPage : public QWidget {
    Q_OBJECT
public:
    MaskedPage(Masker mask, Observable* secrets, QWidget* parent = nullptr);
    // Builds the content again (what a change of the secrets does).
    void rebuild();
    int buildCount() const { return builds_; }

protected:
    virtual QWidget* build() = 0;
    std::string mask(const std::string& text) const { return mask_ ? mask_(text) : text; }
    // Call at the end of the subclass constructor.
    void init();

private:
    Masker mask_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    int builds_ = 0;
};

class HeadersView : public QWidget {
    Q_OBJECT
public:
    explicit HeadersView(std::vector<std::pair<std::string, std::string>> headers, QWidget* parent = nullptr);
    int rowCount() const { return rows_; }

private:
    int rows_ = 0;
};

class TestsView : public MaskedPage {
    Q_OBJECT
public:
    TestsView(std::vector<TestResult> tests, std::optional<std::string> scriptError, int passed, int failed,
              Masker mask, Observable* secrets, QWidget* parent = nullptr);
    // Every text the page shows now, in order (summary, script error, names and details).
    QStringList shownTexts() const;

protected:
    QWidget* build() override;

private:
    std::vector<TestResult> tests_;
    std::optional<std::string> scriptError_;
    int passed_;
    int failed_;
};

class ErrorBody : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBody(std::string error, QWidget* parent = nullptr);
    // The two buttons' actions: the Console and Sent pages of the enclosing tabs.
    void showConsole();
    void showSent();
};

class ConsoleView : public MaskedPage {
    Q_OBJECT
public:
    ConsoleView(std::vector<std::string> lines, Masker mask, Observable* secrets, QWidget* parent = nullptr);
    QStringList shownLines() const;

protected:
    QWidget* build() override;

private:
    std::vector<std::string> lines_;
};

}  // namespace tolvex
