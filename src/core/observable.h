#pragma once
// Base of every observable state object: explicit notification plus a change counter that
// views can compare instead of subscribing.
#include <QObject>

#include <cstdint>

namespace tolvex {

class Observable : public QObject {
    Q_OBJECT
public:
    explicit Observable(QObject* parent = nullptr) : QObject(parent) {}

    // Bumps the change counter, then tells every listener.
    virtual void notifyListeners() {
        ++changeCount_;
        Q_EMIT changed();
    }
    std::uint64_t changeCount() const { return changeCount_; }

Q_SIGNALS:
    void changed();

private:
    std::uint64_t changeCount_ = 0;
};

}  // namespace tolvex
