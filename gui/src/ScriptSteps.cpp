#include "gui/ScriptSteps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

namespace {

// Evaluated on every attempt, so a dialog that opens while a step is waiting is still found.
QWidget* Root(CUiScript& s) { return s.Current() != nullptr ? s.Current() : QApplication::activeModalWidget(); }

template <class T>
T* NamedChild(QWidget* root, const QString& name) {
    if (root == nullptr) return nullptr;
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == name && w->isVisible()) return w;
    return nullptr;
}

} // namespace

namespace ScriptSteps {

QAbstractButton* VisibleButton(QWidget* root, const QString& name) {
    if (root == nullptr) return nullptr;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        QString text = b->text();
        text.remove('&');
        // Mnemonic markers are stripped first, so "&Save" on the button matches "Save" in the
        // script.
        if (b->accessibleName() == name || text == name) return b;
    }
    return nullptr;
}

CUiScript& Pick(CUiScript& s, const QString& list, const QString& entry) {
    return s
        .WaitUntil(
            [&s, list, entry] {
                auto* l = NamedChild<QListWidget>(Root(s), list);
                if (l == nullptr || !l->isEnabled()) return false;
                const QList<QListWidgetItem*> items = l->findItems(entry, Qt::MatchExactly);
                if (items.isEmpty()) return false;
                // With duplicate entries the first match is selected.
                if (l->currentItem() != items.front()) l->setCurrentItem(items.front());
                return true;
            },
            ("entry \"" + entry + "\" in \"" + list + "\"").toStdString(), 5000)
        .Pause(60);
}

CUiScript& Press(CUiScript& s, const QString& name) {
    return s.WaitUntil(
        [&s, name] {
            QAbstractButton* b = VisibleButton(Root(s), name);
            if (b == nullptr || !b->isEnabled()) return false;
            QPointer<QAbstractButton> button = b;
            // The click is queued rather than made here: it may open a modal dialog, and the
            // condition would then not return until that dialog closed.
            QTimer::singleShot(0, b, [button] {
                if (button) button->click();
            });
            return true;
        },
        ("button \"" + name + "\"").toStdString(), 5000);
}

CUiScript& Type(CUiScript& s, const QString& field, const QString& text) {
    return s.WaitUntil(
        [&s, field, text] {
            auto* w = NamedChild<QWidget>(Root(s), field);
            auto* edit = qobject_cast<QLineEdit*>(w);
            if (edit == nullptr && w != nullptr) edit = w->findChild<QLineEdit*>();
            if (edit == nullptr || !edit->isEnabled()) return false;
            edit->setFocus();
            edit->setText(text); // heard by the field's binding like any other change
            return true;
        },
        ("field \"" + field + "\"").toStdString(), 5000);
}

} // namespace ScriptSteps
