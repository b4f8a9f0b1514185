#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/archive.h"
#include "clients/clients_menu.h"
#include "clients/clients_protocol.h"

namespace {

class ClientsProtocol : public ::testing::Test {
protected:
    ClientsProtocol()
    {
        // Without the heartbeat, so the top-right cell shows what the screen has there.
        clients_protocol_init(20, 4, CLIENTS_LIMITS{.screens = 2, .widgets = 3}, CLIENTS_KEYMAP{},
                              CLIENTS_STYLE{.heartbeat = CLIENTS_OFF});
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
    // The rows on show, in UTF-8.
    static std::vector<std::string> rows()
    {
        std::vector<std::u32string> r;
        std::vector<CLIENTS_BAR> b;
        clients_frame(&r, &b);
        std::vector<std::string> utf8;
        for (const std::u32string &row : r) {
            std::string out;
            for (char32_t cp : row) {
                if (cp < 0x80) {
                    out += char(cp);
                } else if (cp < 0x800) {
                    out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
                } else {
                    out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F));
                    out += char(0x80 | (cp & 0x3F));
                }
            }
            utf8.push_back(out);
        }
        return utf8;
    }
    static std::vector<CLIENTS_BAR> bars()
    {
        std::vector<std::u32string> r;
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
        {"screen_add s", "huh? Function returned error \"screen_add\"\n"},
        {"frobnicate", "huh? Invalid command \"frobnicate\"\n"},
        {"hello", "connect LCDproc 0.5.9 protocol 0.3 lcd wid 20 hgt 4 cellwid 5 cellhgt 8\n"},
        {"client_set -name {my client}", "success\n"},
        {"client_set", "huh? Usage: client_set -name <name>\n"},
        {"client_set -colour red", "huh? invalid parameter (colour)\nhuh? invalid parameter (red)\n"},
        {"screen_add s", "success\n"},
        {"screen_add s", "huh? Screen already exists\n"},
        // One answer for each option, as the peer server gives them.
        {"screen_set s -priority foreground -duration 16 -heartbeat off -name {A screen}",
         "success\nsuccess\nsuccess\nsuccess\n"},
        {"screen_set s priority info", "success\n"},
        {"screen_set s -priority sometimes", "huh? invalid argument at -priority\n"},
        {"screen_set s -priority 0", "huh? invalid argument at -priority\n"},
        {"screen_set s -colour red", "huh? invalid parameter\nhuh? invalid parameter\n"},
        {"screen_set s -duration", "huh? -duration requires a parameter\n"},
        {"screen_set s -backlight blink -backlight sometimes", "success\nhuh? unknown backlight mode\nsuccess\n"},
        {"screen_set s", "huh? What do you want to set?\n"},
        {"screen_set nope -duration 8", "huh? Unknown screen id\n"},
        {"widget_add s w string", "success\n"},
        {"widget_add s w string", "success\n"},
        {"widget_add s x sparkle", "huh? Invalid widget type\n"},
        {"widget_add nope x string", "huh? Invalid screen id\n"},
        {"widget_add s x string -in nowhere", "huh? Error finding frame\n"},
        {"widget_add s x string -in w", "huh? Error finding frame\n"},
        {"widget_set s w 1 2", "huh? Wrong number of arguments\n"},
        {"widget_set s w one 2 {text}", "huh? Invalid coordinates\n"},
        {"widget_set s w -2 4 {text}", "huh? Invalid coordinates\n"},
        {"widget_set s w 1 2 \"say \\\"hi\\\"\"", "success\n"},
        {"widget_set s nope 1 2 x", "huh? Unknown widget id\n"},
        {"widget_set nope nope 1 2 x", "huh? Unknown screen id\n"},
        {"widget_set s w", "huh? Usage: widget_set <screenid> <widgetid> <widget-SPECIFIC-data>\n"},
        {"widget_add s i icon", "success\n"},
        {"widget_set s i 1 1 NO_SUCH_ICON", "huh? Invalid icon name\n"},
        {"widget_add s n num", "success\n"},
        {"widget_add s m num", "huh? Too many widgets\n"},
        {"widget_set s n 1 -1", "huh? Invalid number\nsuccess\n"},
        {"widget_del s i", "success\n"},
        {"widget_del s i", "huh? Invalid widget id\n"},
        {"widget_del nope i", "huh? Invalid screen id\n"},
        {"key_add Up", "success\n"},
        {"client_add_key", "huh? Usage: client_add_key [-exclusively|-shared] {<key>}+\n"},
        {"client_add_key -sometimes Up", "huh? Invalid option: -sometimes\nsuccess\n"},
        {"client_del_key", "huh? Usage: client_del_key {<key>}+\n"},
        {"screen_add_key nope Up", "huh? Unknown screen id\n"},
        {"screen_add_key s", "huh? Usage: screen_add_key <screenid> {<key>}+\n"},
        {"backlight blink", "success\n"},
        {"backlight", "huh? Usage: backlight {on|off|toggle|blink|flash}\n"},
        {"output 3", "success\n"},
        {"output loud", "huh? invalid parameter...\n"},
        {"sleep 100", "sleeping 60 seconds\nhuh? ignored (not fully implemented)\n"},
        {"sleep", "huh? Usage: sleep <secs>\n"},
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
    clients_tick();
    EXPECT_EQ(rows()[1], "say \"hi\"            ");
}

TEST_F(ClientsProtocol, DrawsEachWidgetKindInItsCells)
{
    hello();
    for (const char *line : {"screen_add s", "widget_add s t title", "widget_set s t {CPU LOAD}",
                             "widget_add s a string", "widget_set s a 15 2 {clipped at the edge}"})
        ASSERT_EQ(say(line), "success\n") << line;
    say("screen_add v");  // a second screen: s stays on show (it came first)
    clients_tick();
    EXPECT_EQ(rows(), (std::vector<std::string>{"██ CPU LOAD ████████", "              clippe", "                    ",
                                                "                    "}));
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

// The protocol's drawing on a roomier server than the fixture's.
class ClientsDrawing : public ClientsProtocol {
protected:
    explicit ClientsDrawing(int height = 4, CLIENTS_STYLE style = CLIENTS_STYLE{.heartbeat = CLIENTS_OFF})
    {
        clients_protocol_exit();
        clients_protocol_init(20, height, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, style);
        clients_set_notify(record);
        hello();
        say("screen_add s");
    }
    static void run(std::initializer_list<const char *> lines)
    {
        for (const char *line : lines) ASSERT_EQ(say(line), "success\n") << line;
    }
    // The cells of row r from col, n of them (code points, in UTF-8).
    static std::string cells(int r, int col, int n)
    {
        std::vector<std::u32string> rr;
        std::vector<CLIENTS_BAR> b;
        clients_frame(&rr, &b);
        std::u32string part = rr.at(size_t(r)).substr(size_t(col), size_t(n));
        std::string out;
        for (char32_t cp : part) {
            char32_t one[2] = {cp, 0};
            out += utf8(one);
        }
        return out;
    }
    static std::string utf8(const char32_t *text)
    {
        std::string out;
        for (; *text; text++) {
            char32_t cp = *text;
            if (cp < 0x80) {
                out += char(cp);
            } else if (cp < 0x800) {
                out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
            } else {
                out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }
};

// Scrollers move as the peer server moves them: h goes back and forth
// resting a step at either end, m wraps round with half its width of
// blanks between, v goes back and forth over its lines. The views repeat in
// the order given, whatever the frame they start at.
TEST_F(ClientsDrawing, ScrollersMoveByTheirDirection)
{
    const struct {
        const char *set;
        int row, col, cells, rows;
        std::vector<std::string> cycle;  // a view's rows joined by '|'
    } cases[] = {
        {"widget_set s w 1 1 6 1 h 1 {abcdefghij}",
         0,
         0,
         6,
         1,
         {"abcdef", "bcdefg", "cdefgh", "defghi", "efghij", "efghij", "defghi", "cdefgh", "bcdefg", "abcdef"}},
        {"widget_set s w 1 1 6 1 m 1 {abcdefghij}",
         0,
         0,
         6,
         1,
         {"abcdef", "bcdefg", "cdefgh", "defghi", "efghij", "fghij ", "ghij  ", "hij   ", "ij   a", "j   ab", "   abc",
          "  abcd", " abcde"}},
        {"widget_set s w 8 1 10 2 v 1 {abcdefghijkl}",
         0,
         7,
         3,
         2,
         {"abc|def", "def|ghi", "ghi|jkl", "ghi|jkl", "def|ghi", "abc|def"}},
        {"widget_set s w 1 2 6 2 h 2 {abcdefg}",
         1,
         0,
         6,
         1,
         {"abcdef", "abcdef", "bcdefg", "bcdefg", "bcdefg", "bcdefg", "abcdef", "abcdef"}},
        {"widget_set s w 1 2 6 2 m -2 {abcdefg}", 1, 0, 6, 1, {"abcdef", "cdefg ", "efg   ", "g   ab", "  abcd"}},
        {"widget_set s w 1 2 6 2 h 0 {abcdefg}", 1, 0, 6, 1, {"abcdef"}},
        {"widget_set s w 1 2 12 2 m 1 {short}", 1, 0, 12, 1, {"short       "}},
    };
    run({"widget_add s w scroller"});
    for (const auto &c : cases) {
        ASSERT_EQ(say(c.set), "success\n") << c.set;
        auto view = [&] {
            clients_tick();
            std::string v;
            for (int r = 0; r < c.rows; r++) v += (r ? "|" : "") + cells(c.row + r, c.col, c.cells);
            return v;
        };
        std::vector<std::string> seen;
        for (size_t n = 0; n < 3 * c.cycle.size(); n++) seen.push_back(view());
        bool follows = false;
        for (size_t k = 0; k < c.cycle.size() && !follows; k++) {
            follows = true;
            for (size_t n = 0; n < seen.size(); n++) follows = follows && seen[n] == c.cycle[(k + n) % c.cycle.size()];
        }
        EXPECT_TRUE(follows) << c.set << ": " << ::testing::PrintToString(seen);
        EXPECT_EQ(cells(c.row, c.col + c.cells, 20 - c.col - c.cells), std::string(size_t(20 - c.col - c.cells), ' '))
            << c.set << ": nothing beyond its columns";
    }
}

// A title too long for its row goes back and forth between the blocks, a
// step each frame at the fastest title speed.
TEST_F(ClientsDrawing, LongTitleScrolls)
{
    run({"widget_add s t title", "widget_set s t {A title longer than the row}"});
    std::vector<std::string> seen;
    for (int i = 0; i < 40; i++) {
        clients_tick();
        seen.push_back(cells(0, 0, 20));
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), "██ A title longer ██"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "██ r than the row ██"), seen.end());
    for (const std::string &row : seen) EXPECT_EQ(row.substr(0, 7), "██ ") << row;
    EXPECT_NE(seen[0], seen[1]);
}

// Big digits: three cells wide and four rows high on four rows, two rows on
// two or three, the plain digit on one; the colon is one cell wide.
TEST_F(ClientsDrawing, NumIsABigDigit)
{
    run({"widget_add s a num", "widget_set s a 2 8", "widget_add s b num", "widget_set s b 5 10", "widget_add s c num",
         "widget_set s c 6 1"});
    clients_tick();
    const char *const expected[4] = {" █▀█ ▄█ ", " █▄█▀ █ ", " █ █▄ █ ", " █▄█ ▄█▄"};
    for (int r = 0; r < 4; r++) EXPECT_EQ(cells(r, 0, 8), expected[r]) << "row " << r + 1;
}

TEST(ClientsNum, ShortAreasTakeSmallerDigits)
{
    const struct {
        int height;
        std::vector<std::u32string> rows;  // the first four cells of each row
    } cases[] = {
        {3, {U"█\uE000█•", U"█▄█•", U"    "}},
        {2, {U"█\uE000█•", U"█▄█•"}},
        {1, {U"8  :"}},
    };
    for (const auto &c : cases) {
        clients_protocol_init(20, c.height, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{},
                              CLIENTS_STYLE{.heartbeat = CLIENTS_OFF});
        std::string answer;
        for (const char *line : {"hello", "screen_add s", "widget_add s a num", "widget_set s a 1 8",
                                 "widget_add s b num", "widget_set s b 4 10"}) {
            std::string copy = line;
            clients_command(1, copy.data(), &answer);
        }
        clients_tick();
        std::vector<std::u32string> rows;
        std::vector<CLIENTS_BAR> bars;
        clients_frame(&rows, &bars);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t r = 0; r < rows.size(); r++) EXPECT_EQ(rows[r].substr(0, 4), c.rows[r]) << c.height << " rows";
        clients_protocol_exit();
    }
}

// Every named icon is a symbol of its own (drawn as a letter: from the ROM,
// a user character or a stand-in); names are taken in any case.
TEST_F(ClientsDrawing, IconsAreSymbols)
{
    const char *const names[] = {"BLOCK_FILLED",
                                 "HEART_OPEN",
                                 "HEART_FILLED",
                                 "ARROW_UP",
                                 "ARROW_DOWN",
                                 "ARROW_LEFT",
                                 "ARROW_RIGHT",
                                 "CHECKBOX_OFF",
                                 "CHECKBOX_ON",
                                 "CHECKBOX_GRAY",
                                 "SELECTOR_AT_LEFT",
                                 "SELECTOR_AT_RIGHT",
                                 "ELLIPSIS",
                                 "STOP",
                                 "PAUSE",
                                 "PLAY",
                                 "PLAYR",
                                 "FF",
                                 "FR",
                                 "NEXT",
                                 "PREV",
                                 "REC"};
    run({"widget_add s i icon"});
    std::vector<std::string> seen;
    for (const char *name : names) {
        ASSERT_EQ(say(std::string("widget_set s i 3 2 ") + name), "success\n") << name;
        clients_tick();
        std::string cell = cells(1, 2, 1);
        EXPECT_GT(cell.size(), 1u) << name << " is drawn as " << cell;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), cell), seen.end()) << name << " looks like another icon";
        seen.push_back(cell);
    }
    ASSERT_EQ(say("widget_set s i 3 2 pause"), "success\n");
    clients_tick();
    EXPECT_EQ(cells(1, 2, 1), "⏸");
}

// A frame shows its contents through its rectangle only, placed from its
// corner, and scrolls them a line each speed frames round the lines that do
// not fit; deleting it deletes them.
TEST_F(ClientsDrawing, FrameClipsAndScrollsItsContents)
{
    run({"widget_add s f frame", "widget_set s f 2 2 8 3 7 4 v 2", "widget_add s a string -in f",
         "widget_set s a 1 1 {row one is long}", "widget_add s b string -in f", "widget_set s b 2 2 {row two}",
         "widget_add s c string -in f", "widget_set s c 1 3 {row three}", "widget_add s out string",
         "widget_set s out 1 1 {outside}"});
    std::vector<std::string> seen;
    for (int i = 0; i < 12; i++) {
        clients_tick();
        seen.push_back(cells(1, 0, 10) + "|" + cells(2, 0, 10));
    }
    for (const char *view : {" row one  |  row tw  ", "  row tw  | row thr  ", " row thr  |          "})
        EXPECT_NE(std::find(seen.begin(), seen.end(), view), seen.end())
            << view << " in " << ::testing::PrintToString(seen);
    for (const std::string &v : seen) EXPECT_EQ(v.find("long"), std::string::npos) << v;
    EXPECT_EQ(cells(0, 0, 8), "outside ");
    run({"widget_del s f"});
    EXPECT_EQ(say("widget_del s a"), "huh? Invalid widget id\n");
    clients_tick();
    EXPECT_EQ(cells(1, 0, 10) + cells(2, 0, 10), std::string(20, ' '));
}

// The heartbeat is the top-right cell: the server's Heartbeat decides, or
// when it is open each screen's -heartbeat (on unless it says off).
TEST(ClientsHeartbeat, ServerThenScreenDecides)
{
    const struct {
        CLIENTS_SWITCH server;
        const char *screen;  // -heartbeat value, "" none
        bool beats;
    } cases[] = {
        {CLIENTS_OPEN, "", true},  {CLIENTS_OPEN, "off", false}, {CLIENTS_OPEN, "on", true},
        {CLIENTS_ON, "off", true}, {CLIENTS_OFF, "on", false},   {CLIENTS_OFF, "", false},
    };
    for (const auto &c : cases) {
        clients_protocol_init(20, 4, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, CLIENTS_STYLE{.heartbeat = c.server});
        std::string answer, set = std::string("screen_set s -heartbeat ") + c.screen;
        for (std::string line : {std::string("hello"), std::string("screen_add s"), set})
            clients_command(1, line.data(), &answer);
        std::set<char32_t> corner;
        for (int i = 0; i < 20; i++) {
            clients_tick();
            std::vector<std::u32string> rows;
            std::vector<CLIENTS_BAR> bars;
            clients_frame(&rows, &bars);
            corner.insert(rows[0][19]);
        }
        if (c.beats)
            EXPECT_EQ(corner, (std::set<char32_t>{U'\u2665', U'\u2661'})) << c.server << " " << c.screen;
        else
            EXPECT_EQ(corner, std::set<char32_t>{U' '}) << c.server << " " << c.screen;
        clients_protocol_exit();
    }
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
// that goes takes its screens; each client hears when its screen shows, at
// the frame after the command (so after its answer).
TEST_F(ClientsProtocol, PriorityRotationAndDeparture)
{
    hello(1);
    hello(2);
    auto title = [] {
        clients_tick();
        return rows()[0].substr(0, 8);  // two blocks of three bytes
    };
    for (const char *line : {"screen_add a", "screen_set a -duration 2", "widget_add a t title", "widget_set a t A"})
        say(line, 1);
    for (const char *line : {"screen_add b", "screen_set b -duration 2", "widget_add b t title", "widget_set b t B"})
        say(line, 2);
    EXPECT_TRUE(notes.empty()) << "nothing shows before the next frame";
    EXPECT_EQ(title(), "██ A");
    clients_tick();
    EXPECT_EQ(title(), "██ B");
    clients_tick();
    EXPECT_EQ(title(), "██ A");
    say("screen_set b -priority alert", 2);
    EXPECT_EQ(title(), "██ B");
    for (int i = 0; i < 10; i++) clients_tick();
    EXPECT_EQ(title(), "██ B") << "a higher priority does not take turns with a lower one";
    say("screen_set b -priority hidden", 2);
    EXPECT_EQ(title(), "██ A");
    say("screen_set b -priority 32", 2);  // numbers: 1..64 are foreground
    EXPECT_EQ(title(), "██ B");
    clients_gone(2);
    EXPECT_EQ(title(), "██ A");
    EXPECT_EQ(say("screen_del a", 1), "success\n");
    std::vector<std::u32string> r;
    std::vector<CLIENTS_BAR> b;
    EXPECT_FALSE(clients_frame(&r, &b));
    EXPECT_EQ(r, std::vector<std::u32string>(4, std::u32string(20, U' ')));
    EXPECT_EQ(notes, (std::vector<std::string>{"1: listen a\n", "1: ignore a\n", "2: listen b\n", "2: ignore b\n",
                                               "1: listen a\n", "1: ignore a\n", "2: listen b\n", "2: ignore b\n",
                                               "1: listen a\n", "1: ignore a\n", "2: listen b\n", "1: listen a\n",
                                               "1: ignore a\n"}));
}

// A screen given a time-out is shown that many frames and then deleted,
// its client told "ignore" first; the next screen comes on.
TEST_F(ClientsProtocol, ScreenTimesOutWhileShown)
{
    hello();
    for (const char *line :
         {"screen_add base", "widget_add base w string", "widget_set base w 1 1 base", "screen_add alert",
          "screen_set alert -priority alert -timeout 3", "widget_add alert w string", "widget_set alert w 1 1 ALERT"})
        say(line);
    EXPECT_EQ(rows()[0].substr(0, 5), "     ") << "nothing is shown before the first frame";
    clients_tick();
    EXPECT_EQ(rows()[0].substr(0, 5), "ALERT");
    clients_tick();
    clients_tick();
    EXPECT_EQ(rows()[0].substr(0, 5), "ALERT");
    clients_tick();
    EXPECT_EQ(rows()[0].substr(0, 5), "base ");
    EXPECT_EQ(say("screen_del alert"), "huh? Unknown screen id\n");
    EXPECT_EQ(notes, (std::vector<std::string>{"1: listen alert\n", "1: ignore alert\n", "1: listen base\n"}));
}

// A client's text is UTF-8 when it is valid UTF-8 throughout, else each
// byte is an ISO-8859-1 letter.
TEST_F(ClientsProtocol, TextIsUtf8ElseLatin1)
{
    hello();
    say("screen_add s");
    const struct {
        const char *sent, *shown;
    } cases[] = {
        {"Gr\xC3\xB6\xC3\x9F"
         "e 21.5\xC2\xB0"
         "C",
         "Größe 21.5°C"},
        {"Gr\xF6\xDF"
         "e 21.5\xB0"
         "C",
         "Größe 21.5°C"},
        {"\xE2\x82\xAC 5", "€ 5"},
        {"caf\xC3\xA9 \xE9", "cafÃ© é"},    // one bad byte: all of it is Latin-1
        {"\xC0\xAF", "À¯"},                 // an overlong form is no UTF-8
        {"\xED\xA0\x80", "í\u00A0\u0080"},  // nor a surrogate
        {"ab\xC3", "abÃ"},                  // nor a sequence the end cuts short
    };
    say("widget_add s w string");
    for (const auto &c : cases) {
        ASSERT_EQ(say(std::string("widget_set s w 1 1 {") + c.sent + "}"), "success\n");
        clients_tick();
        std::string row = rows()[0];
        EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.shown) << c.sent;
    }
}

// A key goes to the client that holds it exclusively, else to the shown
// screen's client if that screen or that client holds it (shared); a key
// nobody holds is left to the layout.
TEST_F(ClientsProtocol, KeysGoToTheirHolder)
{
    hello(1);
    hello(2);
    say("screen_add one", 1);
    say("screen_add two", 2);
    say("screen_set two -priority foreground", 2);
    clients_tick();                               // two is on show
    say("client_add_key Up Down", 1);             // shared: only while 1's screen shows
    say("client_add_key -exclusively Enter", 1);  // always
    say("screen_add_key two Left", 2);
    say("client_add_key -shared Right", 2);
    const int UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, CONFIRM = 4, CANCEL = 5;
    const struct {
        int position;
        const char *note;  // "" when no client takes it
    } cases[] = {
        {UP, ""},     {DOWN, ""}, {LEFT, "2: key Left\n"}, {RIGHT, "2: key Right\n"}, {CONFIRM, "1: key Enter\n"},
        {CANCEL, ""},
    };
    notes.clear();
    for (const auto &c : cases) {
        notes.clear();
        EXPECT_EQ(clients_keypad(c.position), *c.note != '\0') << c.position;
        EXPECT_EQ(notes.empty() ? "" : notes[0], c.note) << c.position;
    }
    say("screen_del_key two Left", 2);
    say("client_del_key Right", 2);
    say("screen_set one -priority alert", 1);
    clients_tick();
    notes.clear();
    EXPECT_FALSE(clients_keypad(LEFT));
    EXPECT_TRUE(clients_keypad(UP));
    EXPECT_FALSE(clients_keypad(RIGHT));
    EXPECT_EQ(notes, (std::vector<std::string>{"1: key Up\n"}));
    clients_gone(1);
    EXPECT_FALSE(clients_keypad(CONFIRM)) << "a client's keys go with it";
}

// An owner's MaxPriority holds every screen at it: an input screen then
// takes turns with the alert ones instead of pushing them off.
TEST(ClientsMaxPriority, HoldsScreensBelowIt)
{
    clients_protocol_init(20, 2, CLIENTS_LIMITS{.max_priority = clients_priority_class("alert")});
    std::string answer;
    for (const char *line :
         {"hello", "screen_add a", "screen_set a -priority input -duration 2", "widget_add a w string",
          "widget_set a w 1 1 A", "screen_add b", "screen_set b -priority alert -duration 2", "widget_add b w string",
          "widget_set b w 1 1 B", "screen_add c"}) {
        std::string copy = line;
        clients_command(1, copy.data(), &answer);
    }
    std::string seen;
    for (int i = 0; i < 8; i++) {
        clients_tick();
        std::vector<std::u32string> rows;
        std::vector<CLIENTS_BAR> bars;
        clients_frame(&rows, &bars);
        seen += char(rows[0][0]);
    }
    EXPECT_EQ(seen, "AABBAABB");
    EXPECT_EQ(clients_priority_class("Input"), 5);
    EXPECT_EQ(clients_priority_class("urgent"), -1);
    clients_protocol_exit();
}

// The backlight the clients want: the server's Backlight, or when it is
// open the screen on show's -backlight, or when that is open its client's
// backlight command, frame by frame.
TEST(ClientsBacklight, ServerThenScreenThenClientDecides)
{
    const struct {
        CLIENTS_SWITCH server;
        const char *screen;  // -backlight value, "" none
        const char *client;  // backlight commands, "" none
        const char *frames;  // the wish at 16 frames: '1', '0', '-' for none
    } cases[] = {
        {CLIENTS_OPEN, "", "", "----------------"},
        {CLIENTS_OPEN, "off", "", "0000000000000000"},
        {CLIENTS_OPEN, "on", "", "1111111111111111"},
        {CLIENTS_ON, "off", "", "1111111111111111"},
        {CLIENTS_OFF, "on", "", "0000000000000000"},
        {CLIENTS_OPEN, "toggle", "", "0000000000000000"},
        {CLIENTS_OPEN, "blink", "", "1110000111100001"},
        {CLIENTS_OPEN, "flash", "", "1111111011111110"},
        {CLIENTS_OPEN, "", "off", "0000000000000000"},
        {CLIENTS_OPEN, "open", "blink", "1110000111100001"},
        {CLIENTS_OPEN, "", "toggle", "0000000000000000"},
        {CLIENTS_OPEN, "", "off toggle", "1111111111111111"},
        {CLIENTS_OPEN, "", "off sometimes", "0000000000000000"},
        {CLIENTS_OPEN, "", "off open", "----------------"},
        {CLIENTS_OPEN, "on", "off", "1111111111111111"},
        {CLIENTS_ON, "", "off", "1111111111111111"},
        {CLIENTS_OFF, "", "on", "0000000000000000"},
    };
    for (const auto &c : cases) {
        clients_protocol_init(20, 4, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, CLIENTS_STYLE{.backlight = c.server});
        std::string answer, set = std::string("screen_set s -backlight ") + c.screen;
        std::vector<std::string> lines = {"hello", "screen_add s", set};
        std::istringstream modes(c.client);
        for (std::string mode; modes >> mode;) lines.push_back("backlight " + mode);
        for (std::string &line : lines) clients_command(1, line.data(), &answer);
        std::string seen;
        for (int i = 0; i < 16; i++) {
            clients_tick();
            int want = clients_backlight();
            seen += want < 0 ? '-' : char('0' + want);
        }
        EXPECT_EQ(seen, c.frames) << c.server << " " << c.screen << " " << c.client;
        clients_protocol_exit();
    }
}

// output sets the bits of the display's outputs, the last word holding.
TEST(ClientsOutputs, TheLastClientsBitsHold)
{
    clients_protocol_init(20, 4, CLIENTS_LIMITS{});
    int bits = 7;
    EXPECT_FALSE(clients_outputs(&bits)) << "no client has set them";
    const struct {
        int client;
        const char *line, *answer;
        int bits;
    } steps[] = {
        {1, "output 5", "success\n", 5},
        {2, "output on", "success\n", -1},
        {1, "output loud", "huh? invalid parameter...\n", -1},
        {2, "output off", "success\n", 0},
        {1, "output", "huh? Usage: output {on|off|<num>}\n", 0},
        {1, "output 0x3", "huh? invalid parameter...\n", 0},
        {2, "output 128", "success\n", 128},
    };
    for (int client : {1, 2}) {
        std::string answer, hello = "hello";
        clients_command(client, hello.data(), &answer);
    }
    for (const auto &s : steps) {
        std::string answer, line = s.line;
        clients_command(s.client, line.data(), &answer);
        EXPECT_EQ(answer, s.answer) << s.line;
        EXPECT_TRUE(clients_outputs(&bits));
        EXPECT_EQ(bits, s.bits) << s.line;
    }
    clients_protocol_exit();
    EXPECT_FALSE(clients_outputs(&bits));
}

// Keys reach clients under the names the Keys mapping gives them.
TEST(ClientsKeys, NamesComeFromTheMapping)
{
    CLIENTS_KEYMAP keys;
    keys.names[4] = "Select";
    clients_protocol_init(16, 2, CLIENTS_LIMITS{}, keys);
    static std::string heard;
    clients_set_notify([](int, const char *line) { heard += line; });
    std::string answer;
    char hello[] = "hello", add[] = "client_add_key -exclusively Select";
    clients_command(7, hello, &answer);
    clients_command(7, add, &answer);
    EXPECT_TRUE(clients_keypad(4));
    EXPECT_EQ(heard, "key Select\n");
    clients_protocol_exit();
    heard.clear();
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

// ---------------------------------------------------------------- menus

namespace {

const int UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, ENTER = 4, ESCAPE = 5;

class ClientsMenu : public ClientsDrawing {
protected:
    // The notes a key press brings (menu events), joined.
    static std::string press(int key)
    {
        notes.clear();
        EXPECT_TRUE(clients_keypad(key)) << key;
        std::string all;
        for (const std::string &n : notes) all += n;
        return all;
    }
    static std::string row(int r)
    {
        clients_tick();
        std::string text = cells(r, 0, 20);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

}  // namespace

// The menu commands answer in the peer's words, an answer for each option
// that cannot be taken and then success.
TEST_F(ClientsMenu, AnswersAsThePeer)
{
    const struct {
        const char *line, *answer;
    } cases[] = {
        {"menu_add_item \"\" 1 action {You can say A}", "huh? You need to give your client a name first\n"},
        {"client_set -name {lcdexec vm}", "success\n"},
        {"menu_add_item \"\" 1 action {You can say A}", "success\n"},
        {"menu_set_item \"\" 1 -menu_result quit", "success\n"},
        {"menu_add_item \"\" 3 menu {A menu}", "success\n"},
        {"menu_add_item 3 5 menu {Show environment}", "success\n"},
        {"menu_add_item 5 6 slider -text Slider -value 5 -minvalue 0 -maxvalue 10 -mintext 0 -maxtext 10 -stepsize 1",
         "success\n"},
        {"menu_add_item 5 7 ring -text Ring -value 0 -strings \"Eins\tZwei\tDrei\"", "success\n"},
        {"menu_add_item 5 10 checkbox -text Checkbox -value on -allow_gray true", "success\n"},
        {"menu_add_item 5 11 ip -text IP -value 10.230.2.2 -v6 false", "success\n"},
        {"menu_add_item 5 1 action dup", "huh? Item id already in use\n"},
        {"menu_add_item nope 20 action x", "huh? Cannot find menu id\n"},
        {"menu_add_item 5 21 sparkle x", "huh? Invalid menuitem type\n"},
        {"menu_add_item 5 22 checkbox -text x -value maybe",
         "huh? Could not interpret value at option: \"-value\"\nsuccess\n"},
        {"menu_add_item 5 23", "huh? Usage: menu_add_item <menuid> <newitemid> <type> [<text>] [<option>]+\n"},
        {"menu_set_item 5 7 -value 2", "success\n"},
        {"menu_set_item 5 99 -value 2", "huh? Cannot find item\n"},
        {"menu_set_item 5 7 -bogus 2", "huh? Unknown option: \"-bogus\"\nhuh? Found non-option: \"2\"\nsuccess\n"},
        {"menu_del_item 5 99", "huh? Cannot find item\n"},
        {"menu_del_item 5 7", "success\n"},
        {"menu_goto nope", "huh? Cannot find menu id\n"},
        {"menu_set_main nope", "huh? Cannot find menu id\n"},
        {"menu_set_main \"\"", "success\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(say(c.line), c.answer) << c.line;
    notes.clear();
    EXPECT_EQ(say("menu_goto 3"), "success\n");
    EXPECT_EQ(say("menu_goto 5"), "success\n");
    EXPECT_EQ(say("menu_del_item \"\" 3"), "success\n");
    EXPECT_EQ(notes,
              (std::vector<std::string>{"1: menuevent enter 3\n", "1: menuevent leave 3\n", "1: menuevent enter 5\n",
                                        "1: menuevent leave 5\n", "1: menuevent enter _client_menu_\n"}));
}

// lcdexec's way: its items in its own menu; Escape opens the main menu,
// which lists each client's menu by its name; Enter goes in and chooses.
TEST_F(ClientsMenu, MainMenuHoldsTheClientsMenus)
{
    run({"client_set -name {lcdexec vm}", "menu_add_item \"\" 1 action {You can say A}",
         "menu_set_item \"\" 1 -menu_result quit", "menu_add_item \"\" 2 action {Or you can say B}",
         "menu_add_item \"\" 3 menu {A menu}", "menu_add_item 3 4 action P", "widget_add s w string",
         "widget_set s w 1 2 {the screen}"});
    EXPECT_EQ(row(1), "the screen");
    EXPECT_EQ(press(ESCAPE), "");
    EXPECT_EQ(row(0), "██ Main Menu ███████");
    EXPECT_EQ(row(1), ">lcdexec vm       >");
    EXPECT_EQ(press(ENTER), "1: menuevent enter _client_menu_\n");
    EXPECT_EQ(row(0), "██ lcdexec vm ██████");
    EXPECT_EQ(row(1), ">You can say A");
    EXPECT_EQ(row(2), " Or you can say B");
    EXPECT_EQ(row(3), " A menu           >");
    EXPECT_EQ(press(UP), "");
    EXPECT_EQ(row(3), ">A menu           >");
    EXPECT_EQ(press(ENTER), "1: menuevent leave _client_menu_\n1: menuevent enter 3\n");
    EXPECT_EQ(row(1), ">P");
    EXPECT_EQ(press(ENTER), "1: menuevent select 4\n");
    EXPECT_TRUE(clients_menu_open()) << "an action of result none leaves the menu open";
    EXPECT_EQ(press(ESCAPE), "1: menuevent leave 3\n1: menuevent enter _client_menu_\n");
    EXPECT_EQ(row(3), ">A menu           >") << "back at the entry it came from";
    EXPECT_EQ(press(DOWN), "");
    EXPECT_EQ(press(ENTER), "1: menuevent select 1\n1: menuevent leave _client_menu_\n");
    EXPECT_FALSE(clients_menu_open()) << "result quit closes the menu";
    EXPECT_EQ(row(1), "the screen");
    EXPECT_EQ(press(ESCAPE), "");
    EXPECT_EQ(press(ESCAPE), "") << "Escape at the main menu closes it";
    EXPECT_FALSE(clients_menu_open());
    clients_gone(1);
    notes.clear();
    EXPECT_FALSE(clients_keypad(ESCAPE)) << "no menu left to open: the key is the layout's";
}

// Each kind of item as the keypad changes it, and what its client hears.
TEST_F(ClientsMenu, ItemsTellTheirChanges)
{
    run({"client_set -name Client", "menu_add_item \"\" c checkbox -text Box -value off -allow_gray true",
         "menu_add_item \"\" r ring -text Ring -value 0 -strings \"Eins\tZwei\tDrei\"",
         "menu_add_item \"\" s slider -text Level -value 5 -minvalue 0 -maxvalue 10 -stepsize 5 -mintext lo "
         "-maxtext hi",
         "menu_add_item \"\" n numeric -text Count -value 9 -minvalue 0 -maxvalue 10",
         "menu_add_item \"\" a alpha -text Name -value ab -maxlength 4 -allow_noncaps true",
         "menu_add_item \"\" i ip -text Addr -value 10.0.0.1", "menu_set_main \"\""});
    EXPECT_EQ(press(ESCAPE), "1: menuevent enter _client_menu_\n");
    EXPECT_EQ(row(0), "██ Client ██████████");
    EXPECT_EQ(row(1), ">Box              ☐");
    EXPECT_EQ(press(ENTER), "1: menuevent update c on\n");
    EXPECT_EQ(press(ENTER), "1: menuevent update c gray\n");
    EXPECT_EQ(press(RIGHT), "1: menuevent update c off\n");
    press(DOWN);
    EXPECT_EQ(row(2), ">Ring          Eins");
    EXPECT_EQ(press(ENTER), "1: menuevent update r 1\n");
    EXPECT_EQ(press(LEFT), "1: menuevent update r 0\n");
    EXPECT_EQ(press(LEFT), "1: menuevent update r 2\n");
    press(DOWN);
    EXPECT_EQ(press(ENTER), "1: menuevent enter s\n");
    EXPECT_EQ(row(0), "██ Level ███████████");
    EXPECT_EQ(row(2), "lo       5        hi");
    EXPECT_EQ(press(RIGHT), "1: menuevent plus s 10\n");
    EXPECT_EQ(press(RIGHT), "") << "at its maximum";
    EXPECT_EQ(press(DOWN), "1: menuevent minus s 5\n");
    EXPECT_EQ(press(ENTER), "1: menuevent leave s\n");
    press(DOWN);
    EXPECT_EQ(press(ENTER), "1: menuevent enter n\n");
    EXPECT_EQ(press(UP), "");
    EXPECT_EQ(press(UP), "");
    EXPECT_EQ(row(1), " 10");
    EXPECT_EQ(press(ENTER), "1: menuevent update n 10\n1: menuevent leave n\n");
    press(DOWN);
    EXPECT_EQ(press(ENTER), "1: menuevent enter a\n");
    press(RIGHT);
    press(RIGHT);
    EXPECT_EQ(press(UP), "");  // a third letter: the first one allowed
    EXPECT_EQ(row(1), " abA");
    EXPECT_EQ(press(ENTER), "1: menuevent update a abA\n1: menuevent leave a\n");
    press(DOWN);
    EXPECT_EQ(press(ENTER), "1: menuevent enter i\n");
    for (int i = 0; i < 7; i++) press(RIGHT);
    EXPECT_EQ(press(UP), "");  // 10.0.0.1 becomes 10.0.0.2
    EXPECT_EQ(press(ENTER), "1: menuevent update i 10.0.0.2\n1: menuevent leave i\n");
    press(ENTER);
    press(LEFT);
    press(DOWN);  // 10.0.0.2 then '.' at the last place: no address
    EXPECT_EQ(press(ENTER), "") << "an address that is none is not taken";
    EXPECT_EQ(press(ESCAPE), "1: menuevent leave i\n");
    EXPECT_EQ(press(ESCAPE), "1: menuevent leave _client_menu_\n");
    EXPECT_FALSE(clients_menu_open());
}

// ---------------------------------------------------------------- resting

namespace {

class ClientsResting : public ClientsMenu {};

}  // namespace

// The frames may stop only when none to come could differ by itself.
TEST_F(ClientsResting, OnlyAStillScreenRests)
{
    const struct {
        const char *name;
        std::vector<const char *> lines;  // after hello and screen_add s, each answered success
        bool resting;
    } cases[] = {
        {"a screen that shows its heartbeat", {"screen_set s -heartbeat on"}, false},
        {"a still screen",
         {"screen_set s -heartbeat off", "widget_add s w string", "widget_set s w 1 1 {still}"},
         true},
        {"a title that fits", {"screen_set s -heartbeat off", "widget_add s t title", "widget_set s t {Short}"}, true},
        {"a title that scrolls",
         {"screen_set s -heartbeat off", "widget_add s t title", "widget_set s t {A title longer than its row}"},
         false},
        {"a time-out", {"screen_set s -heartbeat off", "screen_set s -timeout 80"}, false},
        {"a blinking light", {"screen_set s -heartbeat off", "screen_set s -backlight flash"}, false},
        {"the client's blinking light", {"screen_set s -heartbeat off", "backlight blink"}, false},
        {"the screen's own light over the client's",
         {"screen_set s -heartbeat off", "backlight blink", "screen_set s -backlight on"},
         true},
        {"a rival to take turns with", {"screen_set s -heartbeat off", "screen_add r"}, false},
        {"a screen below it",
         {"screen_set s -heartbeat off", "screen_add r", "screen_set r -priority background"},
         true},
    };
    for (const auto &c : cases) {
        clients_protocol_exit();
        clients_protocol_init(20, 4, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, CLIENTS_STYLE{});
        hello();
        say("screen_add s");
        for (const char *line : c.lines) EXPECT_EQ(say(line), "success\n") << c.name << ": " << line;
        clients_tick();
        EXPECT_EQ(clients_resting(), c.resting) << c.name;
    }
}

// With no screen to show, nothing rests while the menu is open, and a key
// that opens it asks for a frame.
TEST_F(ClientsResting, TheMenuWakesAndKeepsTheFramesGoing)
{
    static int woken;
    woken = 0;
    clients_set_wake([] { woken++; });
    run({"client_set -name Client", "menu_add_item \"\" a action Act", "screen_del s"});
    clients_tick();
    EXPECT_TRUE(clients_resting());
    press(ESCAPE);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(clients_resting());
    press(ESCAPE);
    EXPECT_TRUE(clients_resting());
}

// ---------------------------------------------------------------- reloads

namespace {

class ClientsReload : public ClientsMenu {
protected:
    // The model goes through a record into a protocol started afresh, as a
    // reload's new image starts it; the clients hear nothing of it.
    static void reload()
    {
        std::string record;
        ARCHIVE out(&record);
        clients_protocol_handover(out);
        clients_protocol_exit();
        clients_protocol_init(20, 4, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, CLIENTS_STYLE{.heartbeat = CLIENTS_OFF});
        clients_set_notify(ClientsProtocol::record);
        notes.clear();
        ARCHIVE in{std::string_view(record)};
        clients_protocol_handover(in);
        EXPECT_TRUE(in.ok());
        EXPECT_EQ(notes, std::vector<std::string>{});
    }
    // The next frames, with what the clients hear at each.
    static std::vector<std::string> frames(int count)
    {
        std::vector<std::string> seen;
        for (int i = 0; i < count; i++) {
            notes.clear();
            clients_tick();
            std::string frame;
            for (const std::string &r : rows()) frame += r + "|";
            for (const CLIENTS_BAR &b : bars()) frame += std::to_string(b.fraction) + "|";
            for (const std::string &n : notes) frame += n;
            seen.push_back(frame);
        }
        return seen;
    }
    static void build()
    {
        run({"client_set -name Client", "menu_add_item \"\" n numeric -text Count -value 3 -minvalue 0 -maxvalue 10",
             "screen_set s -priority foreground", "screen_set s -timeout 40", "widget_add s t title",
             "widget_set s t {A title longer than its row}", "widget_add s f frame", "widget_set s f 1 2 20 3 20 6 v 2",
             "widget_add s in string -in f", "widget_set s in 1 1 {in the frame}", "widget_add s b hbar",
             "widget_set s b 1 4 37", "client_add_key -exclusively Left"});
        hello(2);
        say("screen_add other", 2);
        say("client_add_key Right", 2);
        for (int i = 0; i < 5; i++) clients_tick();
    }
};

}  // namespace

// What the screens show next, with their scrolling, time-outs and rotation,
// is what they would have shown without the reload.
TEST_F(ClientsReload, ScreensGoOnAsIfNothingHappened)
{
    build();
    std::string record;
    ARCHIVE out(&record);
    clients_protocol_handover(out);
    const std::vector<std::string> without = frames(60);
    clients_protocol_exit();
    clients_protocol_init(20, 4, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, CLIENTS_STYLE{.heartbeat = CLIENTS_OFF});
    clients_set_notify(ClientsProtocol::record);
    ARCHIVE in{std::string_view(record)};
    clients_protocol_handover(in);
    EXPECT_EQ(frames(60), without);
}

// Keys, names and an open menu in the middle of an edit are kept; so are
// the ids a client used.
TEST_F(ClientsReload, KeysAndMenusStayWhereTheyWere)
{
    build();
    EXPECT_EQ(press(ESCAPE), "");
    EXPECT_EQ(press(ENTER), "1: menuevent enter _client_menu_\n");
    EXPECT_EQ(press(ENTER), "1: menuevent enter n\n");
    EXPECT_EQ(press(UP), "");
    say("backlight off", 1);
    say("output 5", 2);
    reload();
    EXPECT_EQ(clients_backlight(), 0) << "the light its client asked for";
    int outputs = 0;
    EXPECT_TRUE(clients_outputs(&outputs));
    EXPECT_EQ(outputs, 5);
    EXPECT_EQ(row(1), " 4");
    EXPECT_EQ(press(ENTER), "1: menuevent update n 4\n1: menuevent leave n\n");
    EXPECT_EQ(press(ESCAPE), "1: menuevent leave _client_menu_\n");
    EXPECT_EQ(row(1), ">Client           >") << "the main menu lists it by its name";
    EXPECT_EQ(press(ESCAPE), "");
    EXPECT_FALSE(clients_menu_open());
    EXPECT_EQ(press(LEFT), "1: key Left\n");
    EXPECT_EQ(say("screen_add s", 1), "huh? Screen already exists\n");
    EXPECT_EQ(say("screen_add other", 2), "huh? Screen already exists\n");
    EXPECT_EQ(say("widget_add s in string", 1), "success\n") << "a second of an id is taken, as before";
}

// A damaged record, cut anywhere, leaves no screen and no client behind.
TEST_F(ClientsReload, ADamagedRecordLeavesNothing)
{
    build();
    std::string record;
    ARCHIVE out(&record);
    clients_protocol_handover(out);
    for (size_t length = 0; length < record.size(); length += 7) {
        clients_protocol_exit();
        clients_protocol_init(20, 4, CLIENTS_LIMITS{}, CLIENTS_KEYMAP{}, CLIENTS_STYLE{.heartbeat = CLIENTS_OFF});
        ARCHIVE in{std::string_view(record.data(), length)};
        clients_protocol_handover(in);
        EXPECT_FALSE(in.ok());
        std::vector<std::u32string> r;
        std::vector<CLIENTS_BAR> b;
        EXPECT_FALSE(clients_frame(&r, &b)) << "cut at " << length;
        EXPECT_FALSE(clients_greeted(1));
        EXPECT_FALSE(clients_menu_open());
    }
}
