#include "gui/StatusLabelWidget.h"

#include <QPainter>

CQtLabelPainter::CQtLabelPainter(QPainter& painter, const QWidget& widget) : painter_(painter), widget_(widget) {}

QColor CQtLabelPainter::Colour(LabelColour colour) const {
    CRgb rgb{};
    if (FixedColourRgb(colour, rgb)) return QColor(rgb.r, rgb.g, rgb.b);
    return colour == COLOUR_BUTTON_TEXT ? widget_.palette().color(QPalette::ButtonText)
                                        : widget_.palette().color(QPalette::Button);
}

void CQtLabelPainter::FillArea(LabelColour background) { painter_.fillRect(widget_.rect(), Colour(background)); }

void CQtLabelPainter::DrawTextTopCentred(std::string_view text, LabelColour textColour) {
    painter_.setPen(Colour(textColour));
    painter_.setFont(widget_.font());
    const QRect area = widget_.rect().adjusted(2, 1, -2, 0);
    painter_.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromLatin1(text.data(), qsizetype(text.size())));
}

CStatusLabelWidget::CStatusLabelWidget(const QString& accessibleName, QWidget* parent) : QLabel(parent) {
    setAccessibleName(accessibleName);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
}

void CStatusLabelWidget::Show(const CStatusLabel& label) {
    if (label.State().text == label_.State().text && label.TextColour() == label_.TextColour() &&
        label.Background() == label_.Background())
        return;
    label_.SetState(label.State());
    setText(QString::fromLatin1(label_.Text().c_str()));
    setAccessibleDescription(text());
    update();
}

QSize CStatusLabelWidget::sizeHint() const {
    const QFontMetrics fm(font());
    return {std::max(fm.horizontalAdvance(QStringLiteral("Same as Module")) + 16, fm.horizontalAdvance(text()) + 16),
            fm.height() + 6};
}

QSize CStatusLabelWidget::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("Comm Error")) + 12, fm.height() + 6};
}

void CStatusLabelWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CQtLabelPainter labelPainter(painter, *this);
    label_.Paint(labelPainter);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
