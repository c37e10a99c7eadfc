#pragma once
// Helpers shared by the .proto parser and codec tests: an in-memory loader, running protoc, and
// the parse summary that both our ProtoSet and a protoc descriptor set are reduced to.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "services/grpc/proto_parser.h"

namespace tolvex::prototest {

inline ProtoLoader mapLoader(const std::map<std::string, std::string>& files,
                             std::vector<std::string>* asked = nullptr) {
    return [files, asked](const std::string& path) -> std::optional<std::string> {
        if (asked) asked->push_back(path);
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// A length-delimited field: its tag bytes, the varint length of `bytes`, then `bytes`. Nested
// messages are built from the inside out with it.
inline std::string lengthDelimited(const std::string& tag, const std::string& bytes) {
    std::string len;
    for (size_t n = bytes.size();; n >>= 7) {
        if (n < 0x80) {
            len += static_cast<char>(n);
            break;
        }
        len += static_cast<char>((n & 0x7F) | 0x80);
    }
    return tag + len + bytes;
}

inline std::string protocPath() {
    return QStandardPaths::findExecutable("protoc").toStdString();
}

struct ProcessOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs protoc with the arguments, feeding `input` on its standard input.
inline ProcessOutput runProtoc(const QStringList& args, const std::string& input = std::string()) {
    QProcess p;
    p.start(QString::fromStdString(protocPath()), args);
    ProcessOutput result;
    if (!p.waitForStarted(10000)) return result;
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    p.waitForFinished(30000);
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    result.out.assign(out.constData(), static_cast<size_t>(out.size()));
    result.err.assign(err.constData(), static_cast<size_t>(err.size()));
    return result;
}

}  // namespace tolvex::prototest
