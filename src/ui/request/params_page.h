#pragma once
// The Params page: the query of the URL as rows kept in step with the URL both ways, and a value
// row for each ":name" path variable of the URL. And the Headers page: the header rows with
// suggestions for common names and values.
#include <optional>
#include <string>
#include <vector>

#include "models/request.h"
#include "ui/request/request_page.h"

namespace tolvex {

class KvEditor;
class VarTextField;

// Names offered for header keys, and values offered by lower-case header name.
const QStringList& headerNameSuggestions();
const std::map<QString, QStringList>& headerValueSuggestions();

class ParamsPage : public RequestPage {
    Q_OBJECT
public:
    ParamsPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);

    // Parses the URL again when it changed since the last parse or rebuild.
    void sync() override;
    KvEditor* queryEditor() const { return query_; }
    // The value fields of the path variables, in order.
    const std::vector<VarTextField*>& pathFields() const { return pathFields_; }
    bool pathSectionShown() const;

Q_SIGNALS:
    // The rows rewrote the URL.
    void urlRebuilt();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void parse();
    void rebuildUrl();
    void buildPathRows();

    std::optional<std::string> lastParsed_;
    std::string base_;
    KvEditor* query_ = nullptr;
    QWidget* pathSection_ = nullptr;
    std::vector<VarTextField*> pathFields_;
    std::vector<KeyValue> shownPathVars_;
};

class HeadersPage : public RequestPage {
    Q_OBJECT
public:
    HeadersPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;
    KvEditor* editor() const { return editor_; }

private:
    KvEditor* editor_;
};

}  // namespace tolvex
