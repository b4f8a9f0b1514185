// General-purpose outputs and inputs of a display.
#include "drivers/drv_generic_gpio.h"

#include <string>

#include "core/message.h"
#include "expr/symbols.h"
#include "widgets/widget_gpo.h"

int GPOS = 0;
int GPIS = 0;
drv_gpio_set_fn drv_generic_gpio_real_set = nullptr;
drv_gpio_get_fn drv_generic_gpio_real_get = nullptr;

namespace {

std::string Driver;
int GPO[GPIO_MAX];
int GPI[GPIO_MAX];

// Stores a new output value through the driver, if it has a set operation.
void gpo_set(int num, int value)
{
    if (value != GPO[num] && drv_generic_gpio_real_set != nullptr)
        GPO[num] = drv_generic_gpio_real_set(num, value);
}

void set_number(RESULT *result, double value)
{
    SetResult(&result, RESULT_NUMBER, &value);
}

void set_empty(RESULT *result)
{
    SetResult(&result, RESULT_STRING, "");
}

void my_gpo(RESULT *result, int argc, RESULT *argv[])
{
    if (argc != 1 && argc != 2) {
        message(0, "%s::GPO(): wrong number of parameters", Driver.c_str());
        set_empty(result);
        return;
    }
    int num = widget_number_to_int(R2N(argv[0]));
    if (num < 1 || num > GPOS) {
        message(0, "%s::GPO(%d): GPO out of range (1..%d)", Driver.c_str(), num, GPOS);
        set_empty(result);
        return;
    }
    if (argc == 2)
        gpo_set(num - 1, widget_number_to_int(R2N(argv[1])));
    set_number(result, GPO[num - 1]);
}

void my_gpi(RESULT *result, RESULT *arg1)
{
    int num = widget_number_to_int(R2N(arg1));
    if (num < 1 || num > GPIS) {
        message(0, "%s::GPI(%d): GPI out of range (1..%d)", Driver.c_str(), num, GPIS);
        set_empty(result);
        return;
    }
    set_number(result, drv_generic_gpio_get(num - 1));
}

}  // namespace

int drv_generic_gpio_init(const char *, const char *driver)
{
    Driver = driver;
    message(1, "%s: using %d GPI's and %d GPO's", driver, GPIS, GPOS);
    drv_generic_gpio_clear();
    widget_register_drawn(&Widget_GPO, drv_generic_gpio_draw);
    AddFunction("LCD::GPI", 1, my_gpi);
    AddFunction("LCD::GPO", -1, my_gpo);
    return 0;
}

int drv_generic_gpio_clear(void)
{
    for (int i = 0; i < GPIO_MAX; i++)
        GPO[i] = GPI[i] = 0;
    for (int i = 0; i < GPOS && i < GPIO_MAX; i++)
        if (drv_generic_gpio_real_set != nullptr)
            GPO[i] = drv_generic_gpio_real_set(i, 0);
    return 0;
}

int drv_generic_gpio_get(const int num)
{
    if (num < 0 || num >= GPIS || num >= GPIO_MAX) {
        message(0, "%s: gpio_get(%d): GPI out of range (0..%d)", Driver.c_str(), num + 1, GPIS);
        return -1;
    }
    GPI[num] = drv_generic_gpio_real_get != nullptr ? drv_generic_gpio_real_get(num) : 0;
    return GPI[num];
}

int drv_generic_gpio_draw(WIDGET *W)
{
    WIDGET_GPO *Gpo = static_cast<WIDGET_GPO *>(W->data);
    int num = W->row;
    if (num < 0 || num >= GPOS || num >= GPIO_MAX) {
        message(0, "%s: gpio_draw(%d): GPO out of range (0..%d)", Driver.c_str(), num + 1, GPOS);
        return -1;
    }
    gpo_set(num, widget_number_to_int(P2N(&Gpo->expression)));
    return 0;
}

int drv_generic_gpio_quit(void)
{
    message(1, "%s: shutting down GPIO driver.", Driver.c_str());
    drv_generic_gpio_clear();
    return 0;
}
