#include "plugins/mqtt_payload.h"

#include "expr/result.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

bool continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at p (1..4), 0 when the bytes there
// are not one; *cp receives its code point.
size_t utf8_sequence(const uint8_t *p, size_t left, uint32_t *cp)
{
    uint8_t b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    size_t len;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) low = 0xA0;   // overlong
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;   // overlong
        if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (left < len || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < len; i++)
        if (!continuation(p[i])) return 0;
    uint32_t value = b & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; i++) value = value << 6 | (p[i] & 0x3F);
    *cp = value;
    return len;
}

bool control(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

void value_text(MQTT_VALUE *value, std::string_view text)
{
    mqtt_blank(text, &value->text);
    value->numeric = mqtt_number(value->text, &value->number);
}

void value_number(MQTT_VALUE *value, double number)
{
    value->text.clear();
    value->numeric = true;
    value->number = number;
}

void value_clear(MQTT_VALUE *value)
{
    value->text.clear();
    value->numeric = false;
    value->number = 0;
}

// The node a dotted path leads to, or null. An all-digit component indexes
// an array; any other component is an object key.
const nlohmann::json *json_find(const nlohmann::json &doc, std::string_view path)
{
    const nlohmann::json *node = &doc;
    while (!path.empty()) {
        size_t dot = path.find('.');
        std::string_view part = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        if (node->is_object()) {
            auto it = node->find(part);
            if (it == node->end()) return nullptr;
            node = &*it;
        } else if (node->is_array() && !part.empty() &&
                   part.find_first_not_of("0123456789") == std::string_view::npos) {
            size_t index = strtoul(std::string(part).c_str(), nullptr, 10);
            if (index >= node->size()) return nullptr;
            node = &(*node)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

void json_value(const nlohmann::json *node, MQTT_VALUE *value)
{
    if (!node || node->is_null()) return value_clear(value);
    if (node->is_string()) return value_text(value, node->get_ref<const std::string &>());
    if (node->is_boolean()) return value_number(value, node->get<bool>() ? 1 : 0);
    if (node->is_number()) return value_number(value, node->get<double>());
    // An object or array: its text, blanked like any payload (dump escapes
    // controls already, but keeps the bytes of its texts).
    value_text(value, node->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// True when no object or array in the document lies deeper than limit
// levels. Brackets inside strings do not count; the scan looks at each
// byte once and needs no stack, whatever the document holds.
bool nesting_within(std::string_view document, int limit)
{
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : document) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

}  // namespace

std::string_view mqtt_cut(std::string_view payload, size_t limit)
{
    if (payload.size() <= limit) return payload;
    size_t cut = limit;
    // Back to the lead byte of a letter that the limit splits, dropping it
    // whole; plain binary data is cut at the limit.
    for (int back = 0; back < 3 && cut > 0 && continuation(uint8_t(payload[cut])); back++) cut--;
    if (uint8_t(payload[cut]) < 0xC0) cut = limit;
    return payload.substr(0, cut);
}

void mqtt_blank(std::string_view payload, std::string *text)
{
    text->clear();
    const uint8_t *p = reinterpret_cast<const uint8_t *>(payload.data());
    size_t left = payload.size();
    while (left > 0) {
        uint32_t cp;
        size_t len = utf8_sequence(p, left, &cp);
        if (len == 0 || control(cp)) {
            text->push_back(' ');
            len = len ? len : 1;
        } else {
            text->append(reinterpret_cast<const char *>(p), len);
        }
        p += len;
        left -= len;
    }
}

bool mqtt_number(const std::string &text, double *value)
{
    const char *start = text.c_str();
    char *end;
    double number = strtod(start, &end);
    if (end == start) return false;
    while (*end == ' ') end++;
    if (*end || !std::isfinite(number)) return false;
    *value = number;
    return true;
}

void mqtt_value_set(MQTT_VALUE *value, std::string_view payload)
{
    value_text(value, payload);
}

void mqtt_value_result(const MQTT_VALUE &value, RESULT *result)
{
    if (value.numeric)
        result_number(result, value.number);
    else
        result_string(result, value.text.c_str());
}

MQTT_JSON mqtt_json_fill(std::string_view document, std::span<MQTT_FIELD> fields)
{
    MQTT_JSON verdict = MQTT_JSON::TOO_DEEP;
    nlohmann::json doc;
    if (nesting_within(document, MQTT_JSON_DEPTH)) {
        doc = nlohmann::json::parse(document, nullptr, false);
        verdict = doc.is_discarded() ? MQTT_JSON::NOT_JSON : MQTT_JSON::PARSED;
    }
    for (MQTT_FIELD &field : fields)
        json_value(verdict == MQTT_JSON::PARSED ? json_find(doc, field.path) : nullptr, &field.value);
    return verdict;
}
