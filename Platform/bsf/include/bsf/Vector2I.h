#pragma once

namespace bs {

//! A point or size of two integers, such as a pixel position
class Vector2I {
public:
    constexpr Vector2I() : x(0), y(0) {}
    constexpr Vector2I(int xvalue, int yvalue) : x(xvalue), y(yvalue) {}

    int x;
    int y;
};

} // namespace bs
