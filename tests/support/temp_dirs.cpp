/*
 * Gives tests private folders and ways to make writes fail, and puts things back in destructors.
 * The data folder is redirected through an environment variable of the whole process, so two
 * TempDataDir objects must end in the reverse order of their creation. A WriteBlock holds the path
 * of its obstacle and, for a folder, where the real one waits.
 */
#include "support/temp_dirs.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utility>

#include "services/storage/app_config.h"

namespace tolvex::test {

TempDataDir::TempDataDir() {
    // Stays empty when the variable was not set, so that the destructor unsets it instead of
    // leaving an empty value.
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

WriteBlock::WriteBlock(std::string blocker, std::optional<std::string> original)
    : blocker_(std::move(blocker)), original_(std::move(original)) {}

// The source is emptied explicitly, because its destructor still runs and an empty blocker is what
// tells it to do nothing.
WriteBlock::WriteBlock(WriteBlock&& other) noexcept
    : blocker_(std::exchange(other.blocker_, std::string())), original_(std::exchange(other.original_, std::nullopt)) {}

WriteBlock WriteBlock::file(const std::string& path) {
    // Not empty, so that nothing can replace it by a rename either.
    const std::string blocker = path + ".tmp~";
    writeTextFile(blocker + "/keep", "");
    return WriteBlock(blocker, std::nullopt);
}

WriteBlock WriteBlock::folder(const std::string& path) {
    const std::string aside = path + ".aside";
    std::filesystem::rename(path, aside);
    writeTextFile(path, "");
    return WriteBlock(path, aside);
}

WriteBlock::~WriteBlock() {
    if (blocker_.empty()) return;
    std::error_code ec;
    // The obstacle goes first, since a folder cannot be renamed onto a plain file. Errors go to ec
    // because a destructor must not throw.
    std::filesystem::remove_all(blocker_, ec);
    if (original_) std::filesystem::rename(*original_, blocker_, ec);
}

int fileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    // Drops the file type bits: 0100600 becomes 0600.
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace tolvex::test
