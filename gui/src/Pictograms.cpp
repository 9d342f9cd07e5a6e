// The pictograms of Configure IO's option buttons and Scaling buttons, drawn as vectors at the size
// and pixel density asked for: signal traces with the edge, level or pulse that counts in the
// highlight colour, the timed interval as a dimension line, and the two scaling charts.
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <vector>

#include "gui/ConfigureIOViews.h"

namespace {

// Drawn in a box of 36 x 24 units, scaled to fit the target and centred.
constexpr qreal BOX_W = 36.0, BOX_H = 24.0;

// The colours of one drawing, picked once per paint by InkFor, so the parts of a pictogram match.
// `trace` is the plain signal, `accent` the part to notice, and `fill` the shading behind an
// active level or pulse.
struct CInk {
    QColor trace;
    QColor accent;
    QColor fill;
};

// The palette is read again on each call and nothing is kept, so a change of theme shows at the
// next paint with the same icon object. Modes other than Disabled share the Active colours.
CInk InkFor(QIcon::Mode mode) {
    const QPalette p = QGuiApplication::palette();
    CInk ink;
    if (mode == QIcon::Disabled) {
        ink.trace = p.color(QPalette::Disabled, QPalette::WindowText);
        // A disabled picture has no highlight colour: the part that counts then stands out just by
        // its thicker line or its shading.
        ink.accent = ink.trace;
    } else {
        // A white window has lightness 255 and gets the darker blue (0x15, 0x65, 0xc0); a dark
        // grey one of 48 gets the lighter blue. Exactly 128 counts as dark.
        ink.trace = p.color(QPalette::Active, QPalette::WindowText);
        // A blue that reads on light and dark windows alike.
        ink.accent = p.color(QPalette::Active, QPalette::Window).lightness() > 128 ? QColor(0x15, 0x65, 0xc0)
                                                                                   : QColor(0x64, 0xb5, 0xf6);
    }
    ink.fill = ink.accent;
    // An alpha of 70 out of 255 is about 27 percent, so the window colour still shows through the
    // shaded area.
    ink.fill.setAlpha(70);
    return ink;
}

using Points = std::vector<QPointF>;

// Draws the points as one connected path, so the corners get the round joins that separate lines
// would lack. `pts` must hold at least one point because front() is read without a check. The
// width is in box units and grows with the painter's scale: 1.6 at scale 2 is 3.2 pixels.
void Trace(QPainter& p, const Points& pts, const QColor& colour, qreal width = 1.6) {
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Head leaves a solid brush on the painter; without this reset drawPath would fill the area
    // the open trace encloses.
    p.setBrush(Qt::NoBrush);
    QPainterPath path(pts.front());
    for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    p.drawPath(path);
}

// Sets the pen but leaves the brush alone, since a line has no inside. The round caps reach half
// the width past both ends, and Qt measures dashes in pen widths, so a thinner dashed line also
// has shorter dashes.
void Line(QPainter& p, QPointF a, QPointF b, const QColor& colour, qreal width = 1.6,
          Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, width, style, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(a, b);
}

// A filled arrowhead with its tip at `tip`, pointing along (dx, dy).
void Head(QPainter& p, QPointF tip, qreal dx, qreal dy, const QColor& colour, qreal size = 3.6) {
    // (dx, dy) must have length 1, otherwise the arrowhead grows with it. `back` is the middle of
    // the base and `side` the direction turned by 90 degrees. With tip (18, 2), direction (0, -1)
    // and size 7, `back` is (18, 9), `side` is (4.2, 0), and the base runs from x 13.8 to 22.2.
    const QPointF back(tip.x() - dx * size, tip.y() - dy * size);
    const QPointF side(-dy * size * 0.6, dx * size * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({tip, back + side, back - side}));
}

// A vertical edge at x from y0 to y1 in the accent colour with an arrow in its middle.
void Edge(QPainter& p, qreal x, qreal y0, qreal y1, const CInk& ink) {
    Line(p, QPointF(x, y0), QPointF(x, y1), ink.accent, 2.2);
    // The y axis points down, so a rising edge has y1 below y0 in value and gets an arrow pointing
    // up.
    const qreal dir = y1 < y0 ? -1.0 : 1.0;
    // The tip is pushed past the middle so that the body of the arrow sits near it. From 19 to 5
    // the middle is 12, the tip lies at 9.4 and the base at 13.6.
    Head(p, QPointF(x, (y0 + y1) / 2 + dir * 2.6), 0.0, dir, ink.accent, 4.2);
}

// A dimension line at height y from x0 to x1 with arrowheads and dashed extension lines up to `top`.
void Dimension(QPainter& p, qreal x0, qreal x1, qreal y, qreal top, const CInk& ink) {
    Line(p, QPointF(x0, top), QPointF(x0, y + 2), ink.accent, 0.9, Qt::DashLine);
    Line(p, QPointF(x1, top), QPointF(x1, y + 2), ink.accent, 0.9, Qt::DashLine);
    // The line stops 2 units short of both ends so that its round caps stay hidden inside the
    // arrowheads. Each head reaches 3.4 units inwards, so an interval needs about 7 units; the
    // shortest one drawn here is 8.
    Line(p, QPointF(x0 + 2, y), QPointF(x1 - 2, y), ink.accent, 1.4);
    Head(p, QPointF(x0 + 0.4, y), -1, 0, ink.accent, 3.0);
    Head(p, QPointF(x1 - 0.4, y), 1, 0, ink.accent, 3.0);
}

void Label(QPainter& p, const QRectF& r, const QString& text, const QColor& colour) {
    QFont f = p.font();
    // The size is in box units, because the painter is already scaled, so the text grows with the
    // drawing. The font stays set on the painter until paint restores it.
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

void DrawQuad(QPainter& p, int factor, const CInk& ink) {
    // A and B in quadrature; the edges that count in the accent colour.
    Trace(p, {{2, 10}, {6, 10}, {6, 3}, {14, 3}, {14, 10}, {22, 10}}, ink.trace, 1.4);
    // B is the same pulse as A moved right by 4 units, a quarter of the 16-unit cycle: A is high
    // from 6 to 14 and B from 10 to 18.
    Trace(p, {{2, 21}, {10, 21}, {10, 14}, {18, 14}, {18, 21}, {22, 21}}, ink.trace, 1.4);
    // Marks go over the finished traces and are wider than them, 2.4 against 1.4, so they cover
    // the edge beneath. 1X marks the rising edge of A, 2X adds its falling edge, and 4X adds both
    // edges of B.
    auto mark = [&](qreal x, qreal y0, qreal y1) { Line(p, QPointF(x, y0), QPointF(x, y1), ink.accent, 2.4); };
    mark(6, 10, 3);
    if (factor >= 2) mark(14, 3, 10);
    if (factor >= 4) {
        mark(10, 21, 14);
        mark(18, 14, 21);
    }
    Label(p, QRectF(22, 4, 14, 16), QStringLiteral("%1X").arg(factor), ink.trace);
}

// Edge timers: a square wave, or two for the dual timer, and the timed interval below.
void DrawTiming(QPainter& p, bool firstRising, bool secondRising, const CInk& ink) {
    Trace(p, {{2, 13}, {7, 13}, {7, 3}, {15, 3}, {15, 13}, {23, 13}, {23, 3}, {31, 3}, {31, 13}, {34, 13}}, ink.trace,
          1.4);
    // Rising edges at 7 and 23, falling at 15 and 31: from the first edge to the next edge asked for.
    const qreal x0 = firstRising ? 7 : 15;
    // The four cases are rising to rising 7 to 23, rising to falling 7 to 15, falling to rising 15
    // to 23, and falling to falling 15 to 31. The second edge thus lies to the right of the first,
    // as Dimension needs.
    const qreal x1 = secondRising ? 23 : (firstRising ? 15 : 31);
    Line(p, QPointF(x0, 3), QPointF(x0, 13), ink.accent, 2.2);
    Line(p, QPointF(x1, 3), QPointF(x1, 13), ink.accent, 2.2);
    Dimension(p, x0, x1, 19.5, 13, ink);
}

// The first edge is taken from the upper trace and the second from the lower one. The lower pulse
// starts at 20, after the upper one has ended at 12, so x1 exceeds x0 in all four combinations, by
// 8 units at the least.
void DrawDualTiming(QPainter& p, bool firstRising, bool secondRising, const CInk& ink) {
    Trace(p, {{2, 8}, {6, 8}, {6, 2}, {12, 2}, {12, 8}, {34, 8}}, ink.trace, 1.3);
    Trace(p, {{2, 17}, {20, 17}, {20, 11}, {28, 11}, {28, 17}, {34, 17}}, ink.trace, 1.3);
    const qreal x0 = firstRising ? 6 : 12, x1 = secondRising ? 20 : 28;
    Line(p, QPointF(x0, 2), QPointF(x0, 8), ink.accent, 2.2);
    Line(p, QPointF(x1, 11), QPointF(x1, 17), ink.accent, 2.2);
    // Carries the first edge down past the lower trace to y 17, where the extension line of
    // Dimension takes over.
    Line(p, QPointF(x0, 8), QPointF(x0, 17), ink.accent, 0.9, Qt::DashLine);
    Dimension(p, x0, x1, 21, 17, ink);
}

void DrawScalingChart(QPainter& p, bool scaled, const CInk& ink) {
    Trace(p, {{7, 2}, {7, 20}, {33, 20}}, ink.trace, 1.4);
    // The tips lie one unit beyond the ends of the axes, so the round caps of the trace do not
    // blunt them.
    Head(p, QPointF(7, 1), 0, -1, ink.trace, 2.8);
    Head(p, QPointF(34, 20), 1, 0, ink.trace, 2.8);
    if (scaled) {
        Line(p, QPointF(9, 15), QPointF(30, 5), ink.accent, 2.2);
        // The brush still holds the trace colour from the axis arrowheads, so it has to be set
        // anew. With no pen the dots keep a radius of exactly 2.
        p.setPen(Qt::NoPen);
        p.setBrush(ink.accent);
        p.drawEllipse(QPointF(9, 15), 2.0, 2.0);
        p.drawEllipse(QPointF(30, 5), 2.0, 2.0);
    } else {
        // Raw counts: nothing maps them; a dashed unit line only.
        Line(p, QPointF(9, 18), QPointF(27, 5), ink.trace, 1.1, Qt::DashLine);
        // Two diagonals form a cross centred on (28, 15). It uses the trace colour, so the
        // unscaled chart has no highlight at all.
        Line(p, QPointF(24, 11), QPointF(32, 19), ink.trace, 1.6);
        Line(p, QPointF(32, 11), QPointF(24, 19), ink.trace, 1.6);
    }
}

// Later strokes cover earlier ones, so each case draws shading first, then the trace, then the
// highlight. A number without a case draws nothing and leaves the target as it was. A new icon
// needs a case here and one in PanelPictogramText.
void DrawPictogram(QPainter& p, int icon, const CInk& ink) {
    switch (icon) {
    case ICON_COUNT_UP:
        // The shaft ends at y 7, inside the arrowhead, whose base is at 9, so no gap shows between
        // them.
        Line(p, QPointF(18, 21), QPointF(18, 7), ink.accent, 2.6);
        Head(p, QPointF(18, 2), 0, -1, ink.accent, 7);
        break;
    case ICON_COUNT_DOWN:
        Line(p, QPointF(18, 3), QPointF(18, 17), ink.accent, 2.6);
        Head(p, QPointF(18, 22), 0, 1, ink.accent, 7);
        break;
    case ICON_EDGE_RISING:
        Trace(p, {{3, 19}, {16, 19}, {16, 5}, {33, 5}}, ink.trace);
        Edge(p, 16, 19, 5, ink);
        break;
    case ICON_EDGE_FALLING:
        Trace(p, {{3, 5}, {16, 5}, {16, 19}, {33, 19}}, ink.trace);
        Edge(p, 16, 5, 19, ink);
        break;
    case ICON_EDGE_BOTH:
        Trace(p, {{3, 19}, {11, 19}, {11, 5}, {25, 5}, {25, 19}, {33, 19}}, ink.trace);
        Edge(p, 11, 19, 5, ink);
        Edge(p, 25, 5, 19, ink);
        break;
    case ICON_QUAD_1X: DrawQuad(p, 1, ink); break;
    case ICON_QUAD_2X: DrawQuad(p, 2, ink); break;
    case ICON_QUAD_4X: DrawQuad(p, 4, ink); break;
    case ICON_LEVEL_HIGH:
        // A level held from the edge on: the active part shaded up to the border.
        p.fillRect(QRectF(12, 5, 22, 14), ink.fill);
        Trace(p, {{3, 19}, {12, 19}, {12, 5}, {34, 5}}, ink.trace);
        // Starting at 13 instead of 12 keeps the round cap, 1.3 units long, within the outer side
        // of the vertical trace.
        Line(p, QPointF(13, 5), QPointF(34, 5), ink.accent, 2.6);
        break;
    case ICON_LEVEL_LOW:
        p.fillRect(QRectF(12, 5, 22, 14), ink.fill);
        Trace(p, {{3, 5}, {12, 5}, {12, 19}, {34, 19}}, ink.trace);
        Line(p, QPointF(13, 19), QPointF(34, 19), ink.accent, 2.6);
        break;
    case ICON_PULSE_HIGH:
        p.fillRect(QRectF(14, 5, 8, 14), ink.fill);
        Trace(p, {{3, 19}, {14, 19}, {14, 5}, {22, 5}, {22, 19}, {33, 19}}, ink.trace);
        Line(p, QPointF(14.8, 5), QPointF(21.2, 5), ink.accent, 2.6);
        break;
    case ICON_PULSE_LOW:
        p.fillRect(QRectF(14, 5, 8, 14), ink.fill);
        Trace(p, {{3, 5}, {14, 5}, {14, 19}, {22, 19}, {22, 5}, {33, 5}}, ink.trace);
        Line(p, QPointF(14.8, 19), QPointF(21.2, 19), ink.accent, 2.6);
        break;
    case ICON_TIMING_RISING_RISING: DrawTiming(p, true, true, ink); break;
    case ICON_TIMING_RISING_FALLING: DrawTiming(p, true, false, ink); break;
    case ICON_TIMING_FALLING_RISING: DrawTiming(p, false, true, ink); break;
    case ICON_TIMING_FALLING_FALLING: DrawTiming(p, false, false, ink); break;
    case ICON_DUAL_RISING_RISING: DrawDualTiming(p, true, true, ink); break;
    case ICON_DUAL_RISING_FALLING: DrawDualTiming(p, true, false, ink); break;
    case ICON_DUAL_FALLING_RISING: DrawDualTiming(p, false, true, ink); break;
    case ICON_DUAL_FALLING_FALLING: DrawDualTiming(p, false, false, ink); break;
    case ICON_NOT_SCALED: DrawScalingChart(p, false, ink); break;
    case ICON_SCALED: DrawScalingChart(p, true, ink); break;
    default: break;
    }
}

// Holds just the icon number and draws afresh for each request, so no pixmap is stored that could
// go stale when size, density, mode or palette changes.
class CPictogramEngine final : public QIconEngine {
public:
    explicit CPictogramEngine(int icon) : icon_(icon) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The smaller ratio keeps the proportions and the rest becomes an equal margin. A
        // rectangle of 48 x 24 gives min(1.33, 1) = 1 and an offset of 6 on the left.
        const qreal scale = std::min(rect.width() / BOX_W, rect.height() / BOX_H);
        // The painter may belong to a caller, and the helpers change its pen, brush, font and
        // transform without putting them back.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - BOX_W * scale) / 2,
                           rect.y() + (rect.height() - BOX_H * scale) / 2);
        painter->scale(scale, scale);
        DrawPictogram(*painter, icon_, InkFor(mode));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is in device pixels: drawn at the density asked for, never scaled up from another.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // A new pixmap has undefined contents, hence the transparent fill before drawing.
        QPixmap pm(size);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        // Once the ratio is set, the painter works in logical units, so the size is divided by it.
        // At 48 x 48 device pixels and scale 2 the rectangle is 24 x 24, and the box comes out 24
        // x 16 units, or 48 x 32 device pixels.
        paint(&painter, QRect(0, 0, qRound(size.width() / scale), qRound(size.height() / scale)), mode, state);
        return pm;
    }
    // Accepts the size asked for as it is, since the drawing fits itself into it and leaves the
    // margin transparent.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new CPictogramEngine(icon_); }
    // Names the kind of engine, not the picture: it is the same for each icon number.
    QString key() const override { return QStringLiteral("talvo-pictogram"); }

private:
    int icon_;
};

} // namespace

// ICON_NONE gives a null icon. Other numbers get an engine, which the QIcon then owns; one that
// DrawPictogram does not know gives a blank picture.
QIcon PanelPictogram(int icon) {
    if (icon == ICON_NONE) return {};
    return QIcon(new CPictogramEngine(icon));
}

// The words for the pictures of DrawPictogram. Single and dual timers share their texts, so the
// text alone does not tell them apart. ICON_NONE and unknown numbers give an empty string.
QString PanelPictogramText(int icon) {
    switch (icon) {
    case ICON_COUNT_UP: return QStringLiteral("up");
    case ICON_COUNT_DOWN: return QStringLiteral("down");
    case ICON_EDGE_RISING: return QStringLiteral("rising edge");
    case ICON_EDGE_FALLING: return QStringLiteral("falling edge");
    case ICON_EDGE_BOTH: return QStringLiteral("both edges");
    case ICON_QUAD_1X: return QStringLiteral("1X");
    case ICON_QUAD_2X: return QStringLiteral("2X");
    case ICON_QUAD_4X: return QStringLiteral("4X");
    case ICON_LEVEL_HIGH: return QStringLiteral("high level");
    case ICON_LEVEL_LOW: return QStringLiteral("low level");
    case ICON_PULSE_HIGH: return QStringLiteral("high pulses");
    case ICON_PULSE_LOW: return QStringLiteral("low pulses");
    case ICON_TIMING_RISING_RISING:
    case ICON_DUAL_RISING_RISING: return QStringLiteral("rising to rising");
    case ICON_TIMING_RISING_FALLING:
    case ICON_DUAL_RISING_FALLING: return QStringLiteral("rising to falling");
    case ICON_TIMING_FALLING_RISING:
    case ICON_DUAL_FALLING_RISING: return QStringLiteral("falling to rising");
    case ICON_TIMING_FALLING_FALLING:
    case ICON_DUAL_FALLING_FALLING: return QStringLiteral("falling to falling");
    case ICON_NOT_SCALED: return QStringLiteral("not scaled");
    case ICON_SCALED: return QStringLiteral("scaled");
    default: return {};
    }
}
