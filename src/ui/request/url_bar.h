#pragma once
// The URL bar of a request tab: the method menu, the URL (a display with reference chips, a
// variable-aware field while editing), the live progress of a running send and Send / Stop.
// A curl command pasted into the URL, or confirmed with Enter or by leaving the field, replaces
// the request; the toast that says so offers to undo it.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/request.h"
#include "ui/widgets/ds_button.h"

class QLabel;
class QStackedWidget;

namespace tolvex {

class AppState;
class RequestTab;
class VarLineEdit;
class VarCompletionList;
class VarRefText;

// The seven methods of the menu, in order.
const std::vector<std::string>& urlBarMethods();
// The method the button shows: the stored one when it is one of the seven, else "GET".
QString shownMethod(const std::string& stored);

// What Send does: sends the tab through the state (with its progress on the tab), or stops the
// running send. The send guard of production environments may replace `sendHook`.
void sendRequestTab(QWidget* context, AppState& state, const std::shared_ptr<RequestTab>& tab);
extern std::function<void(QWidget* context, AppState& state, std::shared_ptr<RequestTab> tab)> sendHook;

class SendButton : public DsPressable {
    Q_OBJECT
public:
    explicit SendButton(QWidget* parent = nullptr);
    void setSending(bool sending);
    void setCompact(bool compact);
    bool sending() const { return sending_; }
    bool compact() const { return compact_; }
    QString label() const;
    QColor fillColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool sending_ = false;
    bool compact_ = false;
    QVariantAnimation fade_;  // 0 = send colours, 1 = stop colours
};

class UrlBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    UrlBar(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    ~UrlBar() override;

    // Follows the tab after it notified: method, URL display, button, live line.
    void sync();
    void startEditing(bool selectAll = false);
    bool editing() const { return editing_; }
    // Sets the method as the menu does.
    void pickMethod(const std::string& method);
    // Whether the text was taken as a curl command (then the request was replaced).
    bool maybeCurl(const QString& text);

    VarLineEdit* field() const { return field_; }
    VarCompletionList* completion() const { return completion_; }
    QWidget* methodButton() const { return methodButton_; }
    SendButton* sendButton() const { return send_; }
    QLabel* liveInfo() const { return live_; }
    QString shownMethodText() const;
    // The display's text (the URL, or the placeholder when it is empty).
    QString displayText() const;
    // The example shown while the URL is empty: an HTTP address, a gRPC server's host and port,
    // or an MCP server's command or endpoint; while editing, an HTTP one adds the cURL hint.
    QString placeholderText(bool editing) const;
    // Whether the method button opens the method menu (an HTTP request) or only names the kind.
    bool methodPickable() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Replaced {
        std::string method;
        std::string url;
        std::vector<KeyValue> headers;
        Body body;
        Auth auth;
    };
    void storeUrl(const QString& text);
    // The method button and the examples, which follow the kind of request.
    void syncKind();
    void onEdited(const QString& text, bool pasted);
    void onFocus(bool in);
    void finishEditing();
    void showDisplay();
    void updateLive();
    void openMethodMenu();
    Replaced snapshot() const;

    AppState& state_;
    std::shared_ptr<RequestTab> tab_;
    bool editing_ = false;
    std::optional<Replaced> beforeCurl_;
    QWidget* methodButton_;
    QStackedWidget* urlArea_;
    QWidget* displayHost_;
    VarRefText* display_ = nullptr;
    QLabel* placeholder_ = nullptr;
    VarLineEdit* field_;
    VarCompletionList* completion_;
    QLabel* live_;
    SendButton* send_;
};

}  // namespace tolvex
