#pragma once
// The exception every wrapper around the operating system and the key libraries throws. Its message is
// built once, like a trace-log line, and is what handlers log and show.
#include <cstdint>
#include <exception>
#include <string>

#include "tessel/LogOptions.h"

// Module tags of the throw sites.
namespace tessel::module {
constexpr const char* kWinReg = "win_reg";
constexpr const char* kWinApi = "win_api";
constexpr const char* kWinCsp = "win_csp";
constexpr const char* kZelkApi = "zelk_api";
constexpr const char* kZelkUtil = "zelk_util";
constexpr const char* kTesselObj = "tessel_obj";
constexpr const char* kXml = "rapidxml";
constexpr const char* kCpp = "cpp";
constexpr const char* kSys = "sys";
}  // namespace tessel::module

class XException : public std::exception {
public:
    // message = severity tag, [date time] (kLogDateTime), ["file"][L-line] (kLogFullPath / kLogFileLine),
    // [T-id] (kLogThread), [module], [info], "==> ", the formatted text, " Code:<code>\n".
    XException(const char* info, uint32_t options, const char* file, int line, int severity, const char* module,
               int32_t code, const char* format, ...) __attribute__((format(printf, 9, 10)));

    const std::string& info() const { return info_; }
    const std::string& message() const { return message_; }
    const std::string& module() const { return module_; }
    int32_t code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string info_;
    std::string message_;
    std::string module_;
    int32_t code_ = 0;
};

// Every throw site: empty info, standard options, severity error, the call site's file and line.
#define XTHROW(module, code, ...) \
    throw XException("", tessel::kLogStandard, __FILE__, __LINE__, tessel::kSevError, (module), (code), __VA_ARGS__)
