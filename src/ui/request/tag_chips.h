#pragma once
// The tags of a request as removable chips, and a field to add tags, several at once separated
// by commas. Tags are compared exactly; a tag already in the list is not added again.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace tolvex {

class DsButton;

// Appends the comma-separated pieces of `text` to `tags`: each trimmed, empty ones and ones
// already in the list skipped. The number appended.
int commitTags(std::vector<std::string>& tags, const std::string& text);

class TagChipsRow : public QWidget {
    Q_OBJECT
public:
    // `tags` finds the list each time it is needed (none: nothing to show or change); `onChanged`
    // follows every change the row makes.
    using TagList = std::function<std::vector<std::string>*()>;
    TagChipsRow(TagList tags, std::function<void()> onChanged, QWidget* parent = nullptr);

    bool adding() const { return adding_; }
    QLineEdit* field() const { return field_; }
    DsButton* addButton() const { return add_; }
    QStringList chipTexts() const;

    void startAdding();
    // Commits the field's text (as Enter does).
    void commit();
    void removeTag(const std::string& tag);
    // Redraws the chips from the list.
    void refresh();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int arrange(int width, bool apply) const;
    void leaveAdding();

    TagList tags_;
    std::function<void()> onChanged_;
    bool adding_ = false;
    std::vector<QWidget*> chips_;
    DsButton* add_ = nullptr;
    QLineEdit* field_ = nullptr;
};

}  // namespace tolvex
