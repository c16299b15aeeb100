// The one handler that cleans up when a signal ends the process.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>

#include "support/signals.hpp"

namespace {

bool Handled(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}

}  // namespace

// Process groups and files share the handler: it is there while either is
// held and gives way to the old disposition when the last goes; a signal
// that the process ignores stays ignored.
TEST(SignalsTest, OneHandlerServesWhileAnythingIsHeld) {
    ASSERT_FALSE(Handled(SIGTERM));
    {
        // No such group: the handler would find nobody to kill.
        std::optional<SignalKill> group;
        group.emplace(0x3ffffff0);
        EXPECT_TRUE(Handled(SIGTERM));
        EXPECT_TRUE(Handled(SIGINT));
        EXPECT_TRUE(Handled(SIGHUP));
        {
            SignalUnlink file("/nonexistent/held");
            group.reset();
            EXPECT_TRUE(Handled(SIGTERM));
        }
        EXPECT_FALSE(Handled(SIGTERM));
        EXPECT_FALSE(Handled(SIGHUP));
    }
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &saved);
    {
        SignalUnlink file("/nonexistent/held");
        EXPECT_TRUE(Handled(SIGTERM));
        struct sigaction now {};
        ::sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    ::sigaction(SIGHUP, &saved, nullptr);
}
