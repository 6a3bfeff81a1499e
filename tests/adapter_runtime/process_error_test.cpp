#include "adapter_runtime/process_error.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

using enum AdapterProcessFailure;

AdapterProcessError answer(std::string code, std::string message) {
    return AdapterProcessError(AdapterRPCError{std::move(code), std::move(message)});
}

TEST(AdapterProcessError, KeepsTheAdaptersOwnCode) {
    const AdapterProcessError error = answer("busy_now", "Busy");
    EXPECT_EQ(error.remote(), (AdapterRPCError{"busy_now", "Busy"}));
    EXPECT_STREQ(error.what(), "Busy");
    EXPECT_EQ(error.actionFailure(), ClientActionFailure::internalFailure);
    EXPECT_EQ(AdapterProcessError(timeout).remote(), std::nullopt);
}

TEST(AdapterProcessError, IsEqualByItsCaseAndItsData) {
    const std::pair<AdapterProcessError, AdapterProcessError> equal[] = {
        {AdapterProcessError(timeout), AdapterProcessError(timeout)},
        {AdapterProcessError(launchFailed, "No such file"),
         AdapterProcessError(launchFailed, "No such file")},
        {answer("busy_now", "Busy"), answer("busy_now", "Busy")},
    };
    for (const auto& [left, right] : equal)
        EXPECT_EQ(left, right) << left.what();

    const std::pair<AdapterProcessError, AdapterProcessError> different[] = {
        {AdapterProcessError(timeout), AdapterProcessError(terminated)},
        {AdapterProcessError(launchFailed, "No such file"), AdapterProcessError(launchFailed, "Denied")},
        {AdapterProcessError(launchFailed, std::string_view("a\0b", 3)),
         AdapterProcessError(launchFailed, "a")},
        {answer("busy_now", "Busy"), answer("busy_later", "Busy")},
        {answer("busy_now", "Busy"), answer("busy_now", "Still busy")},
        // An adapter that words its error as the host would is still the adapter's error.
        {answer("timeout", "The adapter request timed out"), AdapterProcessError(timeout)},
    };
    for (const auto& [left, right] : different)
        EXPECT_NE(left, right) << left.what() << " / " << right.what();
}

} // namespace
} // namespace velk
