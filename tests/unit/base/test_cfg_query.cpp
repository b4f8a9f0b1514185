#include "cfg_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

std::string get(const char *section, const char *key, const char *defval)
{
    char *v = cfg_get(section, key, defval);
    std::string s = v ? v : "<null>";
    free(v);
    return s;
}

}  // namespace

using CfgQuery = CfgTest;

TEST_F(CfgQuery, GetEvaluatesTheValue)
{
    ASSERT_EQ(load("Name 'HD44780'\nSum 1+2\nJoined 'a' . 'b'\nEmpty\nBroken 2 x\nS {\nK 'v'\n}\n"), 0);
    const struct {
        const char *section;
        const char *key;
        const char *defval;
        const char *expected;
    } cases[] = {
        {nullptr, "Name", nullptr, "HD44780"},
        {"", "name", "x", "HD44780"},
        {nullptr, "Sum", nullptr, "3"},
        {nullptr, "Joined", nullptr, "ab"},
        {nullptr, "Empty", "dflt", ""},
        {nullptr, "Broken", "dflt", "dflt"},
        {nullptr, "Broken", nullptr, "<null>"},
        {nullptr, "Missing", "dflt", "dflt"},
        {nullptr, "Missing", nullptr, "<null>"},
        {"S", "K", nullptr, "v"},
        {"s", "k", nullptr, "v"},
        {nullptr, "S.K", nullptr, "v"},
        {"S", "Missing", "d", "d"},
    };
    for (const auto &c : cases) EXPECT_EQ(get(c.section, c.key, c.defval), c.expected) << c.key;
}

TEST_F(CfgQuery, TextOrTheDefaultWhenAbsentOrEmpty)
{
    ASSERT_EQ(load("Port '/dev/x'\nBlank ''\nEmpty\nBroken 2 x\n"), 0);
    EXPECT_EQ(cfg_text_or(nullptr, "Port", "/dev/d"), "/dev/x");
    for (const char *key : {"Blank", "Empty", "Broken", "Missing"})
        EXPECT_EQ(cfg_text_or(nullptr, key, "/dev/d"), "/dev/d") << key;
}

TEST_F(CfgQuery, GetHandsOutFreshCopies)
{
    ASSERT_EQ(load("Empty\n"), 0);
    char *a = cfg_get(nullptr, "Empty", nullptr);
    char *b = cfg_get(nullptr, "Missing", "d");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a[0] = 'x';  // ours to change and free
    b[0] = 'x';
    EXPECT_EQ(get(nullptr, "Missing", "d"), "d");
    free(a);
    free(b);
}

TEST_F(CfgQuery, NumberReadsClampsAndReports)
{
    ASSERT_EQ(load("Seven 7\nNeg -3.9\nFrac 3.9\nCalc 2*3\nEmpty\nBroken 2 x\nStr 'abc'\nHuge 1000000*1000000*1000000\n"
                   "Display X {\nContrast 300\n}\nWord on\nQuoted ' 12 '\nHex '0x27'\nPart '12abc'\n"),
              0);
    const std::string src = file;
    const struct {
        const char *section;
        const char *key;
        int defval, min, max;
        int result, value;
        std::string message;
    } cases[] = {
        {nullptr, "Seven", 5, 0, 1, -1, 1, "bad 'Seven' value '7' in " + src + ", maximum is 1 (Seven, " + src + ":1)"},
        {nullptr, "Seven", 5, 0, -1, 1, 7, ""},
        {nullptr, "Seven", 5, 0, 10, 1, 7, ""},
        {nullptr, "Seven", 5, 8, 20, -1, 8,
         "bad 'Seven' value '7' in " + src + ", minimum is 8 (Seven, " + src + ":1)"},
        // max not above min: no upper bound at all.
        {nullptr, "Seven", 5, 3, 3, 1, 7, ""},
        {nullptr, "Seven", 5, 3, 2, 1, 7, ""},
        {nullptr, "Neg", 5, -10, 10, 1, -3, ""},
        {nullptr, "Frac", 5, 0, 10, 1, 3, ""},
        {nullptr, "Calc", 5, 0, 10, 1, 6, ""},
        {nullptr, "Empty", 5, 0, 10, 0, 5, ""},
        {nullptr, "Missing", 5, 0, 10, 0, 5, ""},
        // A value that is no number keeps the default: the name of a
        // variable nothing sets, a word in quotes, a number with more after it.
        {nullptr, "Str", 5, 0, 10, -1, 5,
         "bad 'Str' value ''abc'' in " + src + ", should be a number (Str, " + src + ":7)"},
        {nullptr, "Word", 5, 0, 10, -1, 5,
         "bad 'Word' value 'on' in " + src + ", should be a number (Word, " + src + ":12)"},
        {nullptr, "Part", 5, 0, 100, -1, 5,
         "bad 'Part' value ''12abc'' in " + src + ", should be a number (Part, " + src + ":15)"},
        {nullptr, "Quoted", 5, 0, 100, 1, 12, ""},
        {nullptr, "Hex", 5, 0, 100, 1, 39, ""},
        {nullptr, "Huge", 5, 0, -1, 1, 2147483647, ""},
        {"Display:X", "Contrast", 160, 0, 255, -1, 255,
         "bad 'Display:X.Contrast' value '300' in " + src + ", maximum is 255 (Display:X.Contrast, " + src + ":10)"},
    };
    for (const auto &c : cases) {
        log.clear();
        int value = -12345;
        EXPECT_EQ(cfg_number(c.section, c.key, c.defval, c.min, c.max, &value), c.result) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
        EXPECT_EQ(log.joined(), c.message.empty() ? "" : c.message + "\n") << c.key;
    }
    int value = 0;
    EXPECT_EQ(cfg_number(nullptr, "Broken", 5, 0, 10, &value), -1);
    EXPECT_EQ(value, 5);
}

TEST_F(CfgQuery, CommandLineOverrides)
{
    const struct {
        const char *arg;
        int result;
    } cases[] = {
        {"Display='X'", 0},  {"  Layout='L'  ", 0},
        {"Expr=a=b", 0},     {"Display:Main.Driver='x'", -1},
        {"noequals", -1},    {"=x", -1},
        {"key=", -1},        {"key =x", -1},
        {"1key=x", -1},      {"", -1},
        {"Dotted.Key=1", 0}, {"a#b=1", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(cfg_cmd(c.arg), c.result) << c.arg;
    EXPECT_EQ(list(""), "Display|Dotted.Key|Expr|Layout");
    EXPECT_EQ(raw(nullptr, "Expr"), "a=b");
    EXPECT_EQ(raw(nullptr, "Layout"), "'L'");
    EXPECT_EQ(raw("Dotted", "Key"), "1");
}

TEST_F(CfgQuery, OverrideWinsOverTheFileSilently)
{
    ASSERT_EQ(cfg_cmd("Display='cmd'"), 0);
    ASSERT_EQ(load("Display 'file'\nOther 1\n"), 0);
    EXPECT_EQ(get(nullptr, "Display", nullptr), "cmd");
    EXPECT_EQ(log.joined(), "");
}

TEST_F(CfgQuery, SecondOverrideReplacesTheFirst)
{
    ASSERT_EQ(cfg_cmd("Quiet=0"), 0);
    ASSERT_EQ(cfg_cmd("quiet=1"), 0);
    EXPECT_EQ(raw(nullptr, "Quiet"), "1");
    EXPECT_EQ(log.joined(), "cfg: Warning: key <quiet>: value <0> overwritten with <1>\n");
    // Still locked: the file cannot take it back.
    ASSERT_EQ(load("Quiet 0\n"), 0);
    EXPECT_EQ(raw(nullptr, "Quiet"), "1");
}

TEST_F(CfgQuery, OverrideValuesAreEscapeProcessed)
{
    ASSERT_EQ(cfg_cmd("Text='a\\101b'"), 0);
    EXPECT_EQ(get(nullptr, "Text", nullptr), "aAb");
}

TEST_F(CfgQuery, SecurityCheck)
{
    const struct {
        mode_t mode;
        int result;
    } cases[] = {{0600, 0},  {0400, 0},  {0640, 0},  {0440, 0},  {0660, -1},
                 {0620, -1}, {0604, -1}, {0610, -1}, {0601, -1}, {0602, -1}};
    for (const auto &c : cases) {
        log.clear();
        write("A 1\n", c.mode);
        EXPECT_EQ(cfg_init(file.c_str()), c.result) << std::oct << c.mode;
        EXPECT_EQ(log.joined(), c.result ? "security error: group or other have access to '" + file + "'\n" : "")
            << std::oct << c.mode;
        EXPECT_EQ(raw(nullptr, "A"), c.result ? "<absent>" : "1");
        cfg_exit();
    }
}

TEST_F(CfgQuery, SecurityCheckOwner)
{
    write("A 1\n");
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    ASSERT_EQ(chown(file.c_str(), geteuid() + 1000, getegid()), 0);
    EXPECT_EQ(cfg_init(file.c_str()), -1);
    EXPECT_EQ(log.joined(), "security error: owner and/or group of '" + file + "' don't match\n");
    log.clear();
    ASSERT_EQ(chown(file.c_str(), geteuid(), getegid() + 1000), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_EQ(cfg_init(file.c_str()), -1);
    EXPECT_EQ(log.joined(), "security error: group or other have access to '" + file + "'\n");
    EXPECT_EQ(raw(nullptr, "A"), "<absent>");
}

// As a package installs it: root's, readable by the group of the user the
// daemon switches to, and by no other group. A file its group cannot read
// may have any group.
TEST_F(CfgQuery, SecurityCheckDaemonGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to a group";
    const struct group *nogroup = getgrnam("nogroup");
    const struct passwd *nobody = getpwnam("nobody");
    ASSERT_TRUE(nogroup && nobody && nobody->pw_gid == nogroup->gr_gid) << "Debian's nobody:nogroup";
    const gid_t gid = nogroup->gr_gid;
    const struct {
        const char *text;
        mode_t mode;
        int result;
    } cases[] = {
        {"User 'nobody'\nGroup 'nogroup'\n", 0640, 0},
        {"User 'nobody'\n", 0640, 0},  // the user's own group
        {"User 'nobody'\nGroup 'daemon'\n", 0640, -1},
        {"A 1\n", 0640, -1},  // root stays root: nogroup is nobody's to read
        {"A 1\n", 0600, 0},
        {"User 'nobody'\nGroup 'nogroup'\n", 0660, -1},
        {"User 'nobody'\nGroup 'nogroup'\n", 0644, -1},
    };
    for (const auto &c : cases) {
        log.clear();
        write(c.text, c.mode);
        ASSERT_EQ(chown(file.c_str(), 0, gid), 0);
        EXPECT_EQ(cfg_init(file.c_str()), c.result) << c.text << std::oct << c.mode;
        EXPECT_EQ(log.joined(), c.result ? "security error: group or other have access to '" + file + "'\n" : "")
            << c.text << std::oct << c.mode;
        cfg_exit();
    }
}

// The packaged service's group may read the file root checks or runs, unless
// User names another account. The group is made for the test when missing.
TEST_F(CfgQuery, SecurityCheckPackageGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to a group";
    struct MADE {
        bool made = !getgrnam("vitrelune") && system("groupadd --system vitrelune >/dev/null 2>&1") == 0;
        ~MADE()
        {
            if (made) system("groupdel vitrelune");
        }
    } group;
    const struct group *package = getgrnam("vitrelune");
    ASSERT_NE(package, nullptr) << "no group vitrelune, and groupadd failed";
    const gid_t gid = package->gr_gid;
    const struct {
        const char *text;
        int result;
    } cases[] = {
        {"A 1\n", 0}, {"User 'nobody'\n", -1},  // nobody's group is nogroup
    };
    for (const auto &c : cases) {
        log.clear();
        write(c.text, 0640);
        ASSERT_EQ(chown(file.c_str(), 0, gid), 0);
        EXPECT_EQ(cfg_init(file.c_str()), c.result) << c.text;
        EXPECT_EQ(log.joined(), c.result ? "security error: group or other have access to '" + file + "'\n" : "")
            << c.text;
        cfg_exit();
    }
}

// Another user who can write a directory above the file can swap it.
TEST_F(CfgQuery, SecurityCheckDirectories)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    const std::string sub = dir + "/sub", conf = sub + "/vitrelune.conf";
    const struct {
        mode_t mode;
        uid_t owner;
        std::string complaint;
    } cases[] = {
        {0700, 0, ""},
        {01777, 0, ""},  // sticky: nobody can replace root's entry
        {0770, 0,
         "security error: group or others can write directory '" + sub + "' of '" + conf + "'; chmod go-w '" + sub +
             "'\n"},
        {0757, 0,
         "security error: group or others can write directory '" + sub + "' of '" + conf + "'; chmod go-w '" + sub +
             "'\n"},
        {0755, 65534,
         "security error: directory '" + sub + "' of '" + conf +
             "' belongs to user 65534; make it root's (chown root '" + sub + "')\n"},
    };
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    for (const auto &c : cases) {
        log.clear();
        ASSERT_EQ(chown(sub.c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(sub.c_str(), c.mode), 0);
        std::ofstream(conf) << "A 1\n";
        ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
        EXPECT_EQ(cfg_init(conf.c_str()), c.complaint.empty() ? 0 : -1) << std::oct << c.mode;
        EXPECT_EQ(log.joined(), c.complaint) << std::oct << c.mode;
        cfg_exit();
    }
}

// The name is swapped between root's file and a stranger's while the store
// reads it again and again: whatever is parsed passed the check itself.
TEST_F(CfgQuery, SwappedFileIsNeverParsed)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    const std::string good = dir + "/good", evil = dir + "/evil";
    std::ofstream(good) << "Who 'root'\n";
    std::ofstream(evil) << "Who 'stranger'\n";
    ASSERT_EQ(chmod(good.c_str(), 0600), 0);
    ASSERT_EQ(chmod(evil.c_str(), 0600), 0);
    ASSERT_EQ(chown(evil.c_str(), 65534, 65534), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool toggle = false; !stop; toggle = !toggle) {
            std::string from = dir + (toggle ? "/good" : "/evil");
            std::string tmp = file + ".new";
            link(from.c_str(), tmp.c_str());
            rename(tmp.c_str(), file.c_str());
        }
    });
    // Until both files were met often enough: the swapper thread may start late.
    int parsed = 0, refused = 0;
    std::string stranger;  // what was parsed that did not pass the check
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((parsed < 200 || refused < 200) && std::chrono::steady_clock::now() < deadline) {
        if (cfg_init(file.c_str()) == 0) {
            if (raw(nullptr, "Who") != "'root'") stranger = raw(nullptr, "Who");
            parsed++;
        } else {
            refused += access(file.c_str(), F_OK) == 0;
        }
        cfg_exit();
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(stranger, "");
    EXPECT_GE(parsed, 200) << "the race was not exercised";
    EXPECT_GE(refused, 200) << "the race was not exercised";
}

TEST_F(CfgQuery, SecurityCheckFileKinds)
{
    ASSERT_EQ(cfg_init("/dev/null"), 0);
    EXPECT_STREQ(cfg_source(), "/dev/null");
    EXPECT_EQ(list(""), "");
    EXPECT_EQ(log.joined(), "");
    cfg_exit();

    // Only the name /dev/null passes unchecked, not another way to it.
    std::string link = dir + "/null";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(cfg_init(link.c_str()), -1);
    EXPECT_EQ(log.joined(), "security error: '" + link +
                                "' is not a regular file\n"
                                "security error: group or other have access to '" +
                                link + "'\n");
    log.clear();

    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_EQ(cfg_init(sub.c_str()), -1);
    EXPECT_EQ(log.joined(), "security error: '" + sub + "' is not a regular file\n");
    log.clear();

    std::string missing = dir + "/missing.conf";
    EXPECT_EQ(cfg_init(missing.c_str()), -1);
    EXPECT_EQ(log.joined(), "stat(" + missing + ") failed: No such file or directory\n");
    EXPECT_STREQ(cfg_source(), "");
}
