// Fuzz target of what the MQTT plugin makes of a message: the input is a
// payload, optionally followed by a NUL and JSON paths, one a line. The
// payload is cut to a limit that follows the input's length, blanked, read as
// a number and searched for every path. Every text that would reach the
// display must be whole UTF-8 letters without a control character, as the
// display's own decoder reads it.
#include "fuzz_support.h"

#include "drivers/text/charset.h"
#include "expr/result.h"
#include "plugins/mqtt_payload.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check_text(const std::string &text, const char *what)
{
    uint32_t cp;
    size_t at = 0;
    for (int n; (n = charset_next(text.c_str() + at, &cp)) > 0; at += size_t(n)) {
        if (cp >= CHARSET_BYTE || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            fprintf(stderr, "check failed: %s holds %#x at byte %zu\n", what, cp, at);
            abort();
        }
    }
    if (at != text.size()) {
        fprintf(stderr, "check failed: %s has a NUL at byte %zu\n", what, at);
        abort();
    }
}

void check_value(const MQTT_VALUE &value, const char *what)
{
    if (!value.numeric) check_text(value.text, what);
    RESULT result{};
    mqtt_value_result(value, &result);
    R2S(&result);
    DelResult(&result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup();
    charset_set(CHARSET_A00);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> pieces = fuzz_split(data, size, 2);
    const std::string_view payload = pieces[0];
    const size_t limit = size % 97;
    const std::string_view cut = mqtt_cut(payload, limit);
    if (cut.data() != payload.data() || cut.size() > limit || (payload.size() <= limit && cut != payload)) {
        fprintf(stderr, "check failed: cut of %zu bytes at %zu kept %zu\n", payload.size(), limit, cut.size());
        abort();
    }
    MQTT_VALUE value;
    mqtt_value_set(&value, cut);
    check_value(value, "the cut payload");
    mqtt_value_set(&value, payload);
    check_value(value, "the payload");

    std::vector<MQTT_FIELD> fields;
    if (pieces.size() > 1) {
        std::string_view paths = pieces[1];
        while (fields.size() < 8) {
            size_t end = paths.find('\n');
            fields.push_back({.path = std::string(paths.substr(0, end)), .value = {}});
            if (end == std::string_view::npos) break;
            paths.remove_prefix(end + 1);
        }
    }
    mqtt_json_fill(payload, fields);
    for (const MQTT_FIELD &field : fields) check_value(field.value, "a JSON value");
    return 0;
}
