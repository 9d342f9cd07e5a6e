#include "gui/Widgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <memory>

QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

QFont QtFont(const CFontSpec& font) {
    QFont f(Latin1(font.face), font.pointSize);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

QString ObjectNameFor(const QString& label) {
    QString name;
    bool upper = false;
    for (const QChar c : label) {
        if (c == '&') continue;
        if (!c.isLetterOrNumber() || c.unicode() > 0x7F) {
            upper = !name.isEmpty();
            continue;
        }
        name += upper ? c.toUpper() : (name.isEmpty() ? c.toLower() : c);
        upper = false;
    }
    return name;
}

void NameForTools(QWidget* w) {
    if (!w->objectName().isEmpty()) return;
    QString label = w->accessibleName();
    if (label.isEmpty())
        if (auto* b = qobject_cast<QAbstractButton*>(w)) label = b->text();
    if (!label.isEmpty()) w->setObjectName(ObjectNameFor(label));
}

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
    NameForTools(field);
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
    NameForTools(field);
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

void BindText(QLineEdit* field, std::function<void(const std::string&)> onChange) {
    NameForTools(field);
    // textChanged, not textEdited: the keyboard is not the only way a value arrives.
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [onChange = std::move(onChange)](const QString& t) { onChange(t.toLatin1().toStdString()); });
}

void BindText(QPlainTextEdit* field, std::function<void(const std::string&)> onChange) {
    NameForTools(field);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, onChange = std::move(onChange)] {
        onChange(field->toPlainText().toLatin1().toStdString());
    });
}

void BindCheck(QAbstractButton* button, std::function<void(bool)> onChange) {
    NameForTools(button);
    // toggled, not clicked: assistive technology's "Toggle" and a script's setChecked click nothing.
    QObject::connect(button, &QAbstractButton::toggled, button, std::move(onChange));
}

void BindChoice(QAbstractButton* radio, std::function<void()> onChosen) {
    NameForTools(radio);
    QObject::connect(radio, &QAbstractButton::toggled, radio, [onChosen = std::move(onChosen)](bool on) {
        if (on) onChosen();
    });
}

void BindChoice(QComboBox* box, std::function<void(int)> onChosen) {
    NameForTools(box);
    auto chosen = std::make_shared<std::function<void(int)>>(std::move(onChosen));
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [chosen](int index) { (*chosen)(index); });
    // A pick of the item already chosen changes no index; a pick of another one was heard above.
    auto before = std::make_shared<int>(box->currentIndex());
    QObject::connect(box, &QComboBox::highlighted, box, [box, before](int) { *before = box->currentIndex(); });
    QObject::connect(box, &QComboBox::activated, box, [chosen, before](int index) {
        if (index == *before) (*chosen)(index);
        *before = index;
    });
}

void SetCurrentIndex(QComboBox* box, int index) {
    if (box->currentIndex() != index) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index);
    }
}

void SetText(QLineEdit* field, const std::string& text) {
    const QString t = Latin1(text);
    if (field->text() != t) {
        const QSignalBlocker block(field);
        field->setText(t);
        // A value shown reads from its start; an edit keeps the cursor at the end of what it shows.
        if (field->isReadOnly()) field->setCursorPosition(0);
    }
}

void SetText(QPlainTextEdit* field, const std::string& text) {
    QString t = Latin1(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (field->toPlainText() != t) {
        const QSignalBlocker block(field);
        field->setPlainText(t);
    }
}

void SetText(QLabel* label, const std::string& text) {
    const QString t = Latin1(text);
    if (label->text() != t) label->setText(t);
}

void SetChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() != checked) {
        const QSignalBlocker block(button);
        button->setChecked(checked);
    }
}
