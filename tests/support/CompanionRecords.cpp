/*
 * Reads back the records the companion doubles leave under <root>/companions: <name>.log holds one
 * JSON object per start, and <name>.messages holds one message number per line. A file that cannot
 * be opened gives an empty list, because the first getline already fails.
 */
#include "CompanionRecords.h"

#include <json/json.h>

#include <fstream>
#include <sstream>

namespace zelktest {

std::vector<CompanionStart> companionStarts(const std::string& root, const std::string& name) {
    std::vector<CompanionStart> starts;
    std::ifstream in(root + "/companions/" + name + ".log");
    std::string line;
    while (std::getline(in, line)) {
        Json::Value value;
        Json::Reader reader;
        // A line that is not valid JSON is skipped rather than recorded, so the list holds only
        // starts that were fully written.
        if (!reader.parse(line, value)) continue;
        CompanionStart start;
        start.pid = value["pid"].asUInt();
        for (const auto& arg : value["args"]) start.args.push_back(arg.asString());
        starts.push_back(std::move(start));
    }
    return starts;
}

std::vector<uint32_t> companionMessages(const std::string& root, const std::string& name) {
    std::vector<uint32_t> messages;
    std::ifstream in(root + "/companions/" + name + ".messages");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint32_t message = 0;
        if (fields >> message) messages.push_back(message);
    }
    return messages;
}

}  // namespace zelktest
