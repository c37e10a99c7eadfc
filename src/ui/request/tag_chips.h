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
class WrapRow;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leaveAdding();

    TagList tags_;
    std::function<void()> onChanged_;
    bool adding_ = false;
    WrapRow* row_ = nullptr;
    std::vector<QWidget*> chips_;
    DsButton* add_ = nullptr;
    QLineEdit* field_ = nullptr;
};

}  // namespace tolvex
