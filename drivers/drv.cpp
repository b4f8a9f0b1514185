// Driver table, driver selection and the geometry functions of expressions.
#include "drivers/drv.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/cfg.h"

#include "base/message.h"
#include "drivers/text/charset.h"
#include "drivers/hd44780/drv_HD44780.h"
#include "drivers/hd44780/drv_charlcd.h"
#include "drivers/image/drv_image.h"
#include "drivers/oled/drv_oled.h"
#include "expr/symbols.h"

char *output = nullptr;

int DROWS = 0, DCOLS = 0;
int XRES = 0, YRES = 0;
int LROWS = 0, LCOLS = 0;

namespace {

DRIVER *Driver[] = {
    &drv_HD44780, &drv_charlcd, &drv_OLED, &drv_image, nullptr,
};

DRIVER *Drv = nullptr;

// Read at call time, so the layout values follow later growth.
template <int *value>
void my_geometry(RESULT *result)
{
    result_number(result, *value);
}

const PLUGIN_FUNCTION Geometry[] = {
    {.name = "LCD::height", .func = my_geometry<&DROWS>},    {.name = "LCD::width", .func = my_geometry<&DCOLS>},
    {.name = "LCD::xres", .func = my_geometry<&XRES>},       {.name = "LCD::yres", .func = my_geometry<&YRES>},
    {.name = "Layout::height", .func = my_geometry<&LROWS>}, {.name = "Layout::width", .func = my_geometry<&LCOLS>},
};

}  // namespace

int drv_list(void)
{
    printf("available display drivers:");
    for (DRIVER **d = Driver; *d != nullptr; d++) {
        printf("\n   %-20s: ", (*d)->name);
        if ((*d)->list != nullptr) (*d)->list();
    }
    printf("\n");
    return 0;
}

namespace {

// The driver spelt exactly so; reported, with the names there are, when
// there is none.
DRIVER *drv_find(const char *section, const char *driver)
{
    for (DRIVER **d = Driver; *d != nullptr; d++)
        if (strcmp((*d)->name, driver) == 0) return *d;
    std::string names;
    for (DRIVER **d = Driver; *d != nullptr; d++) names += std::string(names.empty() ? "'" : ", '") + (*d)->name + "'";
    CFG_PLACE place(section, "Driver");
    message(0, "drv_init(%s) failed: no such driver, should be %s", driver, names.c_str());
    return nullptr;
}

}  // namespace

int drv_init(const char *section, const char *driver, int quiet)
{
    Drv = drv_find(section, driver);
    // The character set is read before the driver opens its device, so a
    // wrong one stops the start before the display is touched.
    if (Drv == nullptr || charset_init(section) < 0) return -1;
    return Drv->init != nullptr ? Drv->init(section, quiet) : 0;
}

int drv_check(const char *section, const char *driver)
{
    Drv = drv_find(section, driver);
    if (Drv == nullptr) return -1;
    // Each line of the check starts with a place: what the driver reports
    // without naming a key of its own is about its section.
    CFG_PLACE place(section, "Driver");
    int charset = charset_init(section);
    int checked = Drv->check != nullptr ? Drv->check(section) : 0;
    return charset < 0 ? -1 : checked;
}

int drv_quit(int quiet)
{
    int result = 0;
    if (Drv != nullptr && Drv->quit != nullptr) result = Drv->quit(quiet);
    Drv = nullptr;
    return result;
}

int drv_generic_init(void)
{
    return AddFunctions(Geometry);
}
