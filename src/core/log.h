#pragma once
// Logging categories per module, and a check macro that logs and lets the caller recover.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcState)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcGit)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcHost)

// Logs file, line and the failed condition, then runs `recovery` (return, continue, ...).
#define TOLVEX_CHECK(cond, recovery)                                                          \
    if (Q_LIKELY(cond)) {                                                                     \
    } else {                                                                                  \
        qCWarning(lcCore, "check failed: \"%s\" in %s:%d", #cond, __FILE__, __LINE__);        \
        recovery;                                                                             \
    }                                                                                         \
    do {                                                                                      \
    } while (0)
