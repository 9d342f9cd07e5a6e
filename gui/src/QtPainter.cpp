/*
 * Draws rectangles, lines, polylines and text on a borrowed QPainter. Text is measured with the
 * metrics of the same font that the constructor sets on the painter, so measured and drawn widths
 * agree. Each stroke or text call sets its own pen first, so the order of calls does not matter.
 */
#include "gui/QtPainter.h"

#include <QPolygon>

CQtPainter::CQtPainter(QPainter& painter, const QFont& font) : painter_(painter), metrics_(font) {
    painter_.setFont(font);
}

void CQtPainter::FillRect(int x, int y, int width, int height, CRgb colour) {
    painter_.fillRect(x, y, width, height, ToQColor(colour));
}

void CQtPainter::Use(const CPen& pen) {
    QPen q(ToQColor(pen.colour));
    q.setWidth(pen.width);
    q.setStyle(pen.style == PEN_DOT ? Qt::DotLine : Qt::SolidLine);
    q.setCapStyle(Qt::FlatCap);
    painter_.setPen(q);
}

void CQtPainter::Line(CPoint from, CPoint to, const CPen& pen) {
    Use(pen);
    painter_.drawLine(from.x, from.y, to.x, to.y);
}

void CQtPainter::Polyline(std::span<const CPoint> points, const CPen& pen) {
    if (points.size() < 2) return;
    Use(pen);
    QPolygon polygon(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) polygon.setPoint(int(i), points[i].x, points[i].y);
    painter_.drawPolyline(polygon);
}

void CQtPainter::Text(int x, int y, std::string_view text, CRgb colour) {
    painter_.setPen(ToQColor(colour));
    // The caller's y is the top of the line, drawText wants the baseline: y 100 with an ascent of
    // 12 draws at 112.
    painter_.drawText(x, y + metrics_.ascent(), QString::fromLatin1(text.data(), qsizetype(text.size())));
}

int CQtPainter::TextWidth(std::string_view text) const {
    return metrics_.horizontalAdvance(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

int CQtPainter::LineHeight() const { return metrics_.height(); }
