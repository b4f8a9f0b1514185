// The LCDd.conf reader and the translation of single settings: what each
// becomes in the vitrelune configuration, or the note that says why it does
// not carry over.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "import/import_lcdd.h"
#include "import/lcdd_conf.h"
#include "unit/base/core_test_util.h"

namespace {

struct PARSE_CASE {
    const char *name;
    const char *text;
    bool ok;
    const char *result;  // "section.key=value;" for each setting, or the error
};

std::string parsed(const char *text, bool *ok)
{
    LCDD_CONF conf;
    std::string error, out;
    *ok = lcdd_parse(text, &conf, &error);
    if (!*ok) return error;
    for (const LCDD_SETTING &s : conf.settings)
        out += s.section + "." + s.key + "=" + s.value + "@" + std::to_string(s.line) + ";";
    return out;
}

const PARSE_CASE Parses[] = {
    {"comments_and_blanks", "# a\n; b\n\n[server]\n  Driver = hd44780  \n", true, "server.Driver=hd44780@5;"},
    {"quoted_value_keeps_blanks", "[server]\nHello=\"  Welcome to\"\n", true, "server.Hello=  Welcome to@2;"},
    {"repeated_key_kept_in_order", "[server]\nDriver=a\nDriver=b\n", true, "server.Driver=a@2;server.Driver=b@3;"},
    {"crlf_lines", "[hd44780]\r\nSize=16x2\r\n", true, "hd44780.Size=16x2@2;"},
    {"setting_before_a_section", "Driver=hd44780\n", false, "1: a setting before the first [section]"},
    {"unclosed_section", "[server\n", false, "1: a section marker is [name]"},
    {"no_equals_sign", "[server]\nDriver hd44780\n", false, "2: expected Key=Value, a [section] or a comment"},
};

class LcddParse : public testing::TestWithParam<PARSE_CASE> {};

TEST_P(LcddParse, ReadsSettingsOrSaysWhichLine)
{
    const PARSE_CASE &c = GetParam();
    bool ok = false;
    EXPECT_EQ(parsed(c.text, &ok), c.result);
    EXPECT_EQ(ok, c.ok);
}

INSTANTIATE_TEST_SUITE_P(Lines, LcddParse, testing::ValuesIn(Parses),
                         [](const testing::TestParamInfo<PARSE_CASE> &i) { return std::string(i.param.name); });

struct TRANSLATE_CASE {
    const char *name;
    const char *hd44780;  // the [hd44780] section's lines; [server] has Driver=hd44780 and server
    std::string server;
    std::vector<std::string> has;  // lines of the configuration
    std::vector<std::string> not_has;
    std::string note;  // one note, as import_note_text gives it; "" none expected
};

const TRANSLATE_CASE Translations[] = {
    {"bind_elsewhere_is_remarked",
     "ConnectionType=i2c\n",
     "Bind=192.168.1.2\n",
     {"    Listen '192.168.1.2'"},
     {},
     "line 3: [server] Bind=192.168.1.2: carried as Listen, but any peer could connect to LCDd there, while vitrelune "
     "lets in only this machine and the addresses listed in Clients.Allow"},
    {"bind_ipv6", "ConnectionType=i2c\n", "Bind=::1\n", {"    Listen '::1'"}, {}, ""},
    {"bind_by_name",
     "ConnectionType=i2c\n",
     "Bind=localhost\n",
     {"    Listen '127.0.0.1'"},
     {"    Listen 'localhost'"},
     "line 3: [server] Bind=localhost: Clients.Listen takes IPv4 and IPv6 addresses; LCDd's default, 127.0.0.1, "
     "is used"},
    // The address functions stop at a NUL: the rest of the value would go into the file.
    {"bind_cut_by_a_nul",
     "ConnectionType=i2c\n",
     std::string("Bind=127.0.0.1\0junk\n", 20),
     {"    Listen '127.0.0.1'"},
     {},
     "line 3: [server] Bind=127.0.0.1?junk: Clients.Listen takes IPv4 and IPv6 addresses; LCDd's default, 127.0.0.1, "
     "is used"},
    {"defaults_written_out", "ConnectionType=i2c\n", "", {"    Listen '127.0.0.1'", "    Port 13666"}, {}, ""},
    {"wait_time_and_title_speed",
     "ConnectionType=i2c\n",
     "WaitTime=12\nTitleSpeed=0\n",
     {"    WaitTime 12", "    TitleSpeed 0"},
     {},
     ""},
    {"title_speed_out_of_range",
     "ConnectionType=i2c\n",
     "TitleSpeed=11\n",
     {},
     {"    TitleSpeed 11"},
     "line 3: [server] TitleSpeed=11: expected a number from 0 to 10"},
    {"heartbeat_mode", "ConnectionType=i2c\n", "Heartbeat=ON\n", {"    Heartbeat 'on'"}, {}, ""},
    {"heartbeat_not_a_mode",
     "ConnectionType=i2c\n",
     "Heartbeat=slow\n",
     {},
     {"    Heartbeat 'slow'"},
     "line 3: [server] Heartbeat=slow: expected open, on or off"},
    {"port_out_of_range",
     "ConnectionType=i2c\n",
     "Port=70000\n",
     {},
     {"    Port 70000"},
     "line 3: [server] Port=70000: expected a number from 1 to 65535"},
    {"vspan_not_adding_up",
     "ConnectionType=4bit\nSize=20x4\nvspan=2,1\n",
     "",
     {"    Size '20x4'"},
     {"    Controllers 2"},
     "line 6: [hd44780] vspan=2,1: the rows of vspan do not add up to Size; one controller is used"},
    {"vspan_not_a_list",
     "ConnectionType=4bit\nSize=20x4\nvspan=2,x\n",
     "",
     {"    Size '20x4'"},
     {"    Controllers 2"},
     "line 6: [hd44780] vspan=2,x: expected the rows of each controller, such as 2,2; one controller is used"},
    {"three_controllers_on_4bit",
     "ConnectionType=4bit\nSize=20x4\nvspan=1,1,2\n",
     "",
     {"    Controllers 3", "    Size3 '20x2'", "    Wire.ENABLE2 'DB7'", "    Wire.ENABLE3 'DB5'"},
     {},
     ""},
    {"winamp_backlight_on_the_second_enable",
     "ConnectionType=winamp\nSize=40x4\nvspan=2,2\nBacklight=yes\n",
     "",
     {"    Wire.ENABLE2 'SLCTIN'"},
     {"    Wire.BACKLIGHT 'SLCTIN'"},
     "line 7: [hd44780] Backlight=yes: the backlight's line SLCTIN is the second controller's enable"},
    {"8bit_has_one_controller",
     "ConnectionType=8bit\nSize=16x4\nvspan=2,2\n",
     "",
     {},
     {"    Controllers 2"},
     "line 6: [hd44780] vspan=2,2: this wiring has enable lines for 1 controller(s) here; one controller is used"},
    {"unknown_charmap",
     "ConnectionType=i2c\nCharMap=hd44780_koi8_r\n",
     "",
     {},
     {"    Charset 'A02'"},
     "line 5: [hd44780] CharMap=hd44780_koi8_r: the character ROMs here are A00 (hd44780_default) and A02 "
     "(hd44780_euro); A00 is used"},
    {"keypad_off_the_lcm162",
     "ConnectionType=i2c\nKeypad=yes\n",
     "",
     {},
     {},
     "line 5: [hd44780] Keypad=yes: a keypad is read on the LCM-162 only"},
    {"lcm162_has_no_extended_mode",
     "ConnectionType=lcm162\nExtendedMode=yes\n",
     "",
     {},
     {"    Model 'HD66712'"},
     "line 5: [hd44780] ExtendedMode=yes: the LCM-162 has no extended mode"},
    {"other_sections_are_not_read", "ConnectionType=i2c\n[CFontz]\nSize=20x4\n", "", {"    Size '20x4'"}, {}, ""},
};

class LcddTranslate : public testing::TestWithParam<TRANSLATE_CASE> {};

TEST_P(LcddTranslate, BecomesTheseLinesOrThisNote)
{
    const TRANSLATE_CASE &c = GetParam();
    const std::string text = std::string("[server]\nDriver=hd44780\n") + c.server + "[hd44780]\n" + c.hd44780;
    LCDD_CONF conf;
    std::string error;
    ASSERT_TRUE(lcdd_parse(text, &conf, &error)) << error;
    TempDir none;  // no parallel ports listed
    const IMPORT_RESULT r = import_lcdd(conf, "LCDd.conf", none.dir);
    ASSERT_TRUE(r.ok) << r.error.text;
    for (const std::string &l : c.has) EXPECT_NE(r.config.find("\n" + l + "\n"), std::string::npos) << l << r.config;
    for (const std::string &l : c.not_has)
        EXPECT_EQ(r.config.find("\n" + l + "\n"), std::string::npos) << l << r.config;
    std::vector<std::string> notes;
    for (const IMPORT_NOTE &n : r.notes)
        if (import_note_text(n).find("no parallel port at") == std::string::npos) notes.push_back(import_note_text(n));
    if (c.note.empty())
        EXPECT_TRUE(notes.empty()) << notes[0];
    else
        EXPECT_NE(std::find(notes.begin(), notes.end(), c.note), notes.end()) << (notes.empty() ? "" : notes[0]);
}

INSTANTIATE_TEST_SUITE_P(Settings, LcddTranslate, testing::ValuesIn(Translations),
                         [](const testing::TestParamInfo<TRANSLATE_CASE> &i) { return std::string(i.param.name); });

// The kernel's list of parallel ports gives the device at LCDd's I/O address.
TEST(LcddParport, PortFoundByItsIoAddress)
{
    TempDir dir;
    for (const auto &[name, base] : {std::pair{"parport0", "888\t1912\n"}, std::pair{"parport1", "632\t1656\n"}}) {
        std::filesystem::create_directories(dir.path(name));
        std::ofstream(dir.path(name) + "/base-addr") << base;
    }
    LCDD_CONF conf;
    std::string error;
    ASSERT_TRUE(lcdd_parse("[server]\nDriver=hd44780\n[hd44780]\nConnectionType=8bit\nPort=0x278\n", &conf, &error));
    const IMPORT_RESULT r = import_lcdd(conf, "LCDd.conf", dir.dir);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.config.find("    Port '/dev/parport1'        # I/O address 0x278\n"), std::string::npos) << r.config;
    EXPECT_TRUE(r.notes.empty()) << import_note_text(r.notes[0]);
}

}  // namespace
