// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include "support/error.hpp"

// The error that `work` raises; fails the test when it raises none.
template <typename Work>
Error ErrorOf(Work work) {
    try {
        work();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return Error({}, "");
}
