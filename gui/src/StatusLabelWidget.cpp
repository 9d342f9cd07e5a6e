/*
 * Shows a coloured status label and makes its text readable to assistive technology. Show stores
 * the new state in label_, copies the text into the QLabel base and requests a repaint. paintEvent
 * then lets label_ draw itself through CQtLabelPainter, so the picture comes from label_, while
 * the QLabel text serves the size hints and the accessible interface. The first label constructed
 * installs the factory that creates that interface.
 */
#include "gui/StatusLabelWidget.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

// What assistive technology reads of a status label: its caption as the name and its text through
// the text interface (a plain label offers no text interface on every platform).
class CStatusLabelAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit CStatusLabelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes, the void pointer must address the text
        // interface part of the object, not its start.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        // The text is offered as the value, while the name still comes from the base class and
        // thus from the accessible name.
        if (t == QAccessible::Value) return Text();
        return QAccessibleWidget::text(t);
    }
    // This and the overrides below present plain read-only text: no selection, no caret and no
    // character positions.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The end is exclusive: for "Comm Error", text(5, 10) takes 5 characters and gives "Error".
    QString text(int start, int end) const override { return Text().mid(start, end - start); }
    int characterCount() const override { return int(Text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

private:
    // The cast relies on the factory below, which creates this object for CStatusLabelWidget only,
    // a QLabel.
    QString Text() const { return static_cast<const QLabel*>(widget())->text(); }
};

// Qt asks with a class name, and a null result lets it try elsewhere. The name is compared as a
// string, so renaming the widget class without changing it here would silently lose the text
// interface.
QAccessibleInterface* StatusLabelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("CStatusLabelWidget") && object != nullptr && object->isWidgetType())
        return new CStatusLabelAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

CQtLabelPainter::CQtLabelPainter(QPainter& painter, const QWidget& widget) : painter_(painter), widget_(widget) {}

// Colours with a fixed RGB value are used as they are. The others follow the widget's palette, and
// anything but COLOUR_BUTTON_TEXT falls back to the button face.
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
    // Keeps 2 pixels free at each side and 1 at the top: a widget of 100 by 20 leaves 96 by 19 for
    // the text.
    const QRect area = widget_.rect().adjusted(2, 1, -2, 0);
    painter_.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromLatin1(text.data(), qsizetype(text.size())));
}

CStatusLabelWidget::CStatusLabelWidget(const QString& accessibleName, QWidget* parent) : QLabel(parent) {
    // A static initialiser runs once, so the factory is registered once however many labels are
    // created.
    static const bool installed = [] {
        QAccessible::installFactory(StatusLabelAccessible);
        return true;
    }();
    (void)installed;
    setAccessibleName(accessibleName);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
}

void CStatusLabelWidget::Show(const CStatusLabel& label) {
    // An unchanged label causes no repaint and no announcement. The colours are compared too,
    // since they can change under the same text.
    if (label.State().text == label_.State().text && label.TextColour() == label_.TextColour() &&
        label.Background() == label_.Background())
        return;
    label_.SetState(label.State());
    // Saved before setText, because the update event needs both the old and the new text.
    const QString old = text();
    setText(QString::fromLatin1(label_.Text().c_str()));
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old, text());
        QAccessible::updateAccessibility(&event);
    }
    update();
}

// The sample text sets a minimum width, so shorter states don't make the layout jump; a longer
// text widens the hint.
QSize CStatusLabelWidget::sizeHint() const {
    const QFontMetrics fm(font());
    return {std::max(fm.horizontalAdvance(QStringLiteral("Same as Module")) + 16, fm.horizontalAdvance(text()) + 16),
            fm.height() + 6};
}

QSize CStatusLabelWidget::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("Comm Error")) + 12, fm.height() + 6};
}

// QLabel's own painting is not called, as it would draw the text a second time. The border comes
// last so that the background fill can't cover it.
void CStatusLabelWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CQtLabelPainter labelPainter(painter, *this);
    label_.Paint(labelPainter);
    painter.setPen(palette().color(QPalette::Mid));
    // One pixel less each way, because drawRect with a thin pen reaches one pixel beyond the
    // rectangle's size.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
