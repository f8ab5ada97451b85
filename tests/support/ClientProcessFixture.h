#pragma once
// A fresh system root for tests that start the real client: the client runs on Qt's offscreen platform and
// its message boxes and crash report answer themselves, so that no test waits on a window nobody can see.
#include <gtest/gtest.h>

#include "TempSysRoot.h"

namespace zelktest {

class ClientProcessFixture : public ::testing::Test {
protected:
    void SetUp() override;

    TempSysRoot root_;
};

}  // namespace zelktest
