// zelk-sys key: makes virtual keys, plugs them in and out, shows their PIN and injects faults.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>

#include "command.h"
#include "keyimage/KeyFactory.h"
#include "keyimage/KeyImage.h"
#include "keyimage/UsbPorts.h"
#if __has_include("pki/authority.h")
#include "pki/authority.h"
#endif

namespace zelksys {
namespace {

// Usage text registered for the key command. It covers every subcommand and option that the
// parsers below accept.
constexpr const char* kUsage =
    "key create NAME [--type N] [--key-id ID] [--medium-id TEXT | --no-sn] [--pin PIN] [--retries N]\n"
    "                         [--certs rsa1024|rsa2048|sm2|rsa2048+sm2|none] [--cn NAME] [--trust-id ID]\n"
    "                         [--valid-days N | --expired-days N | --future-days N]\n"
    "  zelk-sys key plug NAME | key unplug [NAME] | key list | key pin NAME\n"
    "  zelk-sys key fault NAME CALL CODE [--delay MS] [--times N] | key fault NAME --pull-after N\n"
    "  zelk-sys key fault NAME --clear";

// from_chars rejects leading spaces and a '+' sign but accepts a '-'. It must consume the whole
// text, so "12x" and "" both give nullopt, and a value outside int's range gives
// result_out_of_range and therefore nullopt.
std::optional<int> parseInt(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The authority's issuing CA, built in; a build without the authority's files issues under a CA made here.
std::optional<vkey::Issuer> keyIssuer(std::string& error) {
#if __has_include("pki/authority.h")
    // On failure error is filled and nullopt is returned; create then prints the error and exits
    // with 1.
    return vkey::Issuer::fromBytes(zelkpki::issuingCaCertPem(), zelkpki::issuingCaKeyPem(), error);
#else
    (void)error;
    return vkey::Issuer::makeThrowaway("ZELK Demo Issuing CA");
#endif
}

// args[0] is "create" and args[1] is NAME, so options start at index 2. It exits with 1 when the
// issuer cannot be loaded, with 2 when createKey fails, and through usageError on any bad option.
int create(const Args& args) {
    if (args.size() < 2) return usageError("key create needs a NAME");
    vkey::KeyRequest request;
    request.name = args[1];
    bool validitySet = false;
    bool mediumSet = false;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // --no-sn is the one option without a value, so it is handled before the check that the
        // next argument exists.
        if (opt == "--no-sn") {
            if (mediumSet) return usageError("--no-sn and --medium-id exclude each other");
            request.noMediumId = true;
            mediumSet = true;
            continue;
        }
        if (i + 1 >= args.size()) return usageError(opt + " needs a value");
        // Consumes the option's value, so the loop's ++i then moves on to the next option.
        const std::string& value = args[++i];
        // Rejects text that is not a number and numbers below min. For example, "--retries 0"
        // fails because its min is 1.
        auto number = [&](int& into, int min) -> bool {
            auto n = parseInt(value);
            if (!n || *n < min) return false;
            into = *n;
            return true;
        };
        if (opt == "--type") {
            if (!number(request.deviceType, 0)) return usageError("--type needs a number");
        } else if (opt == "--key-id") {
            request.keyId = value;
        } else if (opt == "--medium-id") {
            // The medium and validity options refuse to appear twice. Any other repeated option
            // simply overwrites, so "--pin 1 --pin 2" leaves "2".
            if (mediumSet) return usageError("--no-sn and --medium-id exclude each other");
            if (value.empty()) return usageError("--medium-id needs a text");
            request.mediumId = value;
            mediumSet = true;
        } else if (opt == "--pin") {
            request.pin = value;
        } else if (opt == "--retries") {
            if (!number(request.retries, 1)) return usageError("--retries needs a number of at least 1");
        } else if (opt == "--certs") {
            auto set = vkey::parseCertSet(value);
            if (!set) return usageError("--certs is one of rsa1024, rsa2048, sm2, rsa2048+sm2, none");
            request.certs = *set;
        } else if (opt == "--cn") {
            request.commonName = value;
        } else if (opt == "--trust-id") {
            request.trustId = value;
        } else if (opt == "--valid-days" || opt == "--expired-days" || opt == "--future-days") {
            // validitySet is raised before the number is checked; a bad number returns an error in
            // either case.
            if (validitySet) return usageError("give one of --valid-days, --expired-days, --future-days");
            validitySet = true;
            if (!number(request.days, 0)) return usageError(opt + " needs a number of days");
            request.validity = opt == "--valid-days"     ? vkey::ValidityMode::Valid
                               : opt == "--expired-days" ? vkey::ValidityMode::Expired
                                                         : vkey::ValidityMode::Future;
        } else {
            return usageError("unknown option for key create: " + opt);
        }
    }
    std::string error;
    // The issuer is loaded only after every option has parsed, so a usage error never touches the
    // CA files.
    auto issuer = keyIssuer(error);
    if (!issuer) {
        std::cerr << "zelk-sys: " << error << "\n";
        return 1;
    }
    if (!vkey::createKey(request, *issuer, error)) {
        std::cerr << "zelk-sys: " << error << "\n";
        return 2;
    }
    return 0;
}

int plug(const Args& args) {
    // Exactly "plug NAME"; a false result from plugKey is reported as a missing image.
    if (args.size() != 2) return usageError("key plug needs a NAME");
    if (!vkey::plugKey(args[1])) {
        std::cerr << "zelk-sys: no key image named " << args[1] << "\n";
        return 1;
    }
    return 0;
}

int unplug(const Args& args) {
    if (args.size() > 2) return usageError("key unplug takes at most a NAME");
    if (args.size() == 2) {
        if (!vkey::unplugKey(args[1])) {
            std::cerr << "zelk-sys: key " << args[1] << " is not plugged in\n";
            return 1;
        }
        return 0;
    }
    // With no NAME, every plugged key is unplugged and each result is ignored, so an empty list
    // still exits with 0.
    for (const auto& key : vkey::pluggedKeys()) vkey::unplugKey(key.name);
    return 0;
}

int list(const Args& args) {
    if (args.size() != 1) return usageError("key list takes no arguments");
    for (const auto& key : vkey::pluggedKeys()) std::cout << key.name << "\n";
    return 0;
}

int pin(const Args& args) {
    if (args.size() != 2) return usageError("key pin needs a NAME");
    vkey::KeyImage image;
    // The switch handles all three load results, and only Ok reaches the output line.
    switch (vkey::loadImage(args[1], image)) {
        case vkey::LoadResult::Missing:
            std::cerr << "zelk-sys: no key image named " << args[1] << "\n";
            return 1;
        case vkey::LoadResult::Damaged:
            std::cerr << "zelk-sys: the key image " << args[1] << " is damaged\n";
            return 1;
        case vkey::LoadResult::Ok:
            break;
    }
    // Prints the PIN and the tries left, separated by a tab, on one line.
    std::cout << image.pin << "\t" << image.triesLeft << "\n";
    return 0;
}

int fault(const Args& args) {
    if (args.size() < 3) return usageError("key fault needs a NAME and a CALL CODE, --pull-after N or --clear");
    const std::string& name = args[1];
    // Checked before locking so that a missing image gets its own message instead of the "damaged"
    // one below.
    if (!vkey::imageExists(name)) {
        std::cerr << "zelk-sys: no key image named " << name << "\n";
        return 1;
    }
    // The lock is made before the load and destroyed on return, so it spans the load, the change
    // and the save.
    vkey::ImageLock lock(name);
    vkey::KeyImage image;
    if (vkey::loadImage(name, image) != vkey::LoadResult::Ok) {
        std::cerr << "zelk-sys: the key image " << name << " is damaged\n";
        return 1;
    }
    if (args[2] == "--clear") {
        if (args.size() != 3) return usageError("key fault NAME --clear takes nothing more");
        image.faults.clear();
        image.pullAfterCalls = 0;
    } else if (args[2] == "--pull-after") {
        // --pull-after must be the last argument and at least 1, for example "fault K --pull-after
        // 3".
        auto n = args.size() == 4 ? parseInt(args[3]) : std::nullopt;
        if (!n || *n < 1) return usageError("--pull-after needs a number of calls of at least 1");
        image.pullAfterCalls = *n;
    } else {
        // Any other args[2] is taken as the CALL name; its CODE may be any int, negatives
        // included.
        auto code = args.size() >= 4 ? parseInt(args[3]) : std::nullopt;
        if (!code) return usageError("key fault NAME CALL needs a CODE");
        vkey::CallFault f;
        f.code = *code;
        // Options come in pairs: "--delay 50 --times 3" sets both. An option without a value gives
        // nullopt for n and ends in the usage error.
        for (size_t i = 4; i < args.size(); i += 2) {
            auto n = i + 1 < args.size() ? parseInt(args[i + 1]) : std::nullopt;
            if (args[i] == "--delay" && n && *n >= 0) {
                f.delayMs = *n;
            } else if (args[i] == "--times" && n && *n >= 1) {
                f.times = *n;
            } else {
                return usageError("key fault options are --delay MS and --times N");
            }
        }
        // Replaces any earlier fault for the same call. Fields not given keep their CallFault
        // defaults.
        image.faults[args[2]] = f;
    }
    // Every usage error returns before this point, so the image on disk changes only after a
    // complete, valid request.
    if (!vkey::saveImage(image)) {
        std::cerr << "zelk-sys: cannot write the key image " << name << "\n";
        return 1;
    }
    return 0;
}

// Each handler gets the full list with the subcommand still at args[0], which is why they all read
// NAME from args[1].
int keyCommand(const Args& args) {
    if (args.empty()) return usageError("key needs a subcommand: create, plug, unplug, list, pin, fault");
    const std::string& sub = args[0];
    if (sub == "create") return create(args);
    if (sub == "plug") return plug(args);
    if (sub == "unplug") return unplug(args);
    if (sub == "list") return list(args);
    if (sub == "pin") return pin(args);
    if (sub == "fault") return fault(args);
    return usageError("unknown key subcommand: " + sub);
}

// Registers the command during static initialization under the name "key".
const Registration registration("key", kUsage, keyCommand);

}  // namespace
}  // namespace zelksys
