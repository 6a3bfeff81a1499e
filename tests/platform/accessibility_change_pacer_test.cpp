#include "platform/accessibility.hpp"
#include "platform/accessibility_change_pacer.hpp"
#include "support/loops.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(AccessibilityChangePacer, ReportsABurstOnceAndKeepsReportsApart) {
    test::ManualLoop loop;
    std::vector<Instant> reports;
    AccessibilityChangePacer pacer(loop, [&] { reports.push_back(loop.now()); });
    const Instant begun = loop.now();

    // Counted from the first change, however many follow.
    pacer.note();
    loop.advance(60ms);
    pacer.note();
    loop.advance(60ms);
    ASSERT_EQ(reports, std::vector{begun + Accessibility::changeReportDelay});

    pacer.note();
    loop.advance(1s);
    EXPECT_EQ(reports.back(), begun + Accessibility::changeReportDelay + Accessibility::changeInterval);

    // A report made later than the pacer called for, once its objects were placed, counts from then.
    loop.advance(100ms);
    const Instant placed = loop.now();
    pacer.reported();
    pacer.note();
    loop.advance(1s);
    EXPECT_EQ(reports.size(), 3U);
    EXPECT_EQ(reports.back(), placed + Accessibility::changeInterval);

    // So does one made while a change noted earlier waits for its own.
    loop.advance(1s);
    pacer.note();
    loop.advance(50ms);
    const Instant placedWhileWaiting = loop.now();
    pacer.reported();
    loop.advance(1s);
    EXPECT_EQ(reports.size(), 4U);
    EXPECT_EQ(reports.back(), placedWhileWaiting + Accessibility::changeInterval);
}

} // namespace
} // namespace velk
