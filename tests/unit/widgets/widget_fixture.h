// Widget tests: a widget instance built by hand on the recording display, so
// a test can call its update and scroll steps directly.
#pragma once
#include <string>

#include "drivers/generic/drv_generic_text.h"
#include "expr/symbols.h"
#include "support/recording_driver.h"
#include "widgets/widget.h"

struct HandWidget {
    WIDGET_CLASS cls;
    WIDGET w;
    HandWidget(const WIDGET_CLASS &standard, int (*draw)(WIDGET *), const char *name, int row = 0, int col = 0)
        : cls(standard), w{}
    {
        cls.draw = draw;
        w.name = const_cast<char *>(name);
        w.Class = &cls;
        w.row = row;
        w.col = col;
    }
    ~HandWidget()
    {
        if (w.data != nullptr) cls.quit(&w);
    }
};
