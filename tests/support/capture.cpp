#include "support/capture.h"

#include "base/message.h"
#include "runtime/clock.h"

namespace {

std::vector<CapturedMessage> captured;
int saved_verbose = 0;
int64_t fake_now = 0;
int64_t fake_step = 0;
int fake_reads = 0;

void capture_sink(int level, const char *text)
{
    captured.push_back({level, text});
}

int64_t fake_source(void)
{
    fake_reads++;
    return fake_now += fake_step;
}

}  // namespace

MessageCapture::MessageCapture()
{
    captured.clear();
    saved_verbose = verbose_level;
    verbose_level = 2;
    message_set_sink(capture_sink);
}

MessageCapture::~MessageCapture()
{
    message_set_sink(nullptr);
    verbose_level = saved_verbose;
}

const std::vector<CapturedMessage> &MessageCapture::lines() const
{
    return captured;
}

bool MessageCapture::contains(const std::string &text) const
{
    for (const auto &line : captured)
        if (line.text == text) return true;
    return false;
}

std::string MessageCapture::joined() const
{
    std::string all;
    for (const auto &line : captured) all += line.text + "\n";
    return all;
}

void MessageCapture::clear()
{
    captured.clear();
}

FakeClock::FakeClock()
{
    fake_now = int64_t(1000) * 1000000000;
    fake_step = 0;
    fake_reads = 0;
    clock_set_source(fake_source);
}

FakeClock::~FakeClock()
{
    clock_set_source(nullptr);
}

void FakeClock::set_ns(int64_t ns)
{
    fake_now = ns;
}

void FakeClock::advance_ms(int64_t ms)
{
    fake_now += ms * 1000000;
}

void FakeClock::advance_ns(int64_t ns)
{
    fake_now += ns;
}

void FakeClock::set_step_ns(int64_t ns)
{
    fake_step = ns;
}

int64_t FakeClock::now_ns()
{
    return fake_now;
}

int FakeClock::reads()
{
    return fake_reads;
}

void FakeClock::reset_reads()
{
    fake_reads = 0;
}
