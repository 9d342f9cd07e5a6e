#pragma once
// Steps of CUiScript for the windows with many fields and lists (Configure IO and the windows it
// opens), as a person does them: a pick in a list, a visible button pressed, text typed into a
// field. Widgets are found in the script's current window by their accessible names (buttons also
// by their text without '&'). Used by the end-to-end tests and the screenshots.
#include <QString>

#include "gui/UiScript.h"

class QAbstractButton;
class QWidget;

namespace ScriptSteps {
// Picks the entry reading `entry` in the list named `list`.
CUiScript& Pick(CUiScript& s, const QString& list, const QString& entry);
// Clicks the visible, enabled button named or reading `name` (posted, as CUiScript::Click).
CUiScript& Press(CUiScript& s, const QString& name);
// Types `text` into the field named `field` (a line edit or a spin box's edit), replacing it.
CUiScript& Type(CUiScript& s, const QString& field, const QString& text);
// The visible button named or reading `name` in `root`, or null.
QAbstractButton* VisibleButton(QWidget* root, const QString& name);
} // namespace ScriptSteps
