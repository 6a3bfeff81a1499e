#pragma once

namespace velk {

/// Screen coordinates: the origin is at the top left and y grows downward.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(Point, Point) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(Size, Size) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    constexpr double midY() const { return y + height / 2; }
    constexpr double maxX() const { return x + width; }
    constexpr double maxY() const { return y + height; }

    /// Rectangles that only touch do not intersect.
    constexpr bool intersects(const Rect& other) const {
        return x < other.maxX() && other.x < maxX() && y < other.maxY() && other.y < maxY();
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace velk
