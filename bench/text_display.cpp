#include "text_display.h"

#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_text.h"

long Text_Cells_Written = 0;

namespace {

void count_write(const int, const int, const char *, const int len)
{
    Text_Cells_Written += len;
}

}  // namespace

void text_display_start(const char *section, bool bars)
{
    DROWS = 4, DCOLS = 20, XRES = 5, YRES = 8, CHARS = 8, GOTO_COST = 1;
    drv_generic_text_real_write = count_write;
    drv_generic_text_init(section, "BENCH");
    if (!bars) return;
    drv_generic_text_bar_init(0);
    drv_generic_text_bar_add_segment(0, 0, BAR_DIR_ALL, ' ');
    drv_generic_text_bar_add_segment(255, 255, BAR_DIR_ALL, 255);
}
