#pragma once
// Temporary folders for tests: a private data folder and a workspace folder, with small file
// helpers. Everything is removed when the object goes away.
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace tolvex::test {

// Points XDG_DATA_HOME at a fresh folder (so the data folder is <root>/data/Tolvex) and clears
// the in-memory settings; restores the previous environment on destruction.
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    std::string root() const;        // the temporary folder itself
    std::string dataParent() const;  // what XDG_DATA_HOME points at
    std::string dataDir() const;     // the application's data folder inside it

private:
    QTemporaryDir dir_;
    std::optional<QByteArray> previous_;
};

// An empty folder to use as a workspace.
class TempWorkspace {
public:
    TempWorkspace();
    std::string path() const;
    std::string file(const std::string& relative) const;

private:
    QTemporaryDir dir_;
};

void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);
// Permission bits (e.g. 0600) of a file, or -1 when it does not exist.
int fileMode(const std::string& path);

// Makes writes fail while it lives, even for root (which ignores read-only folders). For a file:
// a folder stands where its atomic write puts the temporary copy. For a folder: a plain file takes
// its place (the folder waits beside it and comes back at the end).
class WriteBlock {
public:
    static WriteBlock file(const std::string& path);
    static WriteBlock folder(const std::string& path);
    WriteBlock(WriteBlock&& other) noexcept;
    WriteBlock& operator=(WriteBlock&&) = delete;
    ~WriteBlock();

private:
    WriteBlock(std::string blocker, std::optional<std::string> original);
    std::string blocker_;
    std::optional<std::string> original_;  // a folder set aside
};

}  // namespace tolvex::test
