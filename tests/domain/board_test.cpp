#include "domain/board/command_catalog.hpp"
#include "domain/board/control_input.hpp"
#include "domain/board/layout.hpp"
#include "support/expectations.hpp"

namespace velk {
namespace {

using enum ControlID;

TEST(Control, KeysAreNumberedWithinTheirGroup) {
    EXPECT_EQ(accessibilityName(acrylic5), "Acrylic key 6");
    EXPECT_EQ(accessibilityName(command0), "Command key 1");
    EXPECT_EQ(accessibilityName(touch0), "Touch panel");
}

TEST(Control, ValuesHashOverAllTheirFields) {
    test::expectHashedByValue<ControlFootprint>(
        {ControlFootprint::single(), ControlFootprint::wide(), {1, 1}, {2, 1}, {1, 2}}, 3);
    test::expectHashedByValue<ControlPlacement>({{acrylic0, 0, 1},
                                                 {acrylic0, 0, 1},
                                                 {acrylic0, 1, 1},
                                                 {acrylic0, 0, 0},
                                                 {acrylic0, 1, 0},
                                                 {wide0, 0, 1}},
                                                5);
    test::expectHashedByValue<ControlBehaviorAssignment>({{"a"}, {"a", std::nullopt}, {"a", "s"}, {"s"}}, 3);

    using namespace control_input;
    test::expectHashedByValue<ControlInput>({Turn{1}, Swipe{1}, Turn{1}, Turn{-1}, JoystickMove{0, 0},
                                             JoystickMove{-0.0, 0}, JoystickMove{0, 1}, JoystickMove{1, 0},
                                             Press{}, Release{}, Joystick{JoystickDirection::up},
                                             Joystick{JoystickDirection::press}},
                                            10);
    const ControlInput notANumber = JoystickMove{NAN, 0};
    EXPECT_FALSE(notANumber == notANumber);
}

TEST(BoardLayout, AcceptsOnlyAFullGridAndSortsIt) {
    auto board = BoardLayout::defaultPlacements();
    std::ranges::reverse(board);
    EXPECT_EQ(BoardLayout::validated(board), BoardLayout::defaultPlacements());
    for (const ControlPlacement wrong :
         {ControlPlacement{command4, 0, 0}, {dial0, 3, 3}, {command4, INT64_MAX, 3}, {command4, 3, -1}}) {
        board.front() = wrong;
        EXPECT_FALSE(BoardLayout::validated(board)) << encodeJson(wrong);
    }
}

TEST(BoardLayout, DisplacedControlsTakeTheVacatedCells) {
    const auto board = BoardLayout::defaultPlacements();
    const std::pair<ControlPlacement, std::optional<BoardLayout::Placements>> cases[]{
        {{acrylic0, 2, 3}, {{{command3, 0, 1}, {acrylic0, 2, 3}}}},
        {{wide0, 3, 2}, {{{command4, 3, 1}, {wide0, 3, 2}}}},
        {{wide0, 0, 0}, {{{wide0, 0, 0}, {dial0, 3, 1}, {acrylic0, 3, 2}}}},
        {{dial0, 0, 0}, BoardLayout::Placements{}},
        {{wide0, 3, 3}, std::nullopt},
        {{acrylic0, 3, 2}, std::nullopt},
        {{wide0, 0, INT64_MAX}, std::nullopt},
    };
    for (const auto& [move, changes] : cases) {
        auto moved = BoardLayout::moving(move.controlID, move.row, move.column, board);
        if (moved)
            std::erase_if(*moved, [&](const ControlPlacement& placement) {
                return std::ranges::count(board, placement);
            });
        EXPECT_EQ(toJson(moved), toJson(changes)) << encodeJson(move);
    }
}

TEST(CommandCatalog, SearchesTextsAndKeepsTheSelectedBehavior) {
    const std::vector<ControlBehaviorDescriptor> behaviors{{"a", "Café", "First", CommandCategory::skills},
                                                           {"b", "Back", "Second", CommandCategory::app}};
    const auto ids = [](const auto& found) {
        std::string joined;
        for (const auto& behavior : found)
            joined += behavior.id;
        return joined;
    };
    for (const auto& [query, found] :
         {std::pair{" \n", "ab"}, {" SKILL ", "a"}, {"second", "b"}, {"CAFE\u0301", "a"}, {"cafe", ""}})
        EXPECT_EQ(ids(CommandCatalogSearch::filter(behaviors, query)), found) << query;
    EXPECT_EQ(ids(CommandCatalogSearch::availableActions(behaviors, {"a", "b"}, "b")), "b");
}

} // namespace
} // namespace velk
