#include "core/url.h"

#include <QRegularExpression>
#include <QString>

namespace tolvex {

std::string normalizePath(const std::string& url) {
    QString s = QString::fromStdString(url).trimmed();
    if (const auto q = s.indexOf(u'?'); q >= 0) s.truncate(q);
    static const QRegularExpression leadingVar(QStringLiteral(R"(^\s*\{\{[^}]*\}\})"));
    s.remove(leadingVar);
    static const QRegularExpression schemeHost(QStringLiteral(R"(^https?://[^/]*)"));
    s.remove(schemeHost);
    static const QRegularExpression param(QStringLiteral(R"(\{([^{}]*)\})"));
    s.replace(param, QStringLiteral(":\\1"));
    if (!s.startsWith(u'/')) s.prepend(u'/');
    if (s.size() > 1 && s.endsWith(u'/')) s.chop(1);
    return s.toStdString();
}

}  // namespace tolvex
