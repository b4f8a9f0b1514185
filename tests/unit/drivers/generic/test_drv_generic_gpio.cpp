#include <gtest/gtest.h>

#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/generic/drv_generic_keypad.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "support/recording_driver.h"
#include "widgets/layout.h"
#include "widgets/widget_keypad.h"

namespace {

using recording_driver::gpo_sets;

class Gpio : public DisplayTest {};

TEST_F(Gpio, GpoFunctionChecksRangeAndTouchesHardwareOnlyOnChange)
{
    GPOS = 2;
    ASSERT_EQ(start(""), 0);
    EXPECT_EQ(gpo_sets, (std::vector<RecordedGpo>{{0, 0}, {1, 0}}));  // cleared at init
    gpo_sets.clear();
    EXPECT_EQ(eval_string("LCD::GPO(3)"), "");
    EXPECT_TRUE(log.contains("REC::GPO(3): GPO out of range (1..2)"));
    EXPECT_EQ(eval_string("LCD::GPO(1, 1.9)"), "1");
    EXPECT_EQ(eval_string("LCD::GPO(1)"), "1");
    EXPECT_EQ(eval_string("LCD::GPO(1, 1)"), "1");
    EXPECT_EQ(gpo_sets, (std::vector<RecordedGpo>{{0, 1}}));
    for (const char *bad : {"LCD::GPO()", "LCD::GPO(1, 2, 3)"}) {
        log.clear();
        EXPECT_EQ(eval_string(bad), "");
        EXPECT_TRUE(log.contains("REC::GPO(): wrong number of parameters")) << bad;
    }
    EXPECT_EQ(eval_string("LCD::GPI(1)"), "");
    EXPECT_TRUE(log.contains("REC::GPI(1): GPI out of range (1..0)"));
}

TEST_F(Gpio, GpoWidgetDrivesItsOutputOnce)
{
    GPOS = 2;
    ASSERT_EQ(start("Widget G {\nclass 'gpo'\nexpression 1\nupdate 100\n}\n"
                    "Widget H {\nclass 'gpo'\nexpression 1\nupdate 0\n}\n"
                    "Layout L {\ngpo2 'G'\ngpo3 'H'\n}\n"),
              0);
    gpo_sets.clear();
    layout_init("L");
    for (int i = 0; i < 5; i++) run_timers(100);
    EXPECT_EQ(gpo_sets, (std::vector<RecordedGpo>{{1, 1}}));
    EXPECT_TRUE(log.contains("REC: gpio_draw(3): GPO out of range (0..2)")) << log.joined();
    drv_generic_gpio_quit();
    EXPECT_EQ(gpo_sets.back(), (RecordedGpo{1, 0}));
}

TEST_F(Gpio, KeysReachTheirKeypadWidget)
{
    ASSERT_EQ(start("Widget K {\nclass 'keypad'\nposition 'Left'\nstate 'released'\nexpression hits = hits + 1\n}\n"
                    "Widget C {\nclass 'keypad'\nexpression confirms = confirms + 1\n}\n"
                    "Layout L {\nkeypad1 'K'\nkeypad2 'C'\n}\n"),
              0);
    drv_generic_keypad_real_press = [](const int num) { return num; };
    SetVariableNumeric("hits", 0);
    SetVariableNumeric("confirms", 0);
    layout_init("L");
    EXPECT_EQ(drv_generic_keypad_press(WIDGET_KEY_LEFT | WIDGET_KEY_PRESSED), 68);
    EXPECT_EQ(drv_generic_keypad_press(132), 132);
    EXPECT_EQ(drv_generic_keypad_press(80), 80);
    EXPECT_EQ(drv_generic_keypad_press(80), 80);
    EXPECT_EQ(eval_string("hits"), "1");
    EXPECT_EQ(eval_string("confirms"), "2");
}

}  // namespace
