// Test support: captures every message line and drives a fake monotonic clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CapturedMessage {
    int level;
    std::string text;
};

// Installs a message sink for its lifetime and raises verbose_level to 2 so
// debug lines are seen too (restored afterwards).
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    const std::vector<CapturedMessage> &lines() const;
    bool contains(const std::string &text) const;  // exact text of one line
    std::string joined() const;                    // all texts, one per line
    void clear();
};

// Replaces the monotonic clock for its lifetime; starts at 1000 s.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    static void set_ns(int64_t ns);
    static void advance_ms(int64_t ms);
    static int64_t now_ns();
};
