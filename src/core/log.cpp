#include "core/log.h"

Q_LOGGING_CATEGORY(lcCore, "tolvex.core")
Q_LOGGING_CATEGORY(lcStorage, "tolvex.storage")
Q_LOGGING_CATEGORY(lcState, "tolvex.state")
Q_LOGGING_CATEGORY(lcHttp, "tolvex.http")
Q_LOGGING_CATEGORY(lcGit, "tolvex.git")
Q_LOGGING_CATEGORY(lcUi, "tolvex.ui")
Q_LOGGING_CATEGORY(lcHost, "tolvex.host")
