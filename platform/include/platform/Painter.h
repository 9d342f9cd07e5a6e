#pragma once
// What the workbench's own drawings (the status label, the profile graph) paint on. A view
// implements it with its toolkit; a test records the calls.
#include <cstdint>
#include <span>
#include <string_view>

struct CRgb {
    uint8_t r, g, b;
    bool operator==(const CRgb&) const = default;
};

struct CPoint {
    int x, y;
    bool operator==(const CPoint&) const = default;
};

enum PenStyle : uint8_t { PEN_SOLID = 0, PEN_DOT = 1 };

struct CPen {
    CRgb colour{0, 0, 0};
    int width = 1;
    PenStyle style = PEN_SOLID;
    bool operator==(const CPen&) const = default;
};

// A drawing surface in pixels, origin top left. Texts are placed by the top left corner of their
// line and measured in the surface's default font.
class IPainter {
public:
    virtual ~IPainter() = default;
    virtual void FillRect(int x, int y, int width, int height, CRgb colour) = 0;
    virtual void Line(CPoint from, CPoint to, const CPen& pen) = 0;
    // Connected line segments through all points (at least two).
    virtual void Polyline(std::span<const CPoint> points, const CPen& pen) = 0;
    virtual void Text(int x, int y, std::string_view text, CRgb colour) = 0;
    virtual int TextWidth(std::string_view text) const = 0;
    virtual int LineHeight() const = 0;
};
