#pragma once
// Small building blocks every view uses: read-only value fields that carry the accessible name of
// their caption, captions with mnemonics bound to their field, and text updates that touch a
// widget only when its text changed.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

QString Latin1(const std::string& text);

// A one-line read-only field named `caption` ("OS Version") for assistive technology.
QLineEdit* ValueField(const QString& caption, QWidget* parent, int minChars = 10);
// A read-only field of `lines` lines.
QPlainTextEdit* MultiLineValue(const QString& caption, int lines, QWidget* parent);
// A caption "&Name:" whose mnemonic moves the focus to `buddy`.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent);
QPushButton* Button(const QString& text, QWidget* parent);

void SetText(QLineEdit* field, const std::string& text);
void SetText(QPlainTextEdit* field, const std::string& text);
void SetText(QLabel* label, const std::string& text);
