#pragma once
// The start-up value reader: reads one text value of the settings file directly (without the configuration
// object), creating it with the given value when it is missing.
#include <string>

// With an empty subsection it addresses section.key, otherwise section.subsection.key; section and key must
// not be empty, else nothing happens. A stored value replaces `value`; a missing one (or a missing or
// non-object subsection or section) is added with `value` and the file written back; a file that cannot be
// read is written new holding only that value; a file that does not parse is left alone and `value` stays.
void readSettingText(const std::string& path, const std::string& subsection, const std::string& section,
                     const std::string& key, std::string& value);
