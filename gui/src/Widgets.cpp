/*
 * Creates the small widgets that the windows share and updates their text. Value fields are
 * read-only but can still be clicked and copied from, and they take the window's background
 * colour. The SetText overloads write only when the text differs, so a window can call them on
 * each refresh without disturbing the user.
 */
#include "gui/Widgets.h"

#include <QFontMetrics>

QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

namespace {
// Turns a caption into an accessible name: "&Type:" becomes "Type". The colon goes only when it is
// the last character.
QString Plain(QString caption) {
    caption.remove('&');
    if (caption.endsWith(':')) caption.chop(1);
    return caption.trimmed();
}
} // namespace

QLineEdit* ValueField(const QString& caption, QWidget* parent, int minChars) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setAccessibleName(Plain(caption));
    field->setFocusPolicy(Qt::ClickFocus);
    field->setMinimumWidth(QFontMetrics(field->font()).averageCharWidth() * minChars + 12);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    field->setPalette(p);
    return field;
}

QPlainTextEdit* MultiLineValue(const QString& caption, int lines, QWidget* parent) {
    auto* field = new QPlainTextEdit(parent);
    field->setReadOnly(true);
    field->setAccessibleName(Plain(caption));
    field->setFocusPolicy(Qt::ClickFocus);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->setVerticalScrollBarPolicy(lines > 2 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QFontMetrics fm(field->font());
    field->setFixedHeight(fm.lineSpacing() * lines + 2 * int(field->document()->documentMargin()) + 4);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    field->setPalette(p);
    return field;
}

QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (buddy != nullptr) label->setBuddy(buddy);
    return label;
}

QPushButton* Button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // In a QDialog an auto-default button takes over the Enter key when it has focus, so this is
    // switched off.
    button->setAutoDefault(false);
    return button;
}

void SetText(QLineEdit* field, const std::string& text) {
    const QString t = Latin1(text);
    // Setting equal text again would clear the user's selection and move the cursor.
    if (field->text() != t) {
        field->setText(t);
        field->setCursorPosition(0);
    }
}

void SetText(QPlainTextEdit* field, const std::string& text) {
    QString t = Latin1(text);
    // toPlainText() returns "\n" line ends, so text with "\r\n" would otherwise compare as
    // different on each call.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (field->toPlainText() != t) field->setPlainText(t);
}

void SetText(QLabel* label, const std::string& text) {
    const QString t = Latin1(text);
    if (label->text() != t) label->setText(t);
}
