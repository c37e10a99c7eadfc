/*
 * Builds the editor pages for gRPC and MCP requests, each drawn from the request data held by the
 * shared tab. A pick or an edit writes to that data and marks the tab dirty; menu picks then queue
 * a rebuild(), which clears the rows and creates them again from the current state. GrpcPage lists
 * and parses .proto files on the worker pool, and the finished results come back as a rebuild.
 * McpPage has a coroutine that resolves the server's address, asks for consent before starting a
 * local command not yet allowed, and turns the server's listing into clickable names. State that
 * must outlive a rebuild, such as the parsed contract, the found names and the errors, is
 * therefore kept in members and not in widgets.
 */
#include "ui/request/grpc_mcp_pages.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <set>

#include "core/spawn.h"
#include "core/text_util.h"
#include "services/grpc/proto_workspace.h"
#include "services/mcp_client/mcp_client.h"
#include "services/var_expansion.h"
#include "services/variables.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

// A fixed label column makes the controls of separate rows start at the same x.
constexpr int kPageLabelWidth = 150;
constexpr double kPageLabelPx = 12.5;
constexpr double kPageMenuHeight = 32;
constexpr int kPageNumberWidth = 120;
constexpr double kPageFieldFont = 13;
constexpr int kPageRowGap = 10;

QLabel* pageText(const QString& text, double px, QColor colour, QWidget* parent) {
    return pageLabel(text, uiFont(px), colour, parent);
}

// A row of the page: the label in a column of its own width, then the control.
QWidget* labelledPageRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* text = pageText(label, kPageLabelPx, Vx::of(parent).text, row);
    text->setWordWrap(false);
    text->setFixedWidth(kPageLabelWidth);
    l->addWidget(text);
    // The row takes over the control as its child, so the two are removed together when the page
    // clears its rows.
    control->setParent(row);
    l->addWidget(control, 1);
    return row;
}

// The column of rows a page rebuilds, placed in the page's scrolling column.
QVBoxLayout* pageRows(QVBoxLayout* column, QWidget* page, QWidget** host) {
    *host = new QWidget(page);
    auto* rows = new QVBoxLayout(*host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kPageRowGap);
    column->addWidget(*host);
    return rows;
}

// A one-line monospaced field for numbers and names.
QLineEdit* pageField(const QString& text, const QString& placeholder, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setPlaceholderText(placeholder);
    e->setFont(monoStyle(parent, std::nullopt, kPageFieldFont).font);
    return e;
}

// The trimmed text as a decimal integer; 0 when it is not one.
std::int64_t pageNumber(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    // Text that does not parse as a whole counts as 0: " 250 " gives 250, but "12a" gives 0.
    return ok ? v : 0;
}

// Zero and negative values become an empty string, so the field shows its placeholder in place of
// a number.
QString numberText(std::int64_t v) { return v >= 1 ? QString::number(v) : QString(); }

template <typename T>
DsDropdown<T>* pageMenu(const T& current, std::vector<DsDropdownItem<T>> items, std::function<void(const T&)> onPick,
                        QWidget* parent) {
    return new DsDropdown<T>(current, std::move(items), std::move(onPick), kPageMenuHeight, true, parent);
}

// A leading "NAME=value" word of a command line: a variable for the server's environment.
bool isAssignment(const std::string& word) {
    // The name must start at the first character with a letter or underscore: "PORT=80" matches,
    // "--port=80" and "1A=x" do not. The value may be empty.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    return re.match(QString::fromStdString(word)).hasMatch();
}

// A compact chip of a name found on the server, in monospaced text (its figures all one width).
class McpNameChip : public DsPressable {
public:
    McpNameChip(const QString& name, DsAction action, QWidget* parent) : DsPressable(parent), name_(name) {
        setAction(std::move(action));
        font_ = monoStyle(parent, std::nullopt, 11.5).font;
        setFixedHeight(24);
        // The painted name can be elided when the chip is narrower than its hint, so the tooltip
        // carries it in full.
        setToolTip(name);
    }
    QString name() const { return name_; }
    QSize sizeHint() const override {
        // The extra 18 px are the 9 px margins that paintEvent leaves on both sides of the text;
        // change the two together. Rounding up keeps a fractional text width from causing an
        // ellipsis.
        return {static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(name_))) + 18, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(hovered() ? vx.hover : vx.surfaceHigh);
        // The half-pixel inset centres the 1 px border on the pixel grid and keeps it inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setFont(font_);
        p.setPen(vx.text);
        drawElided(p, QRectF(rect()).adjusted(9, 0, -9, 0), name_, Qt::AlignCenter);
    }

private:
    QString name_;
    QFont font_;
};

}  // namespace

// The case with both flags has to be tested first, or a bidirectional method would be marked as a
// plain client stream. A unary method gets an empty mark, so the result can be appended to its
// name as it is.
QString grpcStreamMark(bool clientStreaming, bool serverStreaming) {
    if (clientStreaming && serverStreaming) return QStringLiteral("  · bidi");
    if (clientStreaming) return QStringLiteral("  · client stream");
    if (serverStreaming) return QStringLiteral("  · server stream");
    return {};
}

// ---- GrpcPage ----------------------------------------------------------------------------------

GrpcPage::GrpcPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("grpcPage"));
    QVBoxLayout* col = scrollingColumn(this);
    // The deadline field and the note are placed outside this host, so rebuild() can clear the
    // rows without taking the deadline field away from someone typing in it.
    rows_ = pageRows(col, this, &rowsHost_);
    col->addSpacing(kPageRowGap);
    deadline_ = pageField(numberText(tab_->request.grpc ? tab_->request.grpc->deadlineMs : 0), QStringLiteral("∞"), this);
    deadline_->setObjectName(QStringLiteral("grpcDeadline"));
    deadline_->setFixedWidth(kPageNumberWidth);
    // textEdited fires for typing but not for setText, so sync() can refresh the field without
    // marking the tab dirty.
    connect(deadline_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!tab_->request.grpc) return;
        tab_->request.grpc->deadlineMs = pageNumber(t);
        tab_->markDirty();
    });
    auto* deadlineHost = new QWidget(this);
    auto* dl = new QHBoxLayout(deadlineHost);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(deadline_);
    dl->addStretch(1);
    col->addWidget(labelledRow(QStringLiteral("Deadline (ms)"), deadlineHost));
    noteHost_ = new QWidget(this);
    note_ = new QVBoxLayout(noteHost_);
    note_->setContentsMargins(0, kPageRowGap, 0, 0);
    col->addWidget(noteHost_);
    col->addStretch(1);
    // Listing starts before the first rebuild so that, with no workspace open, files_ is already
    // an empty list and the page shows its "no files" text at once instead of a spinner.
    startListing();
    rebuild();
}

QWidget* GrpcPage::labelledRow(const QString& label, QWidget* control) {
    // The control's current parent is read before labelledPageRow moves the control into the new
    // row, so the row ends up where the control was created. The control must have a parent at
    // this point.
    return labelledPageRow(label, control, control->parentWidget());
}

QString GrpcPage::noFilesText() const { return noFiles_ ? noFiles_->text() : QString(); }

// The layout holds nothing but the client-streaming hint, so its item count answers the question.
bool GrpcPage::streamingNoteShown() const { return note_->count() > 0; }

// files_ has three states that rebuild() tells apart: unset while the walk is running, empty when
// nothing was found, and filled.
void GrpcPage::startListing() {
    const std::optional<std::string> root = state_.activeWorkspacePath();
    if (!root) {
        files_ = std::vector<std::string>{};
        return;
    }
    // The walk runs on a worker: a huge workspace never stalls the window.
    auto* watcher = new QFutureWatcher<std::vector<std::string>>(this);
    // The watcher is a child of the page and the page is the connection's context, so a result
    // that arrives after the page is gone is dropped. The slot runs on the page's thread, where
    // widgets may be touched.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        files_ = watcher->result();
        watcher->deleteLater();
        rebuild();
    });
    // The worker gets its own copy of the directory and does not reach into the page or the
    // application state.
    watcher->setFuture(QtConcurrent::run(workerPool(), [dir = *root] { return listWorkspaceProtos(dir); }));
}

// Starts a parse when the chosen path differs from the last one handled. rebuild() calls this on
// each pass, and the finished parse calls rebuild() again, so the comparison with lastParsed_ is
// what stops an endless cycle.
void GrpcPage::parseIfNeeded() {
    if (!tab_->request.grpc) return;
    const std::optional<std::string> root = state_.activeWorkspacePath();
    if (!root) return;
    const std::string proto = tab_->request.grpc->proto;
    if (lastParsed_ && *lastParsed_ == proto) return;
    // Recorded before the work starts, so rebuilds that happen while the parse is running do not
    // launch a second one. The old contract and error go at the same time, as they describe
    // another file.
    lastParsed_ = proto;
    contract_.reset();
    error_.reset();
    // The number is raised even when the path is empty, so clearing the choice also discards a
    // parse still in flight. For example, parse 1 finishing after parseSeq_ has become 2 is
    // ignored.
    const std::uint64_t seq = ++parseSeq_;
    if (proto.empty()) {
        parsing_ = false;
        return;
    }
    parsing_ = true;
    auto* watcher = new QFutureWatcher<WorkspaceProtoParse>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, seq, proto] {
        WorkspaceProtoParse parsed = watcher->result();
        watcher->deleteLater();
        if (seq != parseSeq_) return;  // a later choice replaced this parse
        parsing_ = false;
        if (parsed.missing) {
            error_ = tr2(this, "The .proto does not exist in the repo: ", "No existe el .proto en el repo: ") +
                     QString::fromStdString(proto);
        } else if (parsed.error) {
            error_ = QString::fromStdString(*parsed.error);
        } else {
            contract_ = std::move(parsed.set);
        }
        rebuild();
    });
    watcher->setFuture(QtConcurrent::run(workerPool(), [dir = *root, proto] { return parseWorkspaceProto(dir, proto); }));
}

void GrpcPage::sync() {
    // A field with the focus keeps its text, since rewriting it from the stored number would
    // disturb typing: an entry of "0" would turn into an empty field.
    if (tab_->request.grpc && !deadline_->hasFocus())
        deadline_->setText(numberText(tab_->request.grpc->deadlineMs));
    rebuild();
}

void GrpcPage::chooseContract(const std::string& path) {
    GrpcData& g = *tab_->request.grpc;
    g.proto = path;
    // Service and method names belong to the previous contract and are dropped with it. The
    // request must hold gRPC data here, as the optional is dereferenced directly.
    g.service.clear();
    g.method.clear();
    lastParsed_.reset();  // parsed again, also when the same file is chosen again
    tab_->markDirty();
    // Queued because this runs inside the menu's own callback, and rebuild() removes that menu.
    // With the page as context, the call is dropped if the page goes first.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void GrpcPage::chooseService(const std::string& name) {
    GrpcData& g = *tab_->request.grpc;
    g.service = name;
    g.method.clear();
    if (contract_) {
        for (const ProtoService& s : contract_->services)
            if (s.grpcName() == name) {
                // A service with a single rpc leaves nothing to choose, so its method is filled
                // in; with two or more the method stays empty until picked.
                if (s.rpcs.size() == 1) g.method = s.rpcs.front().name;
                break;
            }
    }
    tab_->markDirty();
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Recreates the contract, service, method and TLS rows from the request and the parse state. A row
// depends on the one before: there is no service menu without a parsed contract, and no method
// menu until the stored service is found in it.
void GrpcPage::rebuild() {
    if (!tab_->request.grpc) return;
    // This must run before the contract is read below, as it may reset contract_, and the service
    // and rpc pointers taken later point into it.
    parseIfNeeded();
    clearLayout(rows_);
    clearLayout(note_);
    // These point at widgets of the previous pass, which have just been cleared; menus that do not
    // apply this time stay null.
    contractMenu_ = serviceMenu_ = methodMenu_ = tlsMenu_ = nullptr;
    noFiles_ = nullptr;
    const GrpcData& g = *tab_->request.grpc;
    const Vx vx = Vx::of(this);

    // Contract.
    QWidget* contractControl;
    if (!files_) {
        contractControl = new DsSpinner(14, 2, rowsHost_);
    } else if (files_->empty()) {
        noFiles_ = pageText(tr2(this, "No .proto files in the repo — commit one next to your collections",
                                "No hay archivos .proto en el repo — súbelo junto a las colecciones"),
                            12, vx.textMuted, rowsHost_);
        contractControl = noFiles_;
    } else {
        std::vector<DsDropdownItem<std::string>> items{
            {"", tr2(this, "Pick a .proto from the repo…", "Elegir un .proto del repo…"), std::nullopt}};
        bool listed = false;
        for (const std::string& f : *files_) {
            items.push_back({f, QString::fromStdString(f), std::nullopt});
            // A stored path that is absent from the listing makes the menu show the "Pick" entry,
            // while the request itself keeps its path.
            listed = listed || f == g.proto;
        }
        auto* menu = pageMenu<std::string>(listed ? g.proto : std::string(), std::move(items),
                                           [this](const std::string& path) { chooseContract(path); }, rowsHost_);
        menu->setObjectName(QStringLiteral("grpcContract"));
        contractMenu_ = menu;
        contractControl = menu;
    }
    rows_->addWidget(labelledRow(tr2(this, "Contract (.proto)", "Contrato (.proto)"), contractControl));
    if (error_) {
        auto* err = pageText(*error_, 12, QColor::fromRgba(kFixedRed), rowsHost_);
        err->setObjectName(QStringLiteral("grpcParseError"));
        err->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows_->addWidget(err);
    }

    // Service and method.
    const ProtoService* service = nullptr;
    const ProtoRpc* rpc = nullptr;
    if (contract_ && !contract_->services.empty()) {
        for (const ProtoService& s : contract_->services)
            if (s.grpcName() == g.service) {
                service = &s;
                break;
            }
        std::vector<DsDropdownItem<std::string>> items;
        // The dash entry appears only while the stored service is not in the contract, so the menu
        // has a current item to show; once a real service is chosen, the rebuild leaves it out.
        if (!service) items.push_back({"", QStringLiteral("—"), std::nullopt});
        for (const ProtoService& s : contract_->services)
            items.push_back({s.grpcName(), QString::fromStdString(s.grpcName()), std::nullopt});
        auto* menu = pageMenu<std::string>(service ? g.service : std::string(), std::move(items),
                                           [this](const std::string& name) { chooseService(name); }, rowsHost_);
        menu->setObjectName(QStringLiteral("grpcService"));
        serviceMenu_ = menu;
        rows_->addWidget(labelledRow(tr2(this, "Service", "Servicio"), menu));
    }
    if (service) {
        for (const ProtoRpc& r : service->rpcs)
            if (r.name == g.method) {
                rpc = &r;
                break;
            }
        std::vector<DsDropdownItem<std::string>> items;
        // As with the services, the dash stands for a missing or unknown method and goes away
        // after a pick.
        if (!rpc) items.push_back({"", QStringLiteral("—"), std::nullopt});
        // The stream mark is part of the visible label alone; the item's value stays the bare rpc
        // name, which is what gets stored and compared.
        for (const ProtoRpc& r : service->rpcs)
            items.push_back({r.name, QString::fromStdString(r.name) + grpcStreamMark(r.clientStreaming, r.serverStreaming),
                             std::nullopt});
        auto* menu = pageMenu<std::string>(rpc ? g.method : std::string(), std::move(items),
                                           [this](const std::string& name) {
                                               tab_->request.grpc->method = name;
                                               tab_->markDirty();
                                               QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                                           },
                                           rowsHost_);
        menu->setObjectName(QStringLiteral("grpcMethod"));
        methodMenu_ = menu;
        rows_->addWidget(labelledRow(tr2(this, "Method", "Método"), menu));
    }

    // Transport security.
    auto* tls = pageMenu<std::string>(g.tls,
                                      {{"plaintext", QStringLiteral("plaintext"), std::nullopt},
                                       {"tls", QStringLiteral("TLS"), std::nullopt},
                                       {"insecure", QStringLiteral("TLS (insecure)"), std::nullopt}},
                                      [this](const std::string& v) {
                                          tab_->request.grpc->tls = v;
                                          tab_->markDirty();
                                          QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                                      },
                                      rowsHost_);
    tls->setObjectName(QStringLiteral("grpcTls"));
    tlsMenu_ = tls;
    rows_->addWidget(labelledRow(QStringLiteral("TLS"), tls));

    // Bidirectional methods get the note too, since their clientStreaming flag is also set. A
    // method that streams from the server alone does not.
    if (rpc && rpc->clientStreaming)
        note_->addWidget(pageText(tr2(this, "client streaming: the Body takes an array of JSON messages",
                                      "client streaming: el Body admite un array de mensajes JSON"),
                                  12,
                                  vx.textMuted, noteHost_));
}

// ---- McpPage ----------------------------------------------------------------------------------

namespace {

// One set for the whole process, shared by the MCP pages: a command allowed on one page is not
// asked about again on another. It lives in memory and is empty at the next start.
std::set<std::string>& allowedMcpCommands() {
    static std::set<std::string> allowed;
    return allowed;
}

QCoro::Task<bool> confirmMcpCommand(QWidget* context, QString shown) {
    return confirmDialog(context,
                         tr2(context, "Tolvex will start this program to ask it for its names:\n\n",
                             "Tolvex iniciará este programa para pedirle sus nombres:\n\n") +
                             shown,
                         tr2(context, "Run the server command?", "¿Ejecutar el comando del server?"),
                         tr2(context, "Run", "Ejecutar"));
}

}  // namespace

// askServer() goes through this static function object, so the dialog can be replaced. A
// replacement must yield true for the command to run.
std::function<QCoro::Task<bool>(QWidget*, QString)> McpPage::confirmCommand = &confirmMcpCommand;

// After this, a stdio command allowed earlier needs a new confirmation.
void McpPage::forgetAllowedCommands() { allowedMcpCommands().clear(); }

McpPage::McpPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent)
    : RequestPage(state, std::move(tab), parent) {
    setObjectName(QStringLiteral("mcpPage"));
    QVBoxLayout* col = scrollingColumn(this);
    rows_ = pageRows(col, this, &rowsHost_);
    col->addStretch(1);
    rebuild();
}

// Returns a reference into the request, so callers can both read and assign the name. The three
// kinds are stored apart, which lets a tool name survive a switch to prompts and back. Operations
// other than the two tested share the tool field, and the request must hold MCP data.
std::string& McpPage::nameOf(const std::string& operation) {
    McpData& m = *tab_->request.mcp;
    if (operation == "resources/read") return m.resource;
    if (operation == "prompts/get") return m.prompt;
    return m.tool;
}

// rebuild() resets the pointer and sets it again only for operations that take a name.
bool McpPage::nameFieldShown() const { return nameRow_ != nullptr; }

QString McpPage::hintText() const { return hint_ ? hint_->text() : QString(); }

std::vector<DsPressable*> McpPage::chips() const { return chips_; }

void McpPage::sync() {
    if (!tab_->request.mcp) return;
    // Unlike the gRPC deadline, these fields are recreated by rebuild(), so a sync during typing
    // would replace the field under the cursor; it is skipped while either has the focus. name_ is
    // null when the operation takes no name.
    if ((name_ && name_->hasFocus()) || (timeout_ && timeout_->hasFocus())) return;
    rebuild();
}

// Builds the page again from the request plus querying_, error_ and names_. The sequence of
// addWidget calls is the order on screen.
void McpPage::rebuild() {
    if (!tab_->request.mcp) return;
    clearLayout(rows_);
    // The stored pointers refer to widgets of the previous pass, so they are emptied before new
    // ones are made; the name row may not come back in this pass.
    chips_.clear();
    nameRow_ = nullptr;
    name_ = nullptr;
    const McpData& m = *tab_->request.mcp;
    const Vx vx = Vx::of(this);
    // Returns the row's host widget so the name row can be remembered for nameFieldShown().
    auto row = [&](const QString& label, QWidget* control) {
        QWidget* host = labelledPageRow(label, control, rowsHost_);
        rows_->addWidget(host);
        return host;
    };
    // Menu and chip callbacks run inside widgets that rebuild() removes, so they queue it instead
    // of calling it. They hold copies of this lambda because the local one ends with this
    // function.
    auto later = [this] { QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection); };

    auto* transport = pageMenu<std::string>(m.transport,
                                            {{"stdio", tr2(this, "stdio (command)", "stdio (comando)"), std::nullopt},
                                             {"http", QStringLiteral("HTTP (endpoint)"), std::nullopt}},
                                            [this, later](const std::string& v) {
                                                tab_->request.mcp->transport = v;
                                                tab_->markDirty();
                                                later();
                                            },
                                            rowsHost_);
    transport->setObjectName(QStringLiteral("mcpTransport"));
    transportMenu_ = transport;
    row(tr2(this, "Transport", "Transporte"), transport);
    hint_ = pageText(m.transport == "http"
                         ? tr2(this, "The MCP endpoint of the server (the URL bar above), e.g. ",
                               "El endpoint MCP del server (la URL de arriba), p. ej. ") +
                               QStringLiteral("https://tools.example.com/mcp")
                         : tr2(this,
                               "The command that launches the server (the URL bar above), e.g. npx -y "
                               "@modelcontextprotocol/server-everything",
                               "El comando que lanza el server (la URL de arriba), p. ej. npx -y "
                               "@modelcontextprotocol/server-everything"),
                     12, vx.textMuted, rowsHost_);
    rows_->addWidget(hint_);

    std::vector<DsDropdownItem<std::string>> ops;
    for (const std::string& op : McpClient::operations()) ops.push_back({op, QString::fromStdString(op), std::nullopt});
    auto* operation = pageMenu<std::string>(m.operation, std::move(ops),
                                            [this, later](const std::string& v) {
                                                tab_->request.mcp->operation = v;
                                                // The chips list names for the previous operation;
                                                // left in place, a click could write a tool name
                                                // into the resource or prompt field.
                                                names_.clear();  // the error stays
                                                tab_->markDirty();
                                                later();
                                            },
                                            rowsHost_);
    operation->setObjectName(QStringLiteral("mcpOperation"));
    operationMenu_ = operation;
    row(tr2(this, "Operation", "Operación"), operation);

    // These three operations act on one named item; for the others the field is left out, and the
    // stored names remain in the request.
    if (m.operation == "tools/call" || m.operation == "resources/read" || m.operation == "prompts/get") {
        const QString label = m.operation == "resources/read" ? QStringLiteral("Resource (uri)")
                              : m.operation == "prompts/get"  ? QStringLiteral("Prompt")
                                                              : QStringLiteral("Tool");
        name_ = pageField(QString::fromStdString(nameOf(m.operation)), QString(), rowsHost_);
        name_->setObjectName(QStringLiteral("mcpName"));
        connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
            // The operation is read at the time of the edit, so the text goes to the matching
            // field. Spaces around the name are trimmed from the stored value but not from the
            // visible text.
            nameOf(tab_->request.mcp->operation) = trimmed(t.toStdString());
            tab_->markDirty();
        });
        nameRow_ = row(label, name_);
    }

    // A stored value of 0 shows the placeholder, because numberText() returns an empty string for
    // it.
    timeout_ = pageField(numberText(m.timeoutMs), QStringLiteral("30000"), rowsHost_);
    timeout_->setObjectName(QStringLiteral("mcpTimeout"));
    timeout_->setFixedWidth(kPageNumberWidth);
    connect(timeout_, &QLineEdit::textEdited, this, [this](const QString& t) {
        tab_->request.mcp->timeoutMs = pageNumber(t);
        tab_->markDirty();
    });
    auto* timeoutHost = new QWidget(rowsHost_);
    auto* tl = new QHBoxLayout(timeoutHost);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(timeout_);
    tl->addStretch(1);
    row(QStringLiteral("Timeout (ms)"), timeoutHost);

    DsButton::Options o;
    o.variant = DsButtonVariant::secondary;
    o.icon = VxIcons::arrow_2_circlepath();
    ask_ = new DsButton(querying_ ? tr2(this, "Asking…", "Consultando…") : tr2(this, "Ask the server", "Consultar el server"),
                        [this]() -> QCoro::Task<void> { return askServer(); }, o, rowsHost_);
    ask_->setObjectName(QStringLiteral("mcpAsk"));
    // askServer() rebuilds after it changes querying_, so the button's label and enabled state
    // follow the call without being updated separately.
    ask_->setEnabled(!querying_);
    auto* askHost = new QWidget(rowsHost_);
    auto* al = new QHBoxLayout(askHost);
    al->setContentsMargins(0, 4, 0, 0);
    al->addWidget(ask_);
    al->addStretch(1);
    rows_->addWidget(askHost);

    if (error_) {
        auto* err = pageText(*error_, 12, QColor::fromRgba(kFixedRed), rowsHost_);
        err->setObjectName(QStringLiteral("mcpError"));
        err->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows_->addWidget(err);
    }
    if (!names_.empty()) {
        auto* wrap = new WrapRow(6, rowsHost_, Qt::AlignLeft);
        for (const std::string& n : names_) {
            // The name is captured by value, since names_ can be cleared or refilled while the
            // chip exists. A click stores it, and the queued rebuild then brings it into the name
            // field.
            auto* chip = new McpNameChip(QString::fromStdString(n), [this, n, later] {
                nameOf(tab_->request.mcp->operation) = n;
                tab_->markDirty();
                later();
            }, wrap);
            chip->setObjectName(QStringLiteral("mcpChip"));
            wrap->addWidget(chip);
            // The layout host owns the chips; this list only gives access to them and is cleared
            // at the next rebuild.
            chips_.push_back(chip);
        }
        rows_->addWidget(wrap);
    }
}

// Asks the server for its tools, resources or prompts, whichever suits the current operation. It
// resolves variables first, then for stdio splits the command and gets consent, and finally calls
// the client and stores either names_ or error_ for rebuild() to show.
QCoro::Task<void> McpPage::askServer() {
    if (querying_ || !tab_->request.mcp) co_return;
    // The page can be closed while the coroutine is suspended, so this must be checked after each
    // co_await before members are used.
    QPointer<McpPage> self(this);
    // A copy, so edits made while the dialog or the call is pending do not change the request half
    // way.
    const McpData m = *tab_->request.mcp;
    // Operations other than reading a resource or getting a prompt fall back to the tool list.
    const std::string listing = m.operation == "resources/read" ? "resources/list"
                                : m.operation == "prompts/get"  ? "prompts/list"
                                                                : "tools/list";
    // Only the selected environment and the vault resolve the server's address.
    VarMap environment;
    if (const Environment* env = state_.selectedEnv()) environment = env->asVarMap();
    const VarMap vault = state_.vaultEfectivo();
    // Fills the scope's first two places with an empty map, which leaves the environment and the
    // vault as the sources.
    const VarMap none;
    const VariableScope scope(none, none, environment, vault);
    // Text that cannot be resolved is passed on as written.
    auto resolve = [&](const std::string& text) { return tryResolveVars(text, scope).valueOr(text); };
    const std::string url = tab_->request.url;

    McpCallOptions options;
    std::string target;
    if (m.transport == "stdio") {
        // Leading NAME=value words go to the server's environment; a secret anywhere else would
        // show in the process list, so it is refused.
        std::vector<std::string> words = splitComando(url);
        // argv receives the resolved words that run, while shown collects the masked form for the
        // dialog. Both are filled in the same loop so they stay in the same order.
        std::vector<std::string> argv;
        QStringList shown;
        // Holds until the first word that is not an assignment. "PORT=80 node X=1" puts PORT in
        // the environment and leaves node and X=1 as arguments.
        bool leading = true;
        std::optional<std::string> secretInArgs;
        for (const std::string& w : words) {
            bool secret = false;
            auto it = varPattern().globalMatch(QString::fromStdString(w));
            // A word can hold several variables, and one secret among them marks the whole word.
            while (it.hasNext()) {
                const std::string name = trimmed(it.next().captured(1).toStdString());
                if (state_.isSecretKey(name)) secret = true;
            }
            if (leading && isAssignment(w)) {
                const size_t eq = w.find('=');
                const std::string value = resolve(w.substr(eq + 1));
                options.environment.emplace_back(w.substr(0, eq), value);
                // A value that refers to a secret variable is replaced by the mask entirely; other
                // values still pass through maskSecretText, in case secret text was typed in
                // directly.
                shown << QString::fromStdString(w.substr(0, eq + 1) +
                                                (secret ? std::string(AppState::kSecretMask) : state_.maskSecretText(value)));
                continue;
            }
            leading = false;
            // Keeps the first offending word as typed, before resolving, so the error message
            // shows the variable reference and not its value.
            if (secret && !secretInArgs) secretInArgs = w;
            const std::string value = resolve(w);
            argv.push_back(value);
            shown << QString::fromStdString(state_.maskSecretText(value));
        }
        if (secretInArgs) {
            error_ = tr2(this, "A secret can't go in the server's arguments, where other programs can read it: "
                               "pass it in the environment, as NAME=",
                         "Un secreto no puede ir en los argumentos del server, donde otros programas lo leen: "
                         "pásalo en el entorno, como NOMBRE=") +
                     QString::fromStdString(*secretInArgs) + tr2(this, " before the command.", " antes del comando.");
            names_.clear();
            rebuild();
            co_return;
        }
        // Reached for a blank line and also for one made only of assignments, such as "PORT=80",
        // which names no program to start.
        if (argv.empty()) {
            error_ = tr2(this, "The server command is empty.", "El comando del server está vacío.");
            rebuild();
            co_return;
        }
        // A command not run before is shown as resolved, secrets masked, before it starts.
        std::string key;
        for (const auto& [n, v] : options.environment) key += n + "=" + v + '\n';
        for (const std::string& a : argv) key += a + '\n';
        if (!allowedMcpCommands().count(key)) {
            // Arguments as locals: g++ 12 may destroy a temporary of a co_await operand twice.
            QString shownLine = shown.join(QLatin1Char(' '));
            QCoro::Task<bool> confirming = confirmCommand(this, std::move(shownLine));
            const bool ok = co_await std::move(confirming);
            // Declining leaves the previous names and error on screen, and as nothing is added to
            // the set, the next attempt asks again.
            if (!self || !ok) co_return;
            allowedMcpCommands().insert(key);
        }
        // The client gets the resolved words through the options, while the target stays the line
        // as typed, with its variables unresolved.
        options.words = std::move(argv);
        target = url;
    } else {
        target = resolve(url);
    }

    // Set after the consent step and before the rebuild, so the button is drawn disabled for the
    // length of the call.
    querying_ = true;
    error_.reset();
    rebuild();
    std::optional<McpResultado> answer;
    // The exception text is kept in a local so that success and failure both pass the check on the
    // page below before a member is written.
    std::optional<std::string> failure;
    std::optional<std::string> workspaceDir = state_.activeWorkspacePath();
    try {
        QCoro::Task<McpResultado> call = McpClient::call(std::move(workspaceDir), listing, target, m.timeoutMs,
                                                         m.transport, std::move(options));
        answer = co_await std::move(call);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!self) co_return;
    querying_ = false;
    // A thrown error leaves the earlier names in place, while an answer with a non-zero code
    // clears them.
    if (failure) {
        error_ = QString::fromStdString(*failure);
    } else if (answer->code != 0) {
        // Without a message the code itself is shown, so the error line is not left empty.
        error_ = QString::fromStdString(answer->message.value_or(std::to_string(answer->code)));
        names_.clear();
    } else {
        // The result key and the item key follow the listing: resources are identified by their
        // uri, tools and prompts by their name.
        const char* listKey = listing == "resources/list" ? "resources" : listing == "prompts/list" ? "prompts" : "tools";
        const char* itemKey = listing == "resources/list" ? "uri" : "name";
        names_.clear();
        if (answer->result && answer->result->is_object()) {
            // A missing key gives a null value, which fails the array test and leaves the list of
            // names empty.
            const Json& list = answer->result->contains(listKey) ? (*answer->result)[listKey] : Json();
            if (list.is_array()) {
                for (const Json& entry : list) {
                    const Json value = entry.is_object() && entry.contains(itemKey) ? entry[itemKey] : Json();
                    // dump() covers values that are not strings, where get<std::string>() would
                    // throw: a numeric name 7 becomes the text "7".
                    names_.push_back(value.is_string() ? value.get<std::string>() : value.dump());
                }
            }
        }
    }
    rebuild();
}

}  // namespace tolvex
