// What the MQTT plugin makes of a message's bytes: the payload cut to a
// limit, text a display can show, a number when it reads as one, and
// values picked out of a JSON document. Used by plugin_mqtt only.
#pragma once
#include <span>
#include <string>
#include <string_view>

struct RESULT;

// A payload or a JSON value as expressions see it: a number when it reads
// as one, else text.
struct MQTT_VALUE {
    std::string text;
    bool numeric = false;
    double number = 0;
};

// One JSON value that expressions ask for: its path and what it holds.
struct MQTT_FIELD {
    std::string path;
    MQTT_VALUE value;
};

// At most limit bytes of payload, never ending inside a UTF-8 sequence.
std::string_view mqtt_cut(std::string_view payload, size_t limit);

// text becomes payload with control characters (C0, DEL, C1) and every
// byte that is not part of a valid UTF-8 sequence replaced by a blank;
// valid letters ("°", "ä") stay. Reuses text's buffer.
void mqtt_blank(std::string_view payload, std::string *text);

// True when text is one number in C syntax ("21.5", " -3 ", "1e3") and
// nothing else but blanks around it; the number goes to *value.
bool mqtt_number(const std::string &text, double *value);

// The blanked payload, with its number when it reads as one.
void mqtt_value_set(MQTT_VALUE *value, std::string_view payload);

// A number-only or a text-only result, as the evaluator passes values on.
void mqtt_value_result(const MQTT_VALUE &value, RESULT *result);

// Objects and arrays nested deeper than this are not read: the library
// writes a value's text back recursively, and a payload of nothing but
// brackets would otherwise take the stack as deep as its sender likes.
constexpr int MQTT_JSON_DEPTH = 64;

enum class MQTT_JSON { PARSED, NOT_JSON, TOO_DEEP };

// Parses the document once and fills every field from its path: object
// keys and array indexes separated by dots ("sensor.temperature",
// "list.0.name"). A JSON text is blanked and numeric when it reads as a
// number; a number is numeric; true and false are the numbers 1 and 0; an
// object or an array is its compact JSON text; null or a missing path is
// empty. Every field is empty unless the document PARSED.
MQTT_JSON mqtt_json_fill(std::string_view document, std::span<MQTT_FIELD> fields);
