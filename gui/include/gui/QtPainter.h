#pragma once
// IPainter on a QPainter: the workbench's own drawings (the profile graph) on a Qt widget, in the
// widget's font.
#include <QFontMetrics>
#include <QPainter>

#include "platform/Painter.h"

class CQtPainter final : public IPainter {
public:
    CQtPainter(QPainter& painter, const QFont& font);
    void FillRect(int x, int y, int width, int height, CRgb colour) override;
    void Line(CPoint from, CPoint to, const CPen& pen) override;
    void Polyline(std::span<const CPoint> points, const CPen& pen) override;
    void Text(int x, int y, std::string_view text, CRgb colour) override;
    int TextWidth(std::string_view text) const override;
    int LineHeight() const override;

private:
    void Use(const CPen& pen);
    QPainter& painter_;
    QFontMetrics metrics_;
};

inline QColor ToQColor(CRgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }
