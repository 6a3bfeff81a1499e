#pragma once

#include "domain/board/control.hpp"

#include <vector>

namespace velk {

/// The grid on which the fifteen controls cover every cell exactly once. A refusal is an absent result.
namespace BoardLayout {

using Placements = std::vector<ControlPlacement>;

inline constexpr std::int64_t rows = 4;
inline constexpr std::int64_t columns = 4;

Placements defaultPlacements();
/// The placements in reading order, if they fill the grid.
std::optional<Placements> validated(Placements placements);
/// The first placement that covers a cell.
std::optional<ControlPlacement> control(std::int64_t row, std::int64_t column, const Placements& placements);
/// The displaced controls take the cells that `controlID` leaves. The wide bar cannot be displaced.
std::optional<Placements> moving(ControlID controlID, std::int64_t row, std::int64_t column,
                                 const Placements& placements);

} // namespace BoardLayout

} // namespace velk
