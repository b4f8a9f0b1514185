// The screens of LCD client programs and the line protocol they speak to us
// (the LCDproc "widget language"): each command line of a client changes its
// screens and gets its answer; the Clients widget shows the screen of highest
// priority. The socket side is clients_server; the drawing widget_clients.
#pragma once
#include <string>
#include <vector>

class ARCHIVE;

struct CLIENTS_LIMITS {
    int screens = 16;      // per client
    int widgets = 64;      // per screen
    int max_priority = 5;  // the highest priority class a screen gets, input (5) by default
};

// The index of a priority class by its name (hidden 0 .. input 5); -1 when
// there is no such class.
int clients_priority_class(const char *name);

// How the server shows screens, as its owner sets it for every client:
// 'open' leaves the heartbeat and the backlight to each screen.
enum CLIENTS_SWITCH { CLIENTS_OPEN, CLIENTS_ON, CLIENTS_OFF };
struct CLIENTS_STYLE {
    int wait_time = 4;     // seconds a screen stays in rotation unless it says
    int title_speed = 10;  // 0 titles stand still, 1 slowest .. 10 a step each frame
    CLIENTS_SWITCH heartbeat = CLIENTS_OPEN;
    CLIENTS_SWITCH backlight = CLIENTS_OPEN;
};

// The protocol's names of the keypad's keys, in the order of the keypad
// layer's positions: up, down, left, right, confirm, cancel.
constexpr int CLIENTS_KEYS = 6;
struct CLIENTS_KEYMAP {
    std::string names[CLIENTS_KEYS] = {"Up", "Down", "Left", "Right", "Enter", "Escape"};
};

// The area clients draw in, in cells, as `hello` reports it.
void clients_protocol_init(int width, int height, const CLIENTS_LIMITS &limits,
                           const CLIENTS_KEYMAP &keys = CLIENTS_KEYMAP{}, const CLIENTS_STYLE &style = CLIENTS_STYLE{});
void clients_protocol_exit(void);  // forgets every screen

// A reload hands the model to the next image: every client's screens,
// widgets, keys and menus, the screen on show and the frame count. Loading
// (after clients_protocol_init) replaces the model and tells the clients
// nothing, for nothing changed for them; a damaged record leaves it empty.
void clients_protocol_handover(ARCHIVE &a);

// Runs one command line of client (changed in place while parsed) and
// appends its answer, one or more lines each ending in "\n". False once the
// client said `bye`.
bool clients_command(int client, char *line, std::string *answer);
// True once the client said hello.
bool clients_greeted(int client);
// The client is gone: its screens go with it.
void clients_gone(int client);

// A key of the keypad (position 0..CLIENTS_KEYS-1) was pressed: it goes as
// "key <name>" to the client that holds it (exclusive holders first, then
// the shown screen's own keys and its client's shared ones). False when no
// client takes it, so the layout's keypad widgets get it.
bool clients_keypad(int position);

// Messages the protocol sends unasked ("listen s", "ignore s"); set by the server.
using clients_notify_fn = void (*)(int client, const char *line);
void clients_set_notify(clients_notify_fn notify);

// True when no frame to come can differ from this one by itself: no menu
// open, and the screen on show (if any) has no time-out, no rival of its
// priority to take turns with, no blinking or flashing light and nothing
// that moves. Only a command or a key changes anything then.
bool clients_resting(void);
// A key opened or walked the menu: a frame is due though no client spoke.
void clients_set_wake(void (*wake)(void));

// One frame (1/8 s) later: rotation, time-outs and scrolling. True when the
// screen on show changed since the last clients_frame. Screens come on show
// here only, so a client hears "listen" after the answer that caused it.
bool clients_tick(void);

// The backlight the clients want at this frame: 1 on, 0 off, -1 when they
// leave it to the display section. The server's Backlight decides unless it
// is open; then the screen on show's -backlight, and where that is open its
// client's `backlight`. Blinking goes on and off every half second,
// flashing off for an eighth each second.
int clients_backlight(void);
// The display's outputs as a client last set them with `output`: bit n is
// output n + 1 (`on` sets them all). False while no client has.
bool clients_outputs(int *bits);

// A bar of the screen on show, in cells of the area.
struct CLIENTS_BAR {
    int row, col;  // zero-based; the bar grows east or north from here
    int cells;
    bool vertical;
    double fraction;  // 0..1 of its cells
};
// The screen on show: rows of the area's width in code points (blanks where
// nothing is) and its bars. False, with empty rows, when no client has a
// screen to show.
bool clients_frame(std::vector<std::u32string> *rows, std::vector<CLIENTS_BAR> *bars);
