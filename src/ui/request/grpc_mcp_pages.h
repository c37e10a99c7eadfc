#pragma once
// The first page of a gRPC request (contract, service, method, transport security, deadline) and
// of an MCP request (transport, operation, name, time-out, names asked from the server). Both edit
// the tab's request in place; the target is the URL bar's, the message or arguments the Body's.
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/grpc/proto_model.h"
#include "ui/request/request_page.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class DsButton;
class DsDropdownBase;
class DsPressable;

// The stream mark of an rpc as the method menu shows it ("" / "  · server stream" / ...).
QString grpcStreamMark(bool clientStreaming, bool serverStreaming);

class GrpcPage : public RequestPage {
    Q_OBJECT
public:
    GrpcPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;

    // The workspace's .proto files once listed; none while the listing runs.
    const std::optional<std::vector<std::string>>& protoFiles() const { return files_; }
    bool parsing() const { return parsing_; }
    std::optional<QString> parseError() const { return error_; }
    const std::optional<ProtoSet>& contract() const { return contract_; }
    DsDropdownBase* contractMenu() const { return contractMenu_; }
    DsDropdownBase* serviceMenu() const { return serviceMenu_; }
    DsDropdownBase* methodMenu() const { return methodMenu_; }
    DsDropdownBase* tlsMenu() const { return tlsMenu_; }
    QLineEdit* deadlineField() const { return deadline_; }
    QString noFilesText() const;
    bool streamingNoteShown() const;

private:
    void rebuild();
    void startListing();
    void parseIfNeeded();
    void chooseContract(const std::string& path);
    void chooseService(const std::string& name);
    QWidget* labelledRow(const QString& label, QWidget* control);

    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLineEdit* deadline_ = nullptr;
    QWidget* noteHost_ = nullptr;
    QVBoxLayout* note_ = nullptr;
    DsDropdownBase* contractMenu_ = nullptr;
    DsDropdownBase* serviceMenu_ = nullptr;
    DsDropdownBase* methodMenu_ = nullptr;
    DsDropdownBase* tlsMenu_ = nullptr;
    QLabel* noFiles_ = nullptr;

    std::optional<std::vector<std::string>> files_;
    std::optional<std::string> lastParsed_;
    std::optional<ProtoSet> contract_;
    std::optional<QString> error_;
    bool parsing_ = false;
    std::uint64_t parseSeq_ = 0;
};

class McpPage : public RequestPage {
    Q_OBJECT
public:
    McpPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;

    DsDropdownBase* transportMenu() const { return transportMenu_; }
    DsDropdownBase* operationMenu() const { return operationMenu_; }
    QLineEdit* nameField() const { return name_; }
    bool nameFieldShown() const;
    QLineEdit* timeoutField() const { return timeout_; }
    DsButton* askButton() const { return ask_; }
    QString hintText() const;
    bool querying() const { return querying_; }
    const std::vector<std::string>& foundNames() const { return names_; }
    std::optional<QString> queryError() const { return error_; }
    // The chips of the found names, in order.
    std::vector<DsPressable*> chips() const;

    // The "Ask the server" action. Before a command line that was not run before starts, the
    // user confirms it as resolved (secrets masked) through `confirmCommand`.
    QCoro::Task<void> askServer();
    // Asks the user whether to run a server command; the default shows a confirmation dialog.
    static std::function<QCoro::Task<bool>(QWidget* context, QString shownCommand)> confirmCommand;
    // Forgets which commands the user allowed (for tests).
    static void forgetAllowedCommands();

private:
    void rebuild();
    std::string& nameOf(const std::string& operation);

    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    DsDropdownBase* transportMenu_ = nullptr;
    DsDropdownBase* operationMenu_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* timeout_ = nullptr;
    DsButton* ask_ = nullptr;
    QWidget* resultsHost_ = nullptr;
    QVBoxLayout* results_ = nullptr;
    std::vector<DsPressable*> chips_;

    bool querying_ = false;
    std::vector<std::string> names_;
    std::optional<QString> error_;
};

}  // namespace tolvex
