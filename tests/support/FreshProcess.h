// Running one test's body in a process of its own, for what a process computes once: the diagnostic log's path
// is fixed under the HOME of whatever logged first, so a test of the path, of a missing log file or of the lines
// a step logs needs a process where nothing has logged yet, whatever ran before it in the same program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace ombrel::test {

// Runs `body` in this program started again for just the current test, and expects it to pass; its output is
// shown when it does not.
template <class F>
void inFreshProcess(F body) {
    if (std::getenv("OMBREL_TEST_FRESH_PROCESS")) {
        body();
        return;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    int status = -1;
    const std::string output = runCommand(
        "OMBREL_TEST_FRESH_PROCESS=1 /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=" +
            shellQuote(std::string(test->test_suite_name()) + "." + test->name()) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
}

}  // namespace ombrel::test
