// General-purpose outputs and inputs of a display.
#include "drivers/generic/drv_generic_gpio.h"

#include <string>

#include "base/message.h"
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
    if (value != GPO[num] && drv_generic_gpio_real_set != nullptr) GPO[num] = drv_generic_gpio_real_set(num, value);
}

void my_gpo(RESULT *result, int argc, RESULT *argv[])
{
    if (argc != 1 && argc != 2) {
        message(0, "%s::GPO(): wrong number of parameters", Driver.c_str());
        result_string(result, "");
        return;
    }
    int num = R2I(argv[0]);
    if (num < 1 || num > GPOS) {
        message(0, "%s::GPO(%d): GPO out of range (1..%d)", Driver.c_str(), num, GPOS);
        result_string(result, "");
        return;
    }
    if (argc == 2) gpo_set(num - 1, R2I(argv[1]));
    result_number(result, GPO[num - 1]);
}

void my_gpi(RESULT *result, RESULT *arg1)
{
    int num = R2I(arg1);
    if (num < 1 || num > GPIS) {
        message(0, "%s::GPI(%d): GPI out of range (1..%d)", Driver.c_str(), num, GPIS);
        result_string(result, "");
        return;
    }
    result_number(result, drv_generic_gpio_get(num - 1));
}

const PLUGIN_FUNCTION Functions[] = {
    {.name = "LCD::GPI", .func = my_gpi},
    {.name = "LCD::GPO", .func = my_gpo},
};

}  // namespace

int drv_generic_gpio_init(const char *, const char *driver)
{
    Driver = driver;
    message(1, "%s: using %d GPI's and %d GPO's", driver, GPIS, GPOS);
    drv_generic_gpio_clear();
    widget_register_drawn(&Widget_GPO, drv_generic_gpio_draw);
    AddFunctions(Functions);
    return 0;
}

int drv_generic_gpio_clear(void)
{
    for (int i = 0; i < GPIO_MAX; i++) GPO[i] = GPI[i] = 0;
    for (int i = 0; i < GPOS && i < GPIO_MAX; i++)
        if (drv_generic_gpio_real_set != nullptr) GPO[i] = drv_generic_gpio_real_set(i, 0);
    return 0;
}

void drv_generic_gpio_set(const int num, const int value)
{
    if (num >= 0 && num < GPOS && num < GPIO_MAX) gpo_set(num, value);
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
    gpo_set(num, N2I(P2N(&Gpo->expression)));
    return 0;
}

int drv_generic_gpio_quit(void)
{
    message(1, "%s: shutting down GPIO driver.", Driver.c_str());
    drv_generic_gpio_clear();
    return 0;
}
