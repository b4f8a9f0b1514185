#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/clients_protocol.h"

namespace {

class ClientsProtocol : public ::testing::Test {
protected:
    ClientsProtocol()
    {
        clients_protocol_init(20, 4, CLIENTS_LIMITS{.screens = 2, .widgets = 3});
        clients_set_notify(record);
        notes.clear();
    }
    ~ClientsProtocol() override { clients_protocol_exit(); }

    // The answer to one command line of a client.
    static std::string say(const std::string &line, int client = 1)
    {
        std::string copy = line, answer;
        bool open = clients_command(client, copy.data(), &answer);
        return open ? answer : "<bye>";
    }
    static void hello(int client = 1) { say("hello", client); }
    static std::vector<std::string> rows()
    {
        std::vector<std::string> r;
        std::vector<CLIENTS_BAR> b;
        clients_frame(&r, &b);
        return r;
    }
    static std::vector<CLIENTS_BAR> bars()
    {
        std::vector<std::string> r;
        std::vector<CLIENTS_BAR> b;
        clients_frame(&r, &b);
        return b;
    }
    static void record(int client, const char *line) { notes.push_back(std::to_string(client) + ": " + line); }
    static std::vector<std::string> notes;
};

std::vector<std::string> ClientsProtocol::notes;

TEST_F(ClientsProtocol, AnswersEveryCommandAsTheProtocolDoes)
{
    const struct {
        const char *line, *answer;
    } cases[] = {
        {"screen_add s", "huh? Please say hello first\n"},
        {"hello", "connect LCDproc 0.5.9 protocol 0.3 lcd wid 20 hgt 4 cellwid 5 cellhgt 8\n"},
        {"client_set -name {my client}", "success\n"},
        {"screen_add s", "success\n"},
        {"screen_add s", "huh? Screen already exists\n"},
        {"screen_set s -priority foreground -duration 16 -heartbeat off -name {A screen}", "success\n"},
        {"screen_set s -priority sometimes", "huh? Invalid priority\n"},
        {"screen_set s -colour red", "huh? Unknown option\n"},
        {"screen_set s -duration", "huh? Missing value\n"},
        {"screen_set nope -duration 8", "huh? Unknown screen id\n"},
        {"widget_add s w string", "success\n"},
        {"widget_add s w string", "huh? Widget already exists\n"},
        {"widget_add s x sparkle", "huh? Invalid widget type\n"},
        {"widget_add nope x string", "huh? Invalid screen id\n"},
        {"widget_add s x string -in nowhere", "huh? Invalid frame id\n"},
        {"widget_set s w 1 2", "huh? Wrong number of arguments\n"},
        {"widget_set s w one 2 {text}", "huh? Invalid coordinates\n"},
        {"widget_set s w 1 2 \"say \\\"hi\\\"\"", "success\n"},
        {"widget_set s nope 1 2 x", "huh? Unknown widget id\n"},
        {"widget_add s i icon", "success\n"},
        {"widget_set s i 1 1 NO_SUCH_ICON", "huh? Invalid icon name\n"},
        {"widget_add s n num", "success\n"},
        {"widget_add s m num", "huh? Too many widgets\n"},
        {"widget_set s n 1 11", "huh? Invalid value\n"},
        {"widget_del s i", "success\n"},
        {"widget_del s i", "huh? Unknown widget id\n"},
        {"menu_add_item {} C checkbox {CPU} -value on", "huh? Not supported by this server\n"},
        {"key_add Up", "success\n"},
        {"backlight blink", "success\n"},
        {"frobnicate", "huh? Invalid command\n"},
        {"noop", "noop complete\n"},
        {"info", "vitrelune: 20x4 cells of a character display\n"},
        {"screen_add t", "success\n"},
        {"screen_add u", "huh? Too many screens\n"},
        {"screen_del t", "success\n"},
        {"screen_del t", "huh? Unknown screen id\n"},
        {"   ", ""},
        {"bye", "<bye>"},
    };
    for (const auto &c : cases) EXPECT_EQ(say(c.line), c.answer) << c.line;
    EXPECT_EQ(rows()[1], "say \"hi\"            ");
}

TEST_F(ClientsProtocol, DrawsEachWidgetKindInItsCells)
{
    hello();
    for (const char *line : {"screen_add s", "widget_add s t title", "widget_set s t {CPU LOAD}",
                             "widget_add s a string", "widget_set s a 15 2 {clipped at the edge}"})
        ASSERT_EQ(say(line), "success\n") << line;
    say("screen_add v");  // a second screen: s stays on show (it came first)
    EXPECT_EQ(rows(), (std::vector<std::string>{"## CPU LOAD ########", "              clippe", "                    ",
                                                "                    "}));
    EXPECT_EQ(rows()[1].size(), 20u);
    for (const char *line : {"widget_del s a", "widget_add s h hbar", "widget_set s h 3 4 12", "widget_add s v vbar"})
        ASSERT_EQ(say(line), "success\n") << line;
    ASSERT_EQ(say("widget_set s v 20 4 20"), "success\n");
    std::vector<CLIENTS_BAR> b = bars();
    ASSERT_EQ(b.size(), 2u);
    // 12 pixels across: three cells of five, the last two-fifths full.
    EXPECT_EQ(b[0].row, 3);
    EXPECT_EQ(b[0].col, 2);
    EXPECT_EQ(b[0].cells, 3);
    EXPECT_FALSE(b[0].vertical);
    EXPECT_DOUBLE_EQ(b[0].fraction, 12.0 / 15);
    // 20 pixels up from row 4: three cells of eight.
    EXPECT_EQ(b[1].row, 3);
    EXPECT_EQ(b[1].col, 19);
    EXPECT_EQ(b[1].cells, 3);
    EXPECT_TRUE(b[1].vertical);
    EXPECT_DOUBLE_EQ(b[1].fraction, 20.0 / 24);
}

TEST_F(ClientsProtocol, LongScrollerMovesOneCellPerStep)
{
    hello();
    for (const char *line : {"screen_add s", "widget_add s m scroller", "widget_set s m 1 2 5 2 h 2 {abcdefgh}"})
        ASSERT_EQ(say(line), "success\n");
    clients_tick();
    std::string first = rows()[1].substr(0, 5);
    clients_tick();
    EXPECT_TRUE(clients_tick()) << "a moving scroller keeps the screen changing";
    EXPECT_NE(rows()[1].substr(0, 5), first);
    EXPECT_EQ(rows()[1].substr(5), std::string(15, ' ')) << "the scroller stays inside its columns";
}

// The highest priority wins; equals take turns by their duration; a client
// that goes takes its screens; each client hears when its screen shows.
TEST_F(ClientsProtocol, PriorityRotationAndDeparture)
{
    hello(1);
    hello(2);
    auto title = [] { return rows()[0].substr(0, 6); };
    for (const char *line : {"screen_add a", "screen_set a -duration 2", "widget_add a t title", "widget_set a t A"})
        say(line, 1);
    for (const char *line : {"screen_add b", "screen_set b -duration 2", "widget_add b t title", "widget_set b t B"})
        say(line, 2);
    EXPECT_EQ(title(), "## A #");
    clients_tick();
    clients_tick();
    EXPECT_EQ(title(), "## B #");
    clients_tick();
    clients_tick();
    EXPECT_EQ(title(), "## A #");
    say("screen_set b -priority alert", 2);
    EXPECT_EQ(title(), "## B #");
    for (int i = 0; i < 10; i++) clients_tick();
    EXPECT_EQ(title(), "## B #") << "a higher priority does not take turns with a lower one";
    say("screen_set b -priority hidden", 2);
    EXPECT_EQ(title(), "## A #");
    say("screen_set b -priority 32", 2);  // numbers: 1..64 are foreground
    EXPECT_EQ(title(), "## B #");
    clients_gone(2);
    EXPECT_EQ(title(), "## A #");
    say("screen_del a", 1);
    std::vector<std::string> r;
    std::vector<CLIENTS_BAR> b;
    EXPECT_FALSE(clients_frame(&r, &b));
    EXPECT_EQ(r, std::vector<std::string>(4, std::string(20, ' ')));
    EXPECT_EQ(notes, (std::vector<std::string>{"1: listen a\n", "1: ignore a\n", "2: listen b\n", "2: ignore b\n",
                                               "1: listen a\n", "1: ignore a\n", "2: listen b\n", "2: ignore b\n",
                                               "1: listen a\n", "1: ignore a\n", "2: listen b\n", "1: listen a\n"}));
}

TEST_F(ClientsProtocol, ScreensBelongToTheirClient)
{
    hello(1);
    hello(2);
    say("screen_add s", 1);
    EXPECT_EQ(say("screen_add s", 2), "success\n") << "names are per client";
    EXPECT_EQ(say("widget_add s w string", 2), "success\n");
    say("screen_del s", 2);
    EXPECT_EQ(say("widget_add s w string", 1), "success\n");
}

}  // namespace
