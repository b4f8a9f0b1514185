// The Clients widget: the area of the layout where the screens of LCD client
// programs show (the screen of highest priority, rotating among equals).
// Its first instance starts the protocol server (section Clients). The
// display driver registers it with its draw operation.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "clients/clients_server.h"
#include "widgets/widget.h"

struct WIDGET_CLIENTS {
    int width, height;  // cells
    CLIENTS_SETTINGS settings;
    bool started;                      // the server listens (tried once)
    std::vector<std::u32string> rows;  // the screen on show, height x width code points
    std::vector<CLIENTS_BAR> bars;
    void *light[2];                    // LCD::backlight(0) and (1); null where the display has no switched backlight
    int lit;                           // the state last set, -1 none
    std::optional<int> outputs;        // the bits the clients set with `output`; none until one does
    std::optional<int> outputs_drawn;  // as the draw operation last put them on the display
    bool resting;                      // nothing moves or is timed: no frame armed until a descriptor or key wakes
};

int widget_clients_init(WIDGET *Self);
int widget_clients_quit(WIDGET *Self);

extern const WIDGET_CLASS Widget_Clients;  // "Clients", row/column, no draw
