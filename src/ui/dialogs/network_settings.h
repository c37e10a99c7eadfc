#pragma once
// The "Network" dialog: how long a send waits for the response, connection reuse, unverified
// certificates, and closing every open connection. Nothing is stored before Save.
#include <QString>
#include <QWidget>

#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex {

struct NetworkWaitChoice {
    int seconds;  // 0: no limit
    const char* english;
    const char* spanish;
};

// The six waits in the order the dialog lists them.
const std::vector<NetworkWaitChoice>& networkWaitChoices();
// The choice a stored wait opens with: itself when it is one of the six, else 60.
int networkWaitChoiceFor(int storedSeconds);

struct NetworkSettingsValues {
    int waitSeconds = 60;
    bool reuseConnections = true;
    bool allowInsecure = false;
};

// The dialog's starting values, from the settings file.
NetworkSettingsValues readNetworkSettings();
// Writes the three settings, then applies them to the HTTP service; its shared client is closed
// only when the insecure rule changed.
void saveNetworkSettings(const NetworkSettingsValues& values);
// The toast after Save: "Limit: " and the choice's label, or "No wait limit".
QString networkSavedMessage(const QWidget* context, int waitSeconds);

QCoro::Task<void> showNetworkSettings(QWidget* context);

}  // namespace tolvex
