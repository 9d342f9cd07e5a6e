#pragma once
// A CStatusLabel on the screen: the label paints itself through ILabelPainter on a QPainter.
// It is a QLabel underneath, so assistive technology reads its text; its accessible name is the
// caption it stands beside.
#include <QLabel>

#include "core/StatusLabel.h"

// ILabelPainter on a QPainter; the two system colours come from the widget's palette.
class CQtLabelPainter final : public ILabelPainter {
public:
    CQtLabelPainter(class QPainter& painter, const QWidget& widget);
    void FillArea(LabelColour background) override;
    void DrawTextTopCentred(std::string_view text, LabelColour textColour) override;
    QColor Colour(LabelColour colour) const;

private:
    QPainter& painter_;
    const QWidget& widget_;
};

class CStatusLabelWidget final : public QLabel {
    Q_OBJECT
public:
    explicit CStatusLabelWidget(const QString& accessibleName, QWidget* parent = nullptr);
    // Shows `label`; repaints only when its text or a colour changed.
    void Show(const CStatusLabel& label);
    const CStatusLabel& Label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CStatusLabel label_;
};
