#pragma once
// Find over the response code view: the matches of the query (searched off the UI thread for
// long documents, the newest query winning), the current match, and the find bar that shows
// them as "n/m".
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace tolvex {

class ResponseCodeView;
class DsIconButton;
class QLabelLike;

class CodeFindController : public QObject {
    Q_OBJECT
public:
    // Documents longer than this are searched on a worker.
    static constexpr qsizetype kForegroundSearchMax = 1048576;

    explicit CodeFindController(ResponseCodeView* view, QObject* parent = nullptr);

    bool isOpen() const { return open_; }
    void open();
    void close();
    QString query() const { return query_; }
    void setQuery(const QString& query);
    void next();
    void previous();
    // Runs the query again over the view's current document.
    void refresh();

    int count() const { return matches_ ? static_cast<int>(matches_->size()) : 0; }
    // 0-based; -1 when there is no current match.
    int current() const { return current_; }
    bool searching() const { return searching_; }
    // "n/m": the current match counted from 1 (0 for none) over the number of matches.
    QString counterText() const;

Q_SIGNALS:
    void changed();
    void openChanged(bool open);

private:
    void search();
    void land(std::shared_ptr<const std::vector<qsizetype>> matches);
    void select(int index);

    QPointer<ResponseCodeView> view_;
    bool open_ = false;
    QString query_;
    std::shared_ptr<const std::vector<qsizetype>> matches_;
    int current_ = -1;
    bool searching_ = false;
    std::uint64_t gen_ = 0;
};

// The find bar: input, counter, previous, next and close. Takes no space while find is closed.
class CodeFindPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit CodeFindPanel(CodeFindController* find, QWidget* parent = nullptr);
    QLineEdit* input() const { return input_; }
    QString counter() const;
    void focusInput();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    CodeFindController* find_;
    QLineEdit* input_;
    QWidget* counter_;
};

}  // namespace tolvex
