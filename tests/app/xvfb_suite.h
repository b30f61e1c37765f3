#pragma once
// A test suite whose windows go to a private X server, started once for the suite and
// named in DISPLAY for it.

#include <stdlib.h>

#include <gtest/gtest.h>

#include "app/xvfb_server.h"

namespace tovik::testing {

class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_display = new XvfbServer();
        setenv("DISPLAY", s_display->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_display;
        s_display = nullptr;
    }

    static inline XvfbServer* s_display = nullptr;
};

}  // namespace tovik::testing
