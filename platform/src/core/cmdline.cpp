/*
 * Splits Windows command lines into argument vectors and writes them back out as desktop entry
 * Exec lines. splitCommandLine reads the program name and hands the rest to splitArguments.
 * desktopExecLine quotes each argument and then escapes it with desktopStringValue. The autostart
 * mirror uses this pair to turn a Run value into an autostart entry.
 */
#include "cmdline.h"

namespace plat::detail {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Characters that make the desktop entry format require an argument to be quoted.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::vector<std::string> splitArguments(std::string_view args) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = args.size();
    while (true) {
        while (i < n && isBlank(args[i])) ++i;
        if (i >= n) break;
        std::string cur;
        bool quoted = false;
        while (i < n) {
            char c = args[i];
            // A run of backslashes matters only when a quote follows. Three backslashes then a
            // quote give one backslash and a literal quote; two give one backslash and leave the
            // quote to open or close the group.
            if (c == '\\') {
                size_t count = 0;
                while (i < n && args[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && args[i] == '"') {
                    cur.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        cur.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to the next round, which toggles the group.
                } else {
                    cur.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside a group "" is a literal quote and the group stays open, so "a""b" gives
                // a"b.
                if (quoted && i + 1 < n && args[i + 1] == '"') {
                    cur.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(c)) break;
            cur.push_back(c);
            ++i;
        }
        // Pushed even when empty, so "" on its own yields an empty argument.
        out.push_back(std::move(cur));
    }
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) return {};
    std::string program;
    if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        // An unclosed quote takes the rest of the line as the program name, leaving no arguments.
        if (end == std::string_view::npos) end = line.size();
        program = std::string(line.substr(i + 1, end - i - 1));
        i = end < line.size() ? end + 1 : end;
    } else {
        size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        program = std::string(line.substr(start, i - start));
    }
    // The result is empty only for a blank line. Otherwise the program comes first even when
    // empty, as from a line starting with "", which mirrorRunValue treats as no command.
    std::vector<std::string> out{program};
    for (auto& a : splitArguments(line.substr(i))) out.push_back(std::move(a));
    return out;
}

std::string desktopStringValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string desktopExecLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        std::string word;
        bool needsQuotes = arg.empty() || arg.find_first_of(kReservedInExec) != std::string::npos ||
                           arg.find('=') != std::string::npos;
        if (needsQuotes) {
            word.push_back('"');
            for (char c : arg) {
                if (c == '"' || c == '`' || c == '$' || c == '\\') word.push_back('\\');
                word.push_back(c);
            }
            word.push_back('"');
        } else {
            word = arg;
        }
        std::string escaped;
        for (char c : desktopStringValue(word)) {
            // '%' is not a quoting trigger but is doubled after quoting, so 50% is written
            // unquoted as 50%%.
            if (c == '%') escaped.push_back('%');
            escaped.push_back(c);
        }
        if (!line.empty()) line.push_back(' ');
        line += escaped;
    }
    return line;
}

}  // namespace plat::detail
