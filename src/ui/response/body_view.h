#pragma once
// The Body page of the response panel: one result shown in exactly one of six modes (event
// cards, image, binary summary, large-body notice, HTML preview, or the read-only code view),
// with the toolbar, the JSON filter, the value highlight under Ctrl/Cmd, value copy, field drag
// and find. Decoding, filtering, pretty printing and line splitting of long texts run on
// workers; every apply takes a new generation and anything that lands for an older one is
// dropped, so the last apply always wins and the UI thread never waits for a body.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/sse.h"
#include "models/runtime.h"
#include "ui/response/body_logic.h"
#include "ui/widgets/drag_campo.h"

class QStackedLayout;
class QHBoxLayout;

namespace tolvex {

class ResponseCodeView;
class CodeFindController;
class CodeFindPanel;
class ViewPills;
class FilterBox;
class DsIconButton;
class SseEventList;
class ImageBody;
class WebPreview;
class TextDoc;
class BodyBand;
class TimerHandle;

class BodyView : public QWidget {
    Q_OBJECT
public:
    explicit BodyView(std::shared_ptr<const HttpResult> result, QWidget* parent = nullptr);
    ~BodyView() override;

    // A new result for the same view: settings are read again, Show anyway, View as text and the
    // filter are reset, and an apply is scheduled. The same object again changes nothing.
    void setResult(std::shared_ptr<const HttpResult> result);
    const HttpResult& result() const { return *result_; }

    BodyMode mode() const;
    const std::string& lang();
    bool isJson() { return lang() == "json"; }
    // The body's length in UTF-16 units as the size limits see it (`sizeDecisionLength`).
    qsizetype chars() const { return chars_; }
    bool pretty() const { return pretty_; }
    bool wrap() const { return wrap_; }
    bool htmlPreview() const { return htmlPreview_; }
    bool sseRaw() const { return sseRaw_; }
    bool showingAnyway() const { return showAnyway_; }
    bool binaryAsText() const { return binaryAsText_; }
    const std::string& filter() const { return filter_; }
    bool jsonColor() const { return jsonColor_; }
    std::uint64_t generation() const { return gen_; }
    // A worker job or a line split of the current generation has not landed yet.
    bool codePending() const { return pendingGen_ == gen_ && pendingGen_ != 0; }
    QString codeText() const;
    // How many texts went through a worker so far: formatting jobs and line splits.
    struct Stats {
        int workerJobs = 0;
        int asyncSplits = 0;
    };
    const Stats& stats() const { return stats_; }
    ResponseCodeView* codeView() const { return code_; }
    CodeFindController* find() const { return find_; }
    CodeFindPanel* findPanel() const { return findPanel_; }
    SseEventList* eventList() const { return events_; }
    ImageBody* imageBody() const { return image_; }
    QWidget* modeWidget() const;

    // What the toolbar offers now.
    struct Offers {
        bool prettyPills = false, ssePills = false, previewPills = false, openInBrowser = false, filter = false,
             copy = false, save = false;
    };
    Offers offers();
    FilterBox* filterBox() const { return filterBox_; }
    ViewPills* prettyPills() const { return prettyPills_; }
    QWidget* toolbar() const { return toolbar_; }

    // Setting changes, as the pills and buttons make them.
    void setPretty(bool on);
    void setHtmlPreview(bool on);
    void setSseRaw(bool on);
    void toggleWrap();
    void submitFilter(const QString& typed);
    void clearFilter();
    void showAnyway();
    void viewBinaryAsText();
    void openFind();
    void copyResponse();
    void save();
    void openInBrowser();

    // Value highlight, copy and drag.
    bool ensureCopyCache();
    bool copyValid() const { return copyValid_; }
    bool modifierHeld() const { return modHeld_; }
    void setModifierHeld(bool held);
    void pointerMovedTo(QPoint viewportPos);
    void pointerLeft();
    std::optional<int> hoverLine() const { return hoverLine_; }
    // The band's (top, height) in viewport coordinates, or none.
    std::optional<std::pair<int, int>> bandRect() const { return hlRect_; }
    std::optional<CampoArrastrado> bandPayload() const;
    void editorPointerDown(QPoint pos, Qt::KeyboardModifiers modifiers);
    void editorPointerUp(QPoint pos);
    void copyValueAtCursor(std::optional<int> line);

Q_SIGNALS:
    // The text of the code view changed (tests and the benchmark wait on it).
    void codeLanded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct FormatOutcome {
        std::optional<std::string> text;
        std::optional<Json> value;
    };
    using Job = std::function<FormatOutcome()>;
    // A text for the editor: the body itself (shared, never copied) or a text of its own.
    struct TextSource {
        std::shared_ptr<const HttpResult> result;
        std::string own;
        const std::string& text() const { return result ? result->bodyText : own; }
    };

    void buildToolbar();
    void scheduleApply();
    void apply();
    void applyInner();
    void setCodeSmart(TextSource source, std::uint64_t gen, std::optional<Json> value = std::nullopt);
    void setCodeNow(const QString& text, std::optional<Json> value);
    void mountDoc(std::shared_ptr<const TextDoc> doc, std::optional<Json> value, std::vector<std::string> lines);
    void formatAsync(std::uint64_t gen, Job job, TextSource fallback);
    void land(std::uint64_t gen, FormatOutcome outcome, const TextSource& fallback);
    void refreshCopyCache(std::optional<Json> value);
    void rebuild();
    void recomputeHover();
    void syncHlRect();
    void readSettings();
    void layoutOverlays();

    std::shared_ptr<const HttpResult> result_;
    qsizetype chars_ = 0;
    bool pretty_ = true;
    bool wrap_ = false;
    bool showAnyway_ = false;
    bool binaryAsText_ = false;
    bool htmlPreview_ = false;
    bool sseRaw_ = false;
    std::string filter_;
    bool jsonColor_ = false;
    std::optional<std::string> langCache_;
    std::optional<std::vector<SseEvent>> sseCache_;
    std::uint64_t gen_ = 0;
    std::uint64_t pendingGen_ = 0;
    bool applyScheduled_ = false;
    Stats stats_;

    // Copy cache and hover.
    std::optional<std::vector<std::string>> copyLines_;
    bool copyValid_ = false;
    std::optional<Json> copyValue_;
    bool copyReady_ = false;
    bool modHeld_ = false;
    std::optional<QPoint> pointer_;
    std::optional<int> hoverLine_;
    std::optional<int> hlTop_, hlHeight_;
    std::optional<int> hoverPathLine_;
    bool hoverHasPath_ = false;
    std::optional<PrettyLinePath> hoverPath_;
    int hoverEndLine_ = 0;
    std::optional<std::pair<int, int>> hlRect_;
    bool clickArmed_ = false;
    std::unique_ptr<TimerHandle> copyTimer_;

    // Views.
    QWidget* eventsHeader_ = nullptr;
    ViewPills* eventsPills_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QHBoxLayout* toolbarRow_ = nullptr;
    ViewPills* prettyPills_ = nullptr;
    ViewPills* ssePills_ = nullptr;
    ViewPills* previewPills_ = nullptr;
    DsIconButton* openBrowser_ = nullptr;
    QWidget* filterGap_ = nullptr;
    FilterBox* filterBox_ = nullptr;
    DsIconButton* searchButton_ = nullptr;
    DsIconButton* wrapButton_ = nullptr;
    DsIconButton* copyButton_ = nullptr;
    DsIconButton* saveButton_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* codeBox_ = nullptr;
    ResponseCodeView* code_ = nullptr;
    CodeFindController* find_ = nullptr;
    CodeFindPanel* findPanel_ = nullptr;
    BodyBand* band_ = nullptr;
    QPointer<QWidget> notice_;
    QPointer<QWidget> binary_;
    QPointer<WebPreview> preview_;
    SseEventList* events_ = nullptr;
    ImageBody* image_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvex
