#pragma once

#include "base/describe.hpp"

namespace velk {

/// The entry of `table` for a case. The table has one entry for each case, in their order.
template <NamedEnum Enum, typename Value, std::size_t Count>
constexpr Value caseValue(Enum value, const std::array<Value, Count>& table) {
    static_assert(Count == allCases<Enum>().size());
    return table.at(static_cast<std::size_t>(value));
}

} // namespace velk
