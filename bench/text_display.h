// The display the text benchmarks draw on: 20x4 cells of 5x8 on the
// generic text layer, whose write operation only counts the cells it is
// handed, so a case measures the layers above the bus.
#pragma once

extern long Text_Cells_Written;

// Starts the text layer on the section, and with bars the bar engine with an
// empty and a full segment, as a driver would.
void text_display_start(const char *section, bool bars);
