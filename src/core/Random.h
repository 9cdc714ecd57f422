// Random draws behind an interface so that tests can fix them.
#pragma once

#include <deque>
#include <random>

namespace velisara {

class Random {
public:
    virtual ~Random() = default;
    // A uniform draw from 0 to n - 1 (n at least 1).
    virtual int Below(int n) = 0;
};

class SystemRandom : public Random {
public:
    SystemRandom() : engine_(std::random_device{}()) {}
    int Below(int n) override { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }

private:
    std::mt19937 engine_;
};

// Gives the queued values in order (each taken modulo n), then zeros.
class ScriptedRandom : public Random {
public:
    ScriptedRandom(std::initializer_list<int> values = {}) : values_(values) {}
    void Queue(std::initializer_list<int> values) { values_.insert(values_.end(), values); }
    int Below(int n) override {
        if (values_.empty()) {
            return 0;
        }
        const int value = values_.front();
        values_.pop_front();
        return value % n;
    }

private:
    std::deque<int> values_;
};

} // namespace velisara
