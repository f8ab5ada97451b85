#pragma once
// Catching the exception the client's layers raise, for tests that look at its module, code and message.
// Header only, so that zelk_test_support needs no tessel: link zelk_test_tessel to use it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tessel/XException.h"

namespace zelktest {

// The exception fn raises; fails the test when it raises none.
inline std::optional<XException> raised(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const XException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return std::nullopt;
}

}  // namespace zelktest
