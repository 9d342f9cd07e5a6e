// The screenshots of the pulse profiles: the list, the editor on every profile type with its
// calculated graph, the shortened constant part, the hover read-out, a refused field and the
// live preview's note.
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>

#include "gui/ProfileViews.h"
#include "gui/ScriptSteps.h"

using ShotFn = void (*)(QWidget*, const char*);

namespace {

void Snap(CUiScript& s, ShotFn shot, const char* name) {
    s.Pause(150).Then([&s, shot, name] { shot(s.Current(), name); });
}

void Window(CUiScript& s, const char* title) { s.WaitForWindow(QString::fromLatin1(title)); }

void ShowTab(CUiScript& s, int tab) {
    s.Then([&s, tab] {
         for (QTabBar* t : s.Current()->findChildren<QTabBar*>())
             if (t->accessibleName() == QStringLiteral("Profile type")) t->setCurrentIndex(tab);
     }).Pause(100);
}

// The mouse over the graph at a share of its plot width.
void Hover(CUiScript& s, double share) {
    s.Then([&s, share] {
         auto* graph = s.Current()->findChild<CProfileGraphWidget*>();
         if (!graph) return;
         const int left = graph->fontMetrics().horizontalAdvance(QString::fromLatin1(GRAPH_MARGIN_TEXT));
         const int right = graph->width() - graph->fontMetrics().height();
         const QPointF at(left + (right - left) * share, graph->height() / 2.0);
         QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
         QCoreApplication::sendEvent(graph, &move);
     }).Pause(100);
}

void AnswerBox(CUiScript& s, ShotFn shot, const char* name) {
    s.WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, "message box")
        .Then([shot, name] { shot(QApplication::activeModalWidget(), name); })
        .Then([] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QMetaObject::invokeMethod(
                box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
        });
}

} // namespace

// From the main window (a configuration shown) back to it, with two profiles added.
void ProfileShots(CUiScript& s, ShotFn shot) {
    using namespace ScriptSteps;
    const char* const EDITOR = "Edit Pulse Profile";
    const char* const LIST = "Pulse Profile Tables";
    s.Click(QStringLiteral("Pulse Profiles"));
    Window(s, LIST);
    Press(s, "Add...");
    Window(s, EDITOR);
    Snap(s, shot, "profile-new");
    Type(s, "Name", "Press feed");
    // The defaults: a long constant part, drawn shortened with its break mark.
    Press(s, "Calculate Profile");
    Window(s, EDITOR);
    Snap(s, shot, "profile-trapezoid-shortened");
    // Typing recalculates: fewer pulses, the constant part at its real length.
    Type(s, "Total Pulses", "1500");
    Snap(s, shot, "profile-trapezoid");
    ShowTab(s, 1);
    Snap(s, shot, "profile-trapezoid-limits");
    ShowTab(s, 2);
    Snap(s, shot, "profile-scurve");
    Hover(s, 0.3);
    Snap(s, shot, "profile-scurve-hover");
    Type(s, "Total Pulses", "500");
    Snap(s, shot, "profile-scurve-shrunk");
    ShowTab(s, 3);
    Type(s, "Total Pulses", "1500");
    Snap(s, shot, "profile-symmetrical-scurve");
    ShowTab(s, 4);
    Snap(s, shot, "profile-dynamic");
    ShowTab(s, 2);
    Type(s, "Total Pulses", "10000");
    Type(s, "Min Freq Change", "1");
    Type(s, "Min Entry Time", "1");
    Snap(s, shot, "profile-scurve-many-entries");
    // A field out of order: the preview says so, OK refuses it.
    Type(s, "Start Freq", "1000");
    Snap(s, shot, "profile-preview-note");
    Press(s, "OK");
    AnswerBox(s, shot, "message-profile-start-freq");
    Window(s, EDITOR);
    Type(s, "Start Freq", "40");
    Press(s, "OK");
    Window(s, LIST);
    s.Then([&s] { s.Current()->findChild<QListWidget*>()->setCurrentRow(0); });
    Press(s, "Copy");
    Snap(s, shot, "pulse-profile-list");
    Press(s, "Exit");
    Window(s, "TALVO Workbench");
}
