#pragma once
// The small drawn pieces of the MCP panel: the status light, capability badges, one-line mono
// texts, the address line that opens the port editor, and the four-way policy selector.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace tolvex {

// A round status light. A light first shown on and pulsing breathes for as long as it lives; one
// first shown off never starts to, even once it is turned on.
class McpStatusDot : public QWidget {
    Q_OBJECT
public:
    McpStatusDot(bool on, int size, bool pulse, QWidget* parent = nullptr);
    void setOn(bool on);
    bool on() const { return on_; }
    bool pulsing() const { return anim_ != nullptr; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    int size_;
    QVariantAnimation* anim_ = nullptr;
};

// A capability badge: its text, 9 px bold, in the colour over the same colour at 0.14.
class McpBadge : public QWidget {
public:
    McpBadge(const QString& text, QRgb color, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

// One line of text cut with an ellipsis, monospaced or in the interface font.
class McpLine : public QWidget {
public:
    McpLine(const QString& text, bool mono, double px, std::function<QColor(const QWidget*)> color,
            QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setColor(std::function<QColor(const QWidget*)> color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    QString text_;
    bool mono_;
    double px_;
    std::function<QColor(const QWidget*)> color_;
};

// The server's address with a pencil; strong while hovered, faint otherwise.
class McpAddressLine : public QWidget {
    Q_OBJECT
public:
    McpAddressLine(std::function<void()> onTap, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setEnabledTap(bool enabled) { tapEnabled_ = enabled; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::function<void()> onTap_;
    bool hovered_ = false;
    bool tapEnabled_ = true;
};

// Four equal segments ("ask", "session", "always", "block"); the current one is highlighted with
// a bold label, "block" red when current; a value that is none of them highlights nothing.
class McpPolicySeg : public QWidget {
    Q_OBJECT
public:
    struct Option {
        std::string value;
        QString label;
    };
    McpPolicySeg(std::vector<Option> options, std::string current, std::function<void(const std::string&)> onPick,
                 QWidget* parent = nullptr);
    int currentIndex() const;
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Option> options_;
    std::string current_;
    std::function<void(const std::string&)> onPick_;
};

}  // namespace tolvex
