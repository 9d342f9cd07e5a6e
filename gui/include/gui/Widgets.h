#pragma once
// Small building blocks every view uses: read-only value fields that carry the accessible name of
// their caption, captions with mnemonics bound to their field, the one binding of edit fields and
// check buttons to the logic, and the view's writes that touch a widget only when its value changed.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "platform/UiHost.h"

QString Latin1(const std::string& text);
// The Qt font of a font the logic names (face, size, bold, italic).
QFont QtFont(const CFontSpec& font);

// The object name by which tests and tools find a control: its label in lower camel case
// ("Ch1/Fn1 control bit 2" -> "ch1Fn1ControlBit2", "&Total Pulses:" -> "totalPulses").
QString ObjectNameFor(const QString& label);
// Gives `w` the object name of its accessible name, or of its text for a button, unless it has
// one. The binding helpers, the value fields and every dialog view (when shown) do it.
void NameForTools(QWidget* w);

// A one-line read-only field named `caption` ("OS Version") for assistive technology.
QLineEdit* ValueField(const QString& caption, QWidget* parent, int minChars = 10);
// A read-only field of `lines` lines.
QPlainTextEdit* MultiLineValue(const QString& caption, int lines, QWidget* parent);
// A caption "&Name:" whose mnemonic moves the focus to `buddy`.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent);
QPushButton* Button(const QString& text, QWidget* parent);

// The binding of every edit field and check button: `onChange` hears each change of the widget's
// value however it was made (keys, a paste, assistive technology setting the text or toggling the
// button, a script); what the view itself writes through SetText and SetChecked never reaches it.
// A multi-line text arrives with LF line ends, as the field holds it.
void BindText(QLineEdit* field, std::function<void(const std::string&)> onChange);
void BindText(QPlainTextEdit* field, std::function<void(const std::string&)> onChange);
void BindCheck(QAbstractButton* button, std::function<void(bool)> onChange);
// A radio button: `onChosen` when it becomes the chosen one of its group (by click, key,
// assistive technology or script), never when it is the one left.
void BindChoice(QAbstractButton* radio, std::function<void()> onChosen);
// A list to choose from: `onChosen` with the index when an item becomes the current one (however
// chosen) and when the person picks the current one again (which starts it anew).
void BindChoice(class QComboBox* box, std::function<void(int)> onChosen);
void SetCurrentIndex(class QComboBox* box, int index);

// The view's writes: they change the widget only when its value differs, and tell no binding.
void SetText(QLineEdit* field, const std::string& text);
void SetText(QPlainTextEdit* field, const std::string& text);
void SetText(QLabel* label, const std::string& text);
void SetChecked(QAbstractButton* button, bool checked);
