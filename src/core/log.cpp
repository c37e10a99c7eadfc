#include "core/log.h"

// Debug messages are for developers: off unless QT_LOGGING_RULES turns them on (for example
// "tolvex.*.debug=true"), so that a start with nothing wrong logs nothing.
Q_LOGGING_CATEGORY(lcCore, "tolvex.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "tolvex.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcState, "tolvex.state", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "tolvex.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGit, "tolvex.git", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "tolvex.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHost, "tolvex.host", QtInfoMsg)
