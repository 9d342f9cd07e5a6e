// The pulse profile views: the editor's tabs, rows and fields follow its logic, typing redraws the
// graph and its list of runs, the graph paints through QPainter and reads out the curve under the
// mouse; the list forwards its buttons.
#include <gtest/gtest.h>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "GuiTestMain.h"
#include "config/ConfigStore.h"
#include "gui/ProfileViews.h"
#include "gui/QtUiHost.h"
#include "gui/ScriptSteps.h"
#include "gui/UiScript.h"

namespace {

class ProfileViewTest : public ::testing::Test {
protected:
    ProfileViewTest() { TestApp(); }
    int Run(IModalDialog& dialog, const std::function<void(QWidget*)>& drive) {
        host.onWindowShown = [&](QWidget* w) {
            host.onWindowShown = nullptr;
            QTimer::singleShot(0, w, [w, drive] { drive(w); });
        };
        return host.RunModal(nullptr, dialog);
    }
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setText(text); // the field's binding hears it as it hears typing
    }
    // Inputs without a name for assistive technology, and buttons with neither text nor name.
    static QStringList Unnamed(QWidget* root) {
        QStringList out;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root) || w->focusPolicy() == Qt::NoFocus) continue;
            const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w) ||
                qobject_cast<QTabBar*>(w) || qobject_cast<QTableView*>(w);
            auto* button = qobject_cast<QAbstractButton*>(w);
            if ((input && w->accessibleName().isEmpty()) ||
                (button && button->text().isEmpty() && w->accessibleName().isEmpty()))
                out << QString::fromLatin1(w->metaObject()->className());
        }
        return out;
    }
    // How many pixels of the graph have the colour.
    static int Pixels(QWidget* w, QColor colour) {
        const QImage image = w->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == colour;
        return n;
    }

    // Must stay above host, which takes a reference to it: members are built in this order and
    // destroyed in reverse.
    CEventLoop loop;
    CQtUiHost host{loop};
};

TEST_F(ProfileViewTest, TheEditorShowsItsTypeRowsGraphAndRunsAndFollowsTyping) {
    CPulseProfile profile;
    profile.id = 7;
    profile.name = "Axis";
    profile.pulsesOrRate = 1500;
    ASSERT_EQ(profile.Calculate(), 3);
    CEditPulseProfileDlg dialog(host, profile);
    const int rc = Run(dialog, [&](QWidget* w) {
        auto* window = qobject_cast<CEditPulseProfileWindow*>(w);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(w->windowTitle(), "Edit Pulse Profile");
        auto* tabs = w->findChild<QTabBar*>();
        ASSERT_EQ(tabs->count(), 5);
        EXPECT_EQ(tabs->tabText(1), "Trapezoid w/Limits");
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(window->Field(FIELD_NAME)->text(), "Axis");
        EXPECT_EQ(window->Field(FIELD_TOTAL_PULSES)->text(), "1500");
        // The row set depends on the tab: End Freq belongs to the first type, while Accel Rate
        // appears under tab 4 further down.
        EXPECT_TRUE(window->Field(FIELD_END_FREQ)->isVisibleTo(w));
        EXPECT_FALSE(window->Field(FIELD_ACCEL_RATE)->isVisibleTo(w));
        EXPECT_EQ(Unnamed(w), QStringList());

        // The graph: white, the navy curve; the runs beside it.
        CProfileGraphWidget* graph = window->GraphWidget();
        // The limits are loose because exact pixel counts depend on the window size; they prove
        // that a curve is drawn on a mostly white ground.
        EXPECT_GT(Pixels(graph, QColor(0, 0, 128)), 200);
        EXPECT_GT(Pixels(graph, Qt::white), graph->width() * graph->height() / 2);
        const int rows = window->RunTable()->model()->rowCount();
        // 286 runs up, 1 constant and 287 down make 574 rows. Rows count from 0, so row 286 is the
        // constant run.
        EXPECT_EQ(rows, 286 + 1 + 287);
        EXPECT_EQ(window->RunTable()->model()->index(286, 2).data().toString(), "1000");

        // The mouse over the middle of the plot: the constant part at 1000 Hz.
        const int left = graph->fontMetrics().horizontalAdvance(QString::fromLatin1(GRAPH_MARGIN_TEXT));
        const int right = graph->width() - graph->fontMetrics().height();
        const QPointF at((left + right) / 2.0, graph->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Delivered synchronously, so the readout can be checked on the next line.
        QCoreApplication::sendEvent(graph, &move);
        EXPECT_TRUE(graph->ReadoutText().startsWith("1000 Hz at ")) << graph->ReadoutText().toStdString();

        // Typing recalculates at once: fewer pulses, the search lowers the peak.
        Type(window->Field(FIELD_TOTAL_PULSES), "100");
        // With 100 pulses the ramps cannot reach 1000 Hz: the peak falls to 307 and the list
        // shrinks to 48 + 1 + 50 = 99 runs.
        EXPECT_EQ(dialog.Graph().Curve().peak, 307);
        EXPECT_EQ(window->RunTable()->model()->rowCount(), 48 + 1 + 50);
        // Put back so that the later type change and the final calculation work with 1500 pulses
        // again.
        Type(window->Field(FIELD_TOTAL_PULSES), "1500");

        // Dynamic positioning: its three rows, no Calculate, an empty graph.
        tabs->setCurrentIndex(4);
        EXPECT_FALSE(window->Field(FIELD_TOTAL_PULSES)->isVisibleTo(w));
        EXPECT_TRUE(window->Field(FIELD_ACCEL_RATE)->isVisibleTo(w));
        EXPECT_FALSE(CUiScript::FindButton(w, "Calculate Profile")->isEnabled());
        EXPECT_EQ(Pixels(graph, QColor(0, 0, 128)), 0);
        EXPECT_EQ(window->RunTable()->model()->rowCount(), 0);
        tabs->setCurrentIndex(2);
        EXPECT_EQ(dialog.View().tab, 2);
        EXPECT_TRUE(window->Field(FIELD_MIN_ENTRY_TIME)->isVisibleTo(w));
        // Posted, so the function returns before the window starts to close.
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
    });
    EXPECT_EQ(rc, IDOK);
    // OK has carried the edits into the caller's profile, including the type chosen by tab.
    EXPECT_EQ(profile.profileType, PROFILE_SCURVE);
    // The S-Curve takes more entries than the 3 that Calculate() returned for the first type.
    EXPECT_GT(profile.entryCount, 3);
}

TEST_F(ProfileViewTest, ARefusedFieldGetsTheFocusAndTheTabComesBack) {
    CPulseProfile profile;
    CEditPulseProfileDlg dialog(host, profile);
    std::string message;
    const int rc = Run(dialog, [&](QWidget* w) {
        auto* window = qobject_cast<CEditPulseProfileWindow*>(w);
        Type(window->Field(FIELD_START_FREQ), "5000");
        host.onWindowShown = [&](QWidget* box) {
            host.onWindowShown = nullptr;
            if (auto* b = qobject_cast<QMessageBox*>(box)) {
                message = b->text().toStdString();
                QMetaObject::invokeMethod(b, "accept", Qt::QueuedConnection);
            }
        };
        w->findChild<QTabBar*>()->setCurrentIndex(2);
        EXPECT_EQ(w->findChild<QTabBar*>()->currentIndex(), 0);
        EXPECT_EQ(w->focusWidget(), window->Field(FIELD_START_FREQ));
        // The refused tab change keeps what was typed, selected to be put right.
        EXPECT_EQ(window->Field(FIELD_START_FREQ)->text(), "5000");
        EXPECT_EQ(window->Field(FIELD_START_FREQ)->selectedText(), "5000");
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_EQ(message, "Start Freq must be less than Pos Freq!");
}

TEST_F(ProfileViewTest, TheProfileListForwardsItsButtons) {
    CConfigStore store;
    auto p = std::make_unique<CPulseProfile>();
    p->id = 1;
    p->name = "One";
    store.Add(std::move(p));
    CPulseProfileListDlg list(host, store);
    const int rc = Run(list, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Pulse Profile Tables");
        auto* lines = w->findChild<QListWidget*>(QStringLiteral("pulseProfiles"));
        ASSERT_EQ(lines->count(), 1);
        EXPECT_EQ(lines->item(0)->text(), "File 1 - One");
        EXPECT_EQ(ScriptSteps::VisibleButton(w, "Cancel"), nullptr);
        EXPECT_EQ(Unnamed(w), QStringList());
        CUiScript::FindButton(w, "Copy")->click();
        ASSERT_EQ(lines->count(), 2);
        EXPECT_EQ(lines->item(1)->text(), "File 2 - One");
        ScriptSteps::VisibleButton(w, "Exit")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_TRUE(list.Modified());
}

} // namespace
