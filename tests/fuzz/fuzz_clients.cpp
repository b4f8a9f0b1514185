// Fuzz target of the client protocol: the input is what clients send, one
// command a line; a line starting with a digit 1..3 comes from that client,
// "0" makes the client of the next line go away, "k" followed by a digit
// presses that key of the keypad. After each line the frame
// must keep the area's size; the time goes on every few lines so rotation
// and scrolling run too. At the end the model goes through a reload's
// record into a protocol started afresh: it must show the same frame and
// make the same record again.
#include "fuzz_support.h"

#include "base/archive.h"
#include "clients/clients_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 20, HEIGHT = 4;
const CLIENTS_LIMITS LIMITS{.screens = 4, .widgets = 8};

void check_frame(void)
{
    std::vector<std::u32string> rows;
    std::vector<CLIENTS_BAR> bars;
    clients_frame(&rows, &bars);
    bool ok = rows.size() == HEIGHT;
    for (const std::u32string &r : rows) ok = ok && r.size() == WIDTH;
    for (const CLIENTS_BAR &b : bars)
        ok = ok && b.row >= 0 && b.row < HEIGHT && b.col >= 0 && b.col < WIDTH && b.cells > 0 && b.fraction >= 0 &&
             b.fraction <= 1 && (b.vertical ? b.row - b.cells + 1 >= 0 : b.col + b.cells <= WIDTH);
    if (!ok) {
        fprintf(stderr, "check failed: a frame left the area\n");
        abort();
    }
}

// The frame as text: the rows' code points and the bars.
std::u32string frame_text(void)
{
    std::vector<std::u32string> rows;
    std::vector<CLIENTS_BAR> bars;
    std::u32string text = clients_frame(&rows, &bars) ? U"shown" : U"none";
    for (const std::u32string &r : rows) text += r + U"|";
    for (const CLIENTS_BAR &b : bars)
        text += std::u32string{char32_t(b.row), char32_t(b.col), char32_t(b.cells), char32_t(b.vertical),
                               char32_t(b.fraction * 1e6)};
    return text;
}

std::string record_of_model(void)
{
    std::string record;
    ARCHIVE out(&record);
    clients_protocol_handover(out);
    return record;
}

void check_handover(void)
{
    const std::u32string shown = frame_text();
    const std::string record = record_of_model();
    clients_protocol_exit();
    clients_protocol_init(WIDTH, HEIGHT, LIMITS);
    ARCHIVE in{std::string_view(record)};
    clients_protocol_handover(in);
    if (!in.ok() || !in.rest().empty() || frame_text() != shown || record_of_model() != record) {
        fprintf(stderr, "check failed: the model changed through a reload's record\n");
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    clients_protocol_init(WIDTH, HEIGHT, LIMITS);
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    int lines = 0;
    bool leave = false;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.size() == 2 && line[0] == 'k') {
            clients_keypad(line[1] - '0');
            continue;
        }
        int client = 1;
        if (!line.empty() && line[0] >= '0' && line[0] <= '3') {
            client = line[0] - '0';
            line.erase(0, 1);
        }
        if (client == 0) {
            leave = true;
            continue;
        }
        if (leave) clients_gone(client);
        leave = false;
        std::string answer;
        clients_command(client, line.data(), &answer);
        if (++lines % 3 == 0) clients_tick();
        check_frame();
    }
    check_handover();
    clients_protocol_exit();
    return 0;
}
