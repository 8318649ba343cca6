// The graphics value types shared by the render model, vision and image code: points, sizes, vectors and
// rectangles in double precision (origin at the lower left as Core Graphics has it, unless a caller says
// otherwise). Points, sizes and vectors are all `Vector`s: they add, scale and convert into each other freely.
#pragma once

#include "TYHelpers/Numeric.h"

#include <cmath>
#include <vector>

namespace vlm {

// Provides three two-component structs with shared arithmetic, and a rectangle built from two of
// them. VectorTraits names each type's two fields; vx, vy and makeVector go through it, and the
// free vector functions and operators build on those, so another type joins in by specializing
// VectorTraits. Accessors under the other types' names return the same fields, and the non-const
// ones can be assigned to. A CGRect may have a negative size, so code that needs its edges reads
// minX to maxY instead of origin.
struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;

    CGFloat& width() { return x; }
    CGFloat width() const { return x; }
    CGFloat& height() { return y; }
    CGFloat height() const { return y; }
    CGFloat& dx() { return x; }
    CGFloat dx() const { return x; }
    CGFloat& dy() { return y; }
    CGFloat dy() const { return y; }

    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

// The accessors alias the two fields: s.x() = 3 sets width.
struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;

    CGFloat& x() { return width; }
    CGFloat x() const { return width; }
    CGFloat& y() { return height; }
    CGFloat y() const { return height; }
    CGFloat& dx() { return width; }
    CGFloat dx() const { return width; }
    CGFloat& dy() { return height; }
    CGFloat dy() const { return height; }

    friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGVector {
    CGFloat dx = 0;
    CGFloat dy = 0;

    CGFloat& x() { return dx; }
    CGFloat x() const { return dx; }
    CGFloat& y() { return dy; }
    CGFloat y() const { return dy; }
    CGFloat& width() { return dx; }
    CGFloat width() const { return dx; }
    CGFloat& height() { return dy; }
    CGFloat height() const { return dy; }

    friend bool operator==(const CGVector&, const CGVector&) = default;
};

// The first and second component of any vector type, by one name.
template <class T>
struct VectorTraits;
template <>
struct VectorTraits<CGPoint> {
    static constexpr CGFloat CGPoint::*first = &CGPoint::x;
    static constexpr CGFloat CGPoint::*second = &CGPoint::y;
};
template <>
struct VectorTraits<CGSize> {
    static constexpr CGFloat CGSize::*first = &CGSize::width;
    static constexpr CGFloat CGSize::*second = &CGSize::height;
};
template <>
struct VectorTraits<CGVector> {
    static constexpr CGFloat CGVector::*first = &CGVector::dx;
    static constexpr CGFloat CGVector::*second = &CGVector::dy;
};

// VectorTraits has no general definition, so this is false, not an error, for a type without a
// specialization. CGRect has none, which keeps it out of the vector operators.
template <class T>
concept Vector = requires { VectorTraits<T>::first; };

template <Vector T>
constexpr CGFloat vx(const T& v) {
    return v.*VectorTraits<T>::first;
}
template <Vector T>
constexpr CGFloat vy(const T& v) {
    return v.*VectorTraits<T>::second;
}
// Starts from a zeroed T and writes through the member pointers, so one body serves types whose
// fields have different names.
template <Vector T>
constexpr T makeVector(CGFloat first, CGFloat second) {
    T v{};
    v.*VectorTraits<T>::first = first;
    v.*VectorTraits<T>::second = second;
    return v;
}
// Converts between vector types by components.
template <Vector To, Vector From>
constexpr To vectorCast(const From& v) {
    return makeVector<To>(vx(v), vy(v));
}
// A square: both components the side.
template <Vector T, FloatConvertible S>
constexpr T vectorWithSide(S side) {
    return makeVector<T>(toCGFloat(side), toCGFloat(side));
}

template <Vector T>
CGFloat length(const T& v) {
    return std::sqrt(vx(v) * vx(v) + vy(v) * vy(v));
}
// Spares the square root where lengths are only compared: (3, 4) gives 25, length gives 5.
template <Vector T>
constexpr CGFloat lengthSquared(const T& v) {
    return vx(v) * vx(v) + vy(v) * vy(v);
}
// Both components must be above zero; a zero or NaN in either gives false.
template <Vector T>
constexpr bool isPositive(const T& v) {
    return vx(v) > 0 && vy(v) > 0;
}
// Rounds towards negative infinity: (-0.5, 1.5) becomes (-1, 1), where a cast to an integer would
// give 0 for the first.
template <Vector To, Vector From>
To floorVector(const From& v) {
    return makeVector<To>(std::floor(vx(v)), std::floor(vy(v)));
}
template <Vector T>
T floorVector(const T& v) {
    // Naming both types selects the two-type overload above; this one serves calls that name no
    // result type.
    return floorVector<T, T>(v);
}
template <Vector T>
constexpr CGPoint cgPoint(const T& v) {
    return {vx(v), vy(v)};
}
template <Vector T>
constexpr CGSize cgSize(const T& v) {
    return {vx(v), vy(v)};
}
template <Vector T>
constexpr CGVector cgVector(const T& v) {
    return {vx(v), vy(v)};
}

// Component-wise arithmetic: the result has the left operand's type.
template <Vector L, Vector R>
constexpr L operator+(const L& l, const R& r) {
    return makeVector<L>(vx(l) + vx(r), vy(l) + vy(r));
}
template <Vector L, Vector R>
constexpr L operator-(const L& l, const R& r) {
    return makeVector<L>(vx(l) - vx(r), vy(l) - vy(r));
}
template <Vector L, Vector R>
constexpr L operator*(const L& l, const R& r) {
    return makeVector<L>(vx(l) * vx(r), vy(l) * vy(r));
}
// Floating-point division: a zero divisor yields infinity or NaN in that component and does not
// throw.
template <Vector L, Vector R>
constexpr L operator/(const L& l, const R& r) {
    return makeVector<L>(vx(l) / vx(r), vy(l) / vy(r));
}
// Remainder with the dividend's sign (fmod).
template <Vector L, Vector R>
L operator%(const L& l, const R& r) {
    return makeVector<L>(std::fmod(vx(l), vx(r)), std::fmod(vy(l), vy(r)));
}
// The inner calls take plain CGFloats, which are no Vector, so they reach the scalar floorMod and
// do not recurse.
template <Vector L, Vector R>
L floorMod(const L& l, const R& r) {
    return makeVector<L>(floorMod(vx(l), vx(r)), floorMod(vy(l), vy(r)));
}
// Each component is chosen by itself: (1, 5) and (3, 2) give (3, 5). A comparison with NaN is
// false, so the left value stays.
template <Vector L, Vector R>
constexpr L maxEach(const L& l, const R& r) {
    return makeVector<L>(vx(l) <= vx(r) ? vx(r) : vx(l), vy(l) <= vy(r) ? vy(r) : vy(l));
}
// Also keeps the left value when either side is NaN.
template <Vector L, Vector R>
constexpr L minEach(const L& l, const R& r) {
    return makeVector<L>(vx(r) < vx(l) ? vx(r) : vx(l), vy(r) < vy(l) ? vy(r) : vy(l));
}

// The number applies to both components: (1, 2) + 3 is (4, 5). It must stand on the right; no
// overload here takes it first.
template <Vector L, FloatConvertible S>
constexpr L operator+(const L& l, S s) {
    return makeVector<L>(vx(l) + toCGFloat(s), vy(l) + toCGFloat(s));
}
template <Vector L, FloatConvertible S>
constexpr L operator-(const L& l, S s) {
    return makeVector<L>(vx(l) - toCGFloat(s), vy(l) - toCGFloat(s));
}
template <Vector L, FloatConvertible S>
constexpr L operator*(const L& l, S s) {
    return makeVector<L>(vx(l) * toCGFloat(s), vy(l) * toCGFloat(s));
}
template <Vector L, FloatConvertible S>
constexpr L operator/(const L& l, S s) {
    return makeVector<L>(vx(l) / toCGFloat(s), vy(l) / toCGFloat(s));
}

// Origin and size are stored as given, never normalized. The default is (0, 0, 0, 0), which is
// empty but not null, so it still counts as a point in united.
struct CGRect {
    CGPoint origin;
    CGSize size;

    constexpr CGRect() = default;
    constexpr CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    constexpr CGRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) : origin{x, y}, size{w, h} {}
    // Origin (0, 0) and the given size.
    template <FloatConvertible W, FloatConvertible H>
    static constexpr CGRect withSize(W w, H h) {
        return CGRect(0, 0, toCGFloat(w), toCGFloat(h));
    }

    constexpr CGFloat x() const { return origin.x; }
    constexpr CGFloat y() const { return origin.y; }
    constexpr CGFloat width() const { return size.width; }
    constexpr CGFloat height() const { return size.height; }
    // With a negative size the origin is the far edge: x 10 and width -4 give minX 6 and maxX 10.
    constexpr CGFloat minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    constexpr CGFloat minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    constexpr CGFloat maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
    constexpr CGFloat maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
    // Needs no sign check: x 10 and width -4 give 8, midway between 6 and 10.
    constexpr CGFloat midX() const { return origin.x + size.width / 2; }
    constexpr CGFloat midY() const { return origin.y + size.height / 2; }
    // An infinite origin coordinate marks the null rectangle; the size is not looked at.
    constexpr bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    // Negative sizes are not empty, though isPositive rejects them.
    constexpr bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    constexpr CGPoint center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
    // Moves the origin so that the centre lands on c; keeps the size.
    constexpr void setCenter(CGPoint c) { origin = {c.x - size.width / 2, c.y - size.height / 2}; }
    // The old origin is only a placeholder until setCenter: (0, 0, 10, 20) by 2 gives (-5, -10,
    // 20, 40).
    constexpr CGRect scaledOnCenter(CGFloat by) const {
        CGRect r(origin, {size.width * by, size.height * by});
        r.setCenter(center());
        return r;
    }
    constexpr bool isPositive() const { return size.width > 0 && size.height > 0; }
    // The smallest rectangle holding both, as Core Graphics' union: a null rectangle adds nothing.
    CGRect united(const CGRect& other) const;
    // Lower edges are inside and upper ones outside, so rectangles side by side do not both claim
    // a point on their common edge. A zero width or height contains nothing.
    bool contains(CGPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    // Compares the stored fields exactly: (10, 0, -4, 2) and (6, 0, 4, 2) cover the same area but
    // differ.
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

// Scales the origin too, unlike scaledOnCenter: (2, 3, 4, 5) * 2 is (4, 6, 8, 10).
template <FloatConvertible S>
constexpr CGRect operator*(const CGRect& r, S s) {
    const CGFloat f = toCGFloat(s);
    return CGRect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}
// x and width by the vector's first component, y and height by its second.
template <Vector V>
constexpr CGRect operator*(const CGRect& r, const V& v) {
    return CGRect(r.origin.x * vx(v), r.origin.y * vy(v), r.size.width * vx(v), r.size.height * vy(v));
}

// The union of all, from the first; (0, 0, 0, 0) for none.
CGRect boundingRect(const std::vector<CGRect>& rects);

} // namespace vlm
