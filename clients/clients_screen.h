// A client program's screen as the protocol commands build it, and how one
// is drawn into the cells of the Clients area at a given frame (1/8 s):
// widgets, frames with their contents, scrolling, big digits, icons, the
// heartbeat. Used by clients_protocol only.
#pragma once
#include <string>
#include <vector>

#include "clients/clients_protocol.h"

enum WIDGET_KIND { W_STRING, W_TITLE, W_HBAR, W_VBAR, W_ICON, W_SCROLLER, W_FRAME, W_NUM };

struct CWIDGET {
    std::string id;
    WIDGET_KIND kind = W_STRING;
    std::string frame;                      // id of the frame it is in; "" the screen itself
    int x = 1, y = 1;                       // 1-based, inside its frame
    int right = 0, bottom = 0;              // scroller, frame
    int inner_width = 0, inner_height = 0;  // frame: the contents' size
    int length = 0;                         // bars: pixels
    char direction = 'h';                   // scroller: h, v, m; frame: h, v
    int speed = 1;                          // frames per step; negative: steps per frame
    int digit = -1;                         // num: 0-9, 10 the colon; -1 none
    std::u32string text;                    // string, title, scroller; icon: its symbol
};

struct CSCREEN {
    int client = 0;
    std::string id;
    int priority = 2;   // the protocol's classes from hidden (0) to input (5); info
    int duration = 32;  // frames
    int timeout = -1;   // frames on show left before the screen goes; -1 never
    CLIENTS_SWITCH heartbeat = CLIENTS_OPEN;
    int light = 0;  // backlight: index into the protocol's modes open, on, off, toggle, blink, flash
    std::vector<CWIDGET> widgets;
    std::vector<std::string> keys;  // screen_add_key: sent while this screen shows
};

struct CLIENTS_LOOK {
    int width, height;
    int title_speed;  // 0 still, 1 slowest .. 10 a step each frame
    bool heartbeat;   // the screen shows the heartbeat in its top-right cell
};

// A client's text: UTF-8 where it is valid throughout, else ISO-8859-1.
std::u32string clients_decode(const char *text);

// The symbol of a named icon (case as the client wrote it is ignored); 0
// when the protocol has no icon of that name.
char32_t clients_icon(const char *name);

// Draws s at frame (frames since start) into rows (height x width code
// points, blanks where nothing is) and its bars.
void clients_render(const CSCREEN &s, long frame, const CLIENTS_LOOK &look, std::vector<std::u32string> *rows,
                    std::vector<CLIENTS_BAR> *bars);
// True if s may look different at frame than at the frame before.
bool clients_moving(const CSCREEN &s, long frame, const CLIENTS_LOOK &look);
// True if s may look different at some frame to come.
bool clients_animated(const CSCREEN &s, const CLIENTS_LOOK &look);
