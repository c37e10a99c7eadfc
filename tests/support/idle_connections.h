#pragma once
// A flood of idle clients: connections to a loopback port that never send a byte, held open for
// as long as the object lives. Raises this process's open-file limit as far as it may go first.
#include <cstddef>
#include <vector>

namespace tolvex::test {

class IdleConnections {
public:
    // Opens up to `count` connections to 127.0.0.1:`port`, each non-blocking, then waits (up to
    // 60 s in all) until the server's side has taken them.
    IdleConnections(int port, std::size_t count);
    ~IdleConnections();
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // How many connections were established.
    std::size_t established() const { return established_; }

    // The open-file limit this process may have at most, and whether the soft limit could be
    // raised to at least `wanted`.
    static bool raiseFileLimit(std::size_t wanted);

private:
    std::vector<int> fds_;
    std::size_t established_ = 0;
};

}  // namespace tolvex::test
