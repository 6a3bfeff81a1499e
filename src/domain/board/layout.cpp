#include "domain/board/layout.hpp"

#include "base/utility.hpp"

#include <set>

namespace velk {

namespace BoardLayout {
namespace {

using Cell = std::pair<std::int64_t, std::int64_t>;

bool isInsideGrid(const ControlPlacement& placement) {
    const ControlFootprint size = footprint(placement.controlID);
    return placement.row >= 0 && placement.column >= 0 && placement.row <= rows - size.rows &&
           placement.column <= columns - size.columns;
}

std::vector<Cell> cells(const ControlPlacement& placement) {
    std::vector<Cell> covered;
    for (std::int64_t offset = 0; offset < footprint(placement.controlID).columns; ++offset)
        covered.emplace_back(placement.row, saturatingAdd(placement.column, offset));
    return covered;
}

std::vector<Cell> cellsOnlyOf(const ControlPlacement& placement, const ControlPlacement& other) {
    auto covered = cells(placement);
    std::erase_if(covered, [&](const Cell& cell) { return contains(cells(other), cell); });
    return covered;
}

} // namespace

Placements defaultPlacements() {
    using enum ControlID;
    // clang-format off
    return {{dial0, 0, 0},    {acrylic0, 0, 1}, {acrylic1, 0, 2}, {joystick0, 0, 3},
            {acrylic2, 1, 0}, {acrylic3, 1, 1}, {acrylic4, 1, 2}, {acrylic5, 1, 3},
            {command0, 2, 0}, {command1, 2, 1}, {command2, 2, 2}, {command3, 2, 3},
            {touch0, 3, 0},   {wide0, 3, 1},                      {command4, 3, 3}};
    // clang-format on
}

std::optional<Placements> validated(Placements placements) {
    std::set<ControlID> controls;
    std::set<Cell> taken;
    for (const ControlPlacement& placement : placements) {
        if (!controls.insert(placement.controlID).second || !isInsideGrid(placement))
            return std::nullopt;
        for (const Cell& cell : cells(placement))
            taken.insert(cell);
    }
    // Each control is there at most once, so only all of them, without overlap, reach every cell.
    if (std::ssize(taken) != rows * columns)
        return std::nullopt;
    std::ranges::sort(placements, {}, [](const ControlPlacement& placement) {
        return Cell(placement.row, placement.column);
    });
    return placements;
}

std::optional<ControlPlacement> control(std::int64_t row, std::int64_t column, const Placements& placements) {
    const auto found = std::ranges::find_if(placements, [&](const ControlPlacement& placement) {
        return contains(cells(placement), Cell(row, column));
    });
    return found == placements.end() ? std::nullopt : std::optional(*found);
}

std::optional<Placements> moving(ControlID controlID, std::int64_t row, std::int64_t column,
                                 const Placements& placements) {
    const ControlPlacement target{controlID, row, column};
    auto board = validated(placements);
    if (!board || !isInsideGrid(target))
        return std::nullopt;

    const auto placementOf = [&](ControlID id) -> auto& {
        return *findBy(*board, &ControlPlacement::controlID, id);
    };
    const ControlPlacement origin = std::exchange(placementOf(controlID), target);
    const auto entered = cellsOnlyOf(target, origin);
    const auto vacated = cellsOnlyOf(origin, target);
    for (std::size_t index = 0; index < entered.size(); ++index) {
        const ControlID displaced =
            control(entered[index].first, entered[index].second, placements)->controlID;
        if (displaced == ControlID::wide0)
            return std::nullopt;
        placementOf(displaced) = {displaced, vacated[index].first, vacated[index].second};
    }
    return validated(std::move(*board));
}

} // namespace BoardLayout

} // namespace velk
