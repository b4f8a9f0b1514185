#include "drivers/generic/drv_generic_clients.h"

#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/generic/drv_generic_letter.h"
#include "drivers/generic/drv_generic_text.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_clients.h"

namespace {

// The clients' `output` bits on the display's general-purpose outputs,
// where it has them (bit n is output n + 1).
void outputs(WIDGET_CLIENTS *C)
{
    if (!C->outputs || C->outputs == C->outputs_drawn) return;
    C->outputs_drawn = C->outputs;
    for (int n = 0; n < GPOS && n < GPIO_MAX; n++) drv_generic_gpio_set(n, (*C->outputs >> n) & 1);
}

}  // namespace

int drv_generic_text_clients_draw(WIDGET *W)
{
    auto *C = static_cast<WIDGET_CLIENTS *>(W->data);
    outputs(C);
    if (drv_generic_text_resizeFB(W->row + C->height, W->col + C->width) < 0) return -1;
    drv_generic_text_bar_clear(W->row, W->col, C->height, C->width);
    // Letters go the way of the layout's own texts: the ROM's code, a user
    // character with the letter, or its transliteration.
    drv_generic_letter_begin();
    for (int r = 0; r < C->height && r < int(C->rows.size()); r++)
        for (int c = 0; c < C->width; c++) {
            bool defined = false;
            char code = drv_generic_letter_code(C->rows[r][c], W->row + r, W->col, C->width, &defined);
            drv_generic_text_layout_put(W->row + r, W->col + c, code);
            if (defined && INVALIDATE) drv_generic_text_invalidate(W->row + r, W->col + c);
        }
    for (const CLIENTS_BAR &b : C->bars) {
        // A bar that grows north is placed by its top cell and filled from below.
        WIDGET_BAR data{};
        data.direction = b.vertical ? DIR_NORTH : DIR_EAST;
        data.length = b.cells;
        data.val1 = data.val2 = b.fraction;
        WIDGET bar{};
        bar.row = W->row + (b.vertical ? b.row - b.cells + 1 : b.row);
        bar.col = W->col + b.col;
        bar.data = &data;
        drv_generic_text_bar_draw(&bar);
    }
    drv_generic_text_blit(W->row, W->col, C->height, C->width);
    return 0;
}
