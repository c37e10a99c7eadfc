#pragma once
// A number that eases towards a target (ease-out cubic); keeps its last value between builds so
// that a rebuild during an animation continues it rather than restarting it.
#include <QEasingCurve>
#include <QVariantAnimation>
#include <functional>

namespace tolvex {

class ShellAnim : public QObject {
public:
    ShellAnim(double start, std::function<void()> onStep, QObject* parent = nullptr)
        : QObject(parent), value_(start), target_(start), onStep_(std::move(onStep)) {
        anim_.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            value_ = v.toDouble();
            if (onStep_) onStep_();
        });
    }
    double value() const { return value_; }
    double target() const { return target_; }
    bool running() const { return anim_.state() == QAbstractAnimation::Running; }

    // Eases to `target` over `ms`; nothing when already heading there.
    void animateTo(double target, int ms) {
        if (target == target_ && (running() || value_ == target)) return;
        target_ = target;
        anim_.stop();
        if (value_ == target) return;
        anim_.setDuration(ms);
        anim_.setStartValue(value_);
        anim_.setEndValue(target);
        anim_.start();
    }
    // Jumps to `value` at once.
    void set(double value) {
        anim_.stop();
        value_ = target_ = value;
    }
    // Ends a running animation at its target.
    void finish() {
        if (!running()) return;
        anim_.setCurrentTime(anim_.duration());
        anim_.stop();
        value_ = target_;
        if (onStep_) onStep_();
    }

private:
    QVariantAnimation anim_;
    double value_;
    double target_;
    std::function<void()> onStep_;
};

}  // namespace tolvex
