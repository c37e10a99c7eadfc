#include "support/temp_dirs.h"

#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "services/storage/app_config.h"

namespace tolvex::test {

TempDataDir::TempDataDir() {
    if (qEnvironmentVariableIsSet("XDG_DATA_HOME")) previous_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QString::fromStdString(dataParent()).toUtf8());
    AppConfig::resetForTests();
}

TempDataDir::~TempDataDir() {
    AppConfig::resetForTests();
    if (previous_) qputenv("XDG_DATA_HOME", *previous_);
    else qunsetenv("XDG_DATA_HOME");
}

std::string TempDataDir::root() const { return dir_.path().toStdString(); }
std::string TempDataDir::dataParent() const { return root() + "/data"; }
std::string TempDataDir::dataDir() const { return dataParent() + "/Tolvex"; }

TempWorkspace::TempWorkspace() = default;
std::string TempWorkspace::path() const { return dir_.path().toStdString(); }
std::string TempWorkspace::file(const std::string& relative) const { return path() + "/" + relative; }

void writeTextFile(const std::string& path, const std::string& text) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int fileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace tolvex::test
