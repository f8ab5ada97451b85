/*
 * Turns decrypted policy text into a status and a list of entries. The text is normalized and
 * parsed with TinyXML, and then script and standard elements are walked in order. Each missing
 * piece returns at once with its status, so entries are filled only when the status is Entries.
 */
#include "PolicyDocument.h"

#include <tinyxml.h>

#include <cstring>

#include "SweepConstants.h"

namespace certsweep {

std::string PolicyDocument::normalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // "\r\n" gives one LF, while "\r\r" gives two. For example, "a\r\nb\rc" becomes "a\nb\nc".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

PolicyDocument PolicyDocument::parse(std::string_view text) {
    PolicyDocument result;
    const std::string normalized = normalizeLineEnds(text);
    TiXmlDocument doc;
    doc.Parse(normalized.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // The status keeps its default, Unreadable.
    if (doc.Error()) return result;

    // Only a top-level script element is looked for.
    const TiXmlElement* script = doc.FirstChildElement("script");
    if (!script) {
        result.status_ = Status::NoScript;
        return result;
    }
    // Only the first character counts, so "0" and "01" both turn the filter off. A missing check
    // attribute leaves the filter on.
    if (const char* check = script->Attribute("check"); check && check[0] == '0') {
        result.status_ = Status::NoFilter;
        return result;
    }
    const TiXmlElement* standard = script->FirstChildElement("standard");
    if (!standard) {
        result.status_ = Status::NoEntries;
        return result;
    }
    // Elements with other names between standard siblings are skipped.
    for (; standard; standard = standard->NextSiblingElement("standard")) {
        PolicyEntry entry;
        const char* type = standard->Attribute("type");
        // The comparison is exact and case-sensitive, so "User" makes a CA entry.
        entry.user = type && std::strcmp(type, kUserEntryType) == 0;
        if (const char* cert = standard->Attribute("cert")) entry.certBase64 = cert;
        result.entries_.push_back(std::move(entry));
    }
    result.status_ = Status::Entries;
    return result;
}

}  // namespace certsweep
