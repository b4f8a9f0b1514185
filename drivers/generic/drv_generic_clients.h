// Draws the Clients widget on a character display: the text of the client
// screen on show into the layout, its bars through the bar engine (so they
// share the user-defined characters with every other bar), and the bits the
// clients set with `output` on the display's general-purpose outputs.
#pragma once
#include "widgets/widget.h"

int drv_generic_text_clients_draw(WIDGET *W);  // 0, or -1 without a framebuffer
