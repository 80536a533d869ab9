// Turns of hosts: a wait makes one request at a time with a rest between, a pause holds a host
// back whatever its wait, and a host without either takes requests at once.
#include "HostPacing.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

using Clock = HostPacing::Clock;
using std::chrono::milliseconds;

// The tests pass invented times, so none of them has to sleep. One hour past the clock's zero
// keeps T0 apart from a default time_point.
const Clock::time_point T0 = Clock::time_point{} + std::chrono::hours{1};

TEST(HostPacingTest, AHostWithoutAWaitTakesRequestsAtOnceAndOneWithAWaitOneAtATime)
{
    // The first argument is the wait in seconds, the second turns on random waits.
    HostPacing unpaced(0, false);
    EXPECT_TRUE(unpaced.TryStart("a:80", T0));
    EXPECT_TRUE(unpaced.TryStart("a:80", T0));
    EXPECT_EQ(unpaced.ReadyAt("a:80", T0), T0);

    HostPacing paced(0.5, false);
    EXPECT_TRUE(paced.TryStart("a:80", T0));
    EXPECT_FALSE(paced.TryStart("a:80", T0));
    // No time can be given while a request is running, because the rest starts only at its end.
    EXPECT_EQ(paced.ReadyAt("a:80", T0), std::nullopt);
    EXPECT_TRUE(paced.TryStart("b:80", T0)) << "another host has its own turn";
    // The rest counts from the end of the request, not from its start: 100 ms plus 500 ms gives
    // 600 ms, so 599 is refused and 600 accepted.
    paced.Ended("a:80", T0 + milliseconds{100});
    EXPECT_EQ(paced.ReadyAt("a:80", T0 + milliseconds{100}), T0 + milliseconds{600});
    EXPECT_FALSE(paced.TryStart("a:80", T0 + milliseconds{599}));
    EXPECT_TRUE(paced.TryStart("a:80", T0 + milliseconds{600}));
}

TEST(HostPacingTest, ACrawlDelayMakesOneHostTakeTurns)
{
    HostPacing pacing(0, false);
    // Only this host gets a wait; "fast:80" may still have two requests at once.
    pacing.RaiseWait("slow:80", 0.2);
    EXPECT_TRUE(pacing.TryStart("slow:80", T0));
    EXPECT_FALSE(pacing.TryStart("slow:80", T0));
    EXPECT_TRUE(pacing.TryStart("fast:80", T0));
    EXPECT_TRUE(pacing.TryStart("fast:80", T0));
    pacing.Ended("slow:80", T0);
    EXPECT_EQ(pacing.ReadyAt("slow:80", T0), T0 + milliseconds{200});
}

TEST(HostPacingTest, APausedHostGetsNoRequestUntilThePauseIsOver)
{
    // A pause must hold with and without a wait, as an unpaced host otherwise takes every request
    // at once.
    for (const double wait : {0.0, 0.5}) {
        HostPacing pacing(wait, false);
        pacing.Pause("busy:80", T0 + milliseconds{2000});
        pacing.Pause("busy:80", T0 + milliseconds{1000}); // a shorter one changes nothing
        EXPECT_FALSE(pacing.TryStart("busy:80", T0)) << wait;
        EXPECT_EQ(pacing.ReadyAt("busy:80", T0), T0 + milliseconds{2000}) << wait;
        EXPECT_FALSE(pacing.TryStart("busy:80", T0 + milliseconds{1999})) << wait;
        EXPECT_TRUE(pacing.TryStart("other:80", T0)) << wait;
        // The end of the pause itself is already allowed, one millisecond after the refusal above.
        EXPECT_TRUE(pacing.TryStart("busy:80", T0 + milliseconds{2000})) << wait;
    }
}

TEST(HostPacingTest, ARandomWaitStaysWithinHalfAndOneAndAHalfTimesAndAboveTheCrawlDelay)
{
    HostPacing pacing(1.0, true, 42);
    pacing.RaiseWait("floor:80", 1.2);
    for (int i = 0; i < 200; ++i) {
        for (const char* host : {"a:80", "floor:80"}) {
            // Rounds are ten seconds apart, far more than the longest rest of 1.5 seconds, so each
            // start must succeed.
            const Clock::time_point start = T0 + std::chrono::seconds{10 * i};
            ASSERT_TRUE(pacing.TryStart(host, start));
            pacing.Ended(host, start);
            const auto rest = *pacing.ReadyAt(host, start) - start;
            // A wait of 1.0 varies between 0.5 and 1.5 seconds. The delay of 1.2 raises only the
            // lower end, so "floor:80" stays between 1.2 and 1.5.
            EXPECT_GE(rest, std::string(host) == "a:80" ? milliseconds{500} : milliseconds{1200});
            EXPECT_LE(rest, milliseconds{1500});
        }
    }
}

} // namespace
} // namespace zelmora
