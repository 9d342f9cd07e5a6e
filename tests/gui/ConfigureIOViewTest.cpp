// The views of Configure IO and the windows it opens follow their logic's state and forward the
// person's actions: lists and panels, option buttons with their pictograms, the default output
// dialogs, the wizard's pages, the map-outputs prompt and the preset table list.
#include <gtest/gtest.h>
#include <QAbstractSpinBox>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "GuiFixtures.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"
#include "gui/ConfigureIOViews.h"
#include "gui/QtUiHost.h"
#include "gui/ScriptSteps.h"
#include "gui/UiScript.h"
#include "tables/PresetTable.h"

namespace {

class ConfigureIOViewTest : public CViewFixture {
protected:
    // A counter on Ch1/Fn1 and a discrete output on it: what the default preset dialog edits.
    struct SCounterPreset {
        // The counter is set before Load, so that the edit state is filled from a configuration
        // that already has it.
        SCounterPreset() {
            store.IOConfig()->SetFunction(0, std::make_unique<CCounter>());
            state.Load(*store.IOConfig());
        }
        CConfigStore store;
        CIOEditState state{nullptr};
        OutputAssignment out{OUT_DISCRETE_CH1_FN1};
    };
    static QStringList Items(QListWidget* list) {
        QStringList t;
        for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
        return t;
    }
    // The controls of a window that assistive technology could not name: each input carries its
    // caption's name, each button its text or a name.
    static QStringList Unnamed(QWidget* root) {
        QStringList out;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root) || w->focusPolicy() == Qt::NoFocus) continue;
            if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
            const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w) ||
                qobject_cast<QSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTabBar*>(w);
            auto* button = qobject_cast<QAbstractButton*>(w);
            if ((input && w->accessibleName().isEmpty()) ||
                (button && button->text().isEmpty() && w->accessibleName().isEmpty()))
                out << QString::fromLatin1(w->metaObject()->className());
        }
        return out;
    }
    // A pick as a person makes it; the view forwards it once Qt's loop runs.
    static void Pick(QListWidget* list, const QString& text) {
        list->setCurrentItem(list->findItems(text, Qt::MatchExactly).value(0));
        QCoreApplication::processEvents();
    }
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setText(text); // the field's binding hears it as it hears typing
    }
    // Answers the next message box with its default button and keeps its text.
    void AnswerMessage(std::string& text) {
        host.onWindowShown = [&](QWidget* w) {
            host.onWindowShown = nullptr;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                text = box->text().toStdString();
                QMetaObject::invokeMethod(
                    box, [box] { box->defaultButton()->click(); }, Qt::QueuedConnection);
            }
        };
    }
};

TEST_F(ConfigureIOViewTest, ConfigureIOShowsListsPanelsAndGroupsAndForwardsPicksOptionsAndEdits) {
    CConfigStore store;
    CIOConfigBlock& io = *store.IOConfig();
    io.SetFunction(0, std::make_unique<CCounter>());
    // The default flag on output 2 is what puts the star on its button further down.
    io.outputs[2] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 1, 0, 0};
    // Function index 3 is the second function of the second channel, so its panel appears as
    // PanelWidget(1) once tab 1 is chosen.
    io.SetFunction(3, std::make_unique<CPulseCatch>());
    io.outputs[1] = {OUT_DISCRETE_CH2_FN2};
    CConfigureIODlg dialog(host, store);
    const int rc = Run(dialog, [&](QWidget* w) {
        auto* window = qobject_cast<CConfigureIOWindow*>(w);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(w->windowTitle(), "Configure IO");
        EXPECT_EQ(window->Tabs()->tabText(0), "Channel 1");
        EXPECT_EQ(window->Tabs()->currentIndex(), 0);
        QListWidget* a = Named<QListWidget>(w, "Input A");
        // The same list must be reachable by its accessible name and by its index, which ties the
        // caption to terminal 0.
        ASSERT_EQ(a, window->InputList(0));
        EXPECT_EQ(Items(a), QStringList({"Unassigned", "Counter", "Quad Counter"}));
        EXPECT_EQ(Unnamed(w), QStringList());
        EXPECT_EQ(a->currentItem()->text(), "Counter");

        // The counter's panel over group "Function 1", the group's output button and Scaling.
        CFunctionPanelWidget* panel = window->PanelWidget(0);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->TitleLabel()->text(), "Counter");
        EXPECT_EQ(window->PanelWidget(1), nullptr);
        // Of the four outputs only number 2 is assigned to Ch1/Fn1, so the group shows that one
        // button and hides the rest.
        for (int n = 0; n < 4; ++n) EXPECT_EQ(window->OutputButton(0, n)->isVisible(), n == 2) << n;
        EXPECT_EQ(window->OutputButton(0, 2)->text(), "2 : Preset *");
        EXPECT_TRUE(window->ScalingButton(0)->isVisible());
        EXPECT_EQ(window->ScalingButton(0)->accessibleDescription(), "not scaled");

        // Tab goes from the last terminal list into the panel, then to the group's buttons.
        auto nextTab = [w](QWidget* from) {
            // Walks the focus chain past hidden, disabled and non-tab widgets. If it comes full
            // circle it returns the starting widget, which is not in the panel, so the check below
            // fails instead of looping.
            for (QWidget* n = from->nextInFocusChain(); n != from; n = n->nextInFocusChain())
                if ((n->focusPolicy() & Qt::TabFocus) && n->isVisibleTo(w) && n->isEnabled()) return n;
            return from;
        };
        EXPECT_TRUE(panel->isAncestorOf(nextTab(Named<QListWidget>(w, "Input D"))));

        // An option button: its tooltip, its state in words, and a click that cycles the edges.
        auto* countIn = Named<QToolButton>(panel, "Count In");
        ASSERT_NE(countIn, nullptr);
        EXPECT_EQ(countIn->toolTip(), "Count edges: rising, falling or both");
        EXPECT_EQ(countIn->accessibleDescription(), "rising edge");
        EXPECT_FALSE(countIn->icon().isNull());
        countIn->click();
        EXPECT_EQ(countIn->accessibleDescription(), "falling edge");
        // The click is checked in the dialog's edit state; the store's own block is looked at only
        // after OK.
        auto* working = dynamic_cast<CCounter*>(dialog.State().Function(0, 0));
        ASSERT_NE(working, nullptr);
        EXPECT_EQ(working->countEdges, 1);
        auto* direction = Named<QToolButton>(panel, "Count direction");
        EXPECT_EQ(direction->text(), "Up");
        // This button shows its state as text, where Count In shows it as a pictogram and is read
        // through its description.
        direction->click();
        EXPECT_EQ(direction->text(), "Down");

        // A reset input picked on C shows its row; a typed reset value stays in the edit.
        Pick(Named<QListWidget>(w, "Input C"), "Reset Fn 1");
        auto* reset = Named<QToolButton>(window->PanelWidget(0), "Reset");
        ASSERT_NE(reset, nullptr);
        EXPECT_TRUE(reset->isVisible());
        auto* resetValue = Named<QLineEdit>(window->PanelWidget(0), "Reset Value");
        ASSERT_NE(resetValue, nullptr);
        // The value is typed while the function is still a plain counter and must survive the
        // change to a quad counter: the final check expects 77.
        Type(resetValue, "77");

        // The quad counter: B is slaved, shown in a disabled list; the panel is a new one.
        Pick(a, "Quad Counter");
        QListWidget* b = Named<QListWidget>(w, "Input B");
        EXPECT_EQ(Items(b), QStringList({"Slaved to A"}));
        EXPECT_FALSE(b->isEnabled());
        // The list and its single item are both disabled, so B cannot be picked while A owns it.
        EXPECT_FALSE(b->item(0)->flags() & Qt::ItemIsEnabled);
        // The pick replaced the panel, so the button is looked up again; countIn and direction
        // belong to the former panel.
        auto* quadIn = Named<QToolButton>(window->PanelWidget(0), "Count In");
        ASSERT_NE(quadIn, nullptr);
        // The falling edge chosen for the plain counter is not carried over. The quad counter
        // starts at 1X, and one click makes it 2X, which is the countEdges of 1 found after OK.
        EXPECT_EQ(quadIn->accessibleDescription(), "1X");
        quadIn->click();
        EXPECT_EQ(quadIn->accessibleDescription(), "2X");
        EXPECT_FALSE(Named<QToolButton>(window->PanelWidget(0), "Count direction")->isVisible());

        // Channel 2: the pulse catch over "Function 2", output 1 as a label, no Scaling button.
        window->Tabs()->setCurrentIndex(1);
        EXPECT_EQ(dialog.View().channel, 1);
        ASSERT_NE(window->PanelWidget(1), nullptr);
        EXPECT_EQ(window->PanelWidget(1)->TitleLabel()->text(), "Pulse Catch");
        // Panel positions are relative to the channel shown. The first function of channel 2 is
        // still free, so position 0 is empty although channel 1 has a counter there.
        EXPECT_EQ(window->PanelWidget(0), nullptr);
        // The pulse catch has no default to set for its output, so the assignment appears as a
        // plain label in place of a button.
        EXPECT_TRUE(window->OutputLabel(1, 1)->isVisible());
        EXPECT_FALSE(window->OutputButton(1, 1)->isVisible());
        EXPECT_FALSE(window->ScalingButton(1)->isVisible());
        // Picking on input C fills the free first function of this channel and leaves the pulse
        // catch on the second.
        Pick(Named<QListWidget>(w, "Input C"), "Edge Timer");
        ASSERT_NE(window->PanelWidget(0), nullptr);
        EXPECT_EQ(window->PanelWidget(0)->TitleLabel()->text(), "Edge Timer");
        EXPECT_EQ(Named<QToolButton>(window->PanelWidget(0), "Edge In")->toolTip(),
                  "Timing edges: all combinations of rising and falling");
        // The names are checked again because the first check saw only the widgets visible on
        // channel 1.
        EXPECT_EQ(Unnamed(w), QStringList());
        QTest::keyClick(w, Qt::Key_Return); // OK is the default button
    });
    EXPECT_EQ(rc, IDOK);
    // Read from the store after OK, so these values prove that the edit state was written back,
    // including edits made before the switch to channel 2.
    auto* counter = dynamic_cast<CCounter*>(io.Function(0));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->type, IFT_QUAD_COUNTER);
    EXPECT_EQ(counter->resetValue, 77);
    EXPECT_EQ(counter->countEdges, 1);
}

TEST_F(ConfigureIOViewTest, EveryPictogramIsDrawnDistinctAtAnyPixelDensityAndGreyedWhenDisabled) {
    std::vector<QImage> seen;
    // The loop relies on the pictogram constants being consecutive; one added after ICON_SCALED
    // would not be covered.
    for (int icon = ICON_COUNT_UP; icon <= ICON_SCALED; ++icon) {
        SCOPED_TRACE(icon);
        const QIcon i = PanelPictogram(icon);
        EXPECT_FALSE(PanelPictogramText(icon).isEmpty());
        // The requested size is in logical pixels, so at a ratio of 3.0 an icon of 36 by 24 has to
        // deliver 108 by 72 real ones.
        for (qreal scale : {1.0, 2.0, 3.0}) {
            const QPixmap pm = i.pixmap(QSize(36, 24), scale);
            EXPECT_EQ(pm.size(), QSize(36, 24) * scale) << "drawn at the pixel density, not scaled up";
            EXPECT_EQ(pm.devicePixelRatio(), scale);
        }
        const QImage normal = i.pixmap(QSize(36, 24), 2.0).toImage();
        const QImage disabled = i.pixmap(QSize(36, 24), 2.0, QIcon::Disabled).toImage();
        // Counts pixels that are more than half opaque. At ratio 2.0 the image has 72 by 48
        // pixels, and over 40 of them must be inked, which catches an icon that is blank or nearly
        // so.
        int inked = 0;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x) inked += qAlpha(normal.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(inked, 40);
        EXPECT_NE(normal, disabled);
        // Each picture is compared with all earlier ones, so every pair is covered once the loop
        // ends.
        for (const QImage& other : seen) EXPECT_NE(normal, other);
        seen.push_back(normal);
    }
    EXPECT_TRUE(PanelPictogram(ICON_NONE).isNull());
}

TEST_F(ConfigureIOViewTest, DefaultLevelEnablesItsFieldsWithACommandAndSpinsTheDeadband) {
    // No default flag is set, so the dialog starts on its first radio button with Level and
    // Deadband disabled.
    OutputAssignment out{OUT_DISCRETE_CH1_FN1};
    CDefaultLevelDlg dialog(host, out, nullptr);
    const int rc = Run(dialog, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Default Output Settings (Level Mode)");
        auto radios = w->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 5);
        EXPECT_TRUE(radios[0]->isChecked());
        // The ampersand marks the keyboard mnemonic in Qt button texts and is removed before
        // comparing.
        EXPECT_EQ(radios[4]->text().remove('&'), "OFF when value is less than level");
        auto* level = Named<QLineEdit>(w, "Level");
        auto* deadband = Named<CTextSpinBox>(w, "Deadband");
        ASSERT_TRUE(level && deadband);
        EXPECT_FALSE(level->isEnabled());
        EXPECT_FALSE(deadband->isEnabled());
        radios[4]->click();
        EXPECT_TRUE(level->isEnabled());
        EXPECT_EQ(deadband->Edit()->text(), "0.0");
        // One step is one tenth, so five steps from 0.0 give 0.5 and a spin position of 5.
        deadband->stepBy(5); // the arrows step tenths of a percent
        EXPECT_EQ(deadband->Edit()->text(), "0.5");
        EXPECT_EQ(dialog.View().spinPosition, 5);
        // Typed text moves the spin position too, in whole tenths: 12.34 becomes 123, and the
        // second decimal is dropped. The same 123 ends up in param16.
        Type(deadband->Edit(), "12.34");
        EXPECT_EQ(dialog.View().spinPosition, 123);
        Type(level, "1500");
        EXPECT_EQ(Unnamed(w), QStringList());
        // Return presses the default button, and only then are the fields written to the
        // assignment checked below.
        QTest::keyClick(w, Qt::Key_Return);
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(out.flags & OUT_FLAG_DEFAULT, OUT_FLAG_DEFAULT);
    EXPECT_EQ(out.command, 0x81);
    EXPECT_EQ(out.param16, 123);
    EXPECT_EQ(out.param32, 1500);
}

TEST_F(ConfigureIOViewTest, DefaultPresetEnablesByCommandAndRefusesABadTableNumber) {
    SCounterPreset p;
    CDefaultPresetDlg dialog(host, p.out, p.store, p.state, 0, 0);
    std::string message;
    const int rc = Run(dialog, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Default Output Settings (Preset Mode)");
        auto* table = Named<QLineEdit>(w, "Table Number");
        auto* preset = Named<QLineEdit>(w, "Single Preset");
        QAbstractButton* select = CUiScript::FindButton(w, "Select Table...");
        QAbstractButton* edit = CUiScript::FindButton(w, "Edit Preset...");
        ASSERT_TRUE(table && preset && select && edit);
        // Each row names a command and what it enables. None comes last, so it has to switch off
        // again what the earlier rows switched on and clear the preset text.
        struct Case {
            QString radio;
            bool tableOn, presetOn;
            QString presetText;
        } cases[] = {{"Load Table", true, false, ""},
                     {"Use Single Preset", false, true, "SET at 0"},
                     {"None", false, false, ""}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.radio.toStdString());
            CUiScript::FindButton(w, c.radio)->click();
            EXPECT_EQ(table->isEnabled(), c.tableOn);
            EXPECT_EQ(select->isEnabled(), c.tableOn);
            EXPECT_EQ(edit->isEnabled(), c.presetOn);
            EXPECT_EQ(preset->text(), c.presetText);
        }
        EXPECT_EQ(Unnamed(w), QStringList());
        // The loop left None selected, which disables the table field, so the command is chosen
        // again before typing.
        CUiScript::FindButton(w, "Load Table")->click();
        // 300 lies above the upper limit of 255, so OK must refuse it.
        Type(table, "300");
        // Armed before the click, because the message box is modal and the click does not return
        // until the box is answered.
        AnswerMessage(message);
        CUiScript::FindButton(w, "OK")->click();
        // A refused value leaves the dialog open with its fields usable, so the next lines correct
        // the number and press OK a second time.
        EXPECT_FALSE(dialog.HasEnded());
        Type(table, "7");
        CUiScript::FindButton(w, "OK")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(message, "Please enter an integer between 1 and 255.");
    EXPECT_EQ(p.out.command, DEFAULT_CMD_LOAD_TABLE);
    // Only the corrected number arrives; the refused 300 leaves no trace in the assignment.
    EXPECT_EQ(p.out.param8, 7);
}

TEST_F(ConfigureIOViewTest, WizardPagesShowTheirButtonsPreviewAndMessages) {
    // Select Scaling Type: the types the slot takes, the default button's text following the radio.
    CScalingTypePage type(SCALING_NONE, {true, true, true, false});
    // The last of the four flags is false, which is why Interval is disabled while Rate can be
    // chosen.
    EXPECT_EQ(Run(type,
                  [](QWidget* w) {
                      EXPECT_EQ(w->windowTitle(), "Scaling Wizard - Select Scaling Type");
                      EXPECT_EQ(ScriptSteps::VisibleButton(w, "< Back"), nullptr);
                      QAbstractButton* next = ScriptSteps::VisibleButton(w, "OK");
                      ASSERT_NE(next, nullptr);
                      EXPECT_TRUE(qobject_cast<QPushButton*>(next)->isDefault());
                      EXPECT_FALSE(CUiScript::FindButton(w, "Interval")->isEnabled());
                      CUiScript::FindButton(w, "Rate")->click();
                      // It is the same button object as before: it reads OK while no scaling is
                      // selected, since the wizard would end there, and changes once a type needs
                      // further pages.
                      EXPECT_EQ(next->text().remove('&'), "Next >");
                      QTest::keyClick(w, Qt::Key_Return);
                  }),
              IDOK);
    EXPECT_EQ(type.SelectedType(), SCALING_RATE);

    // Output Settings: Back ends the page as Back; Esc as Cancel.
    COutputSettingsPage output("RPMX", FORMAT_INTEGER);
    EXPECT_EQ(Run(output,
                  [](QWidget* w) {
                      // Units hold at most four characters, and RPMX uses all of them.
                      EXPECT_EQ(Named<QLineEdit>(w, "Engineering Units")->maxLength(), 4);
                      ScriptSteps::VisibleButton(w, "< Back")->click();
                  }),
              ID_WIZARD_BACK);
    // The same page object is run a second time after Back, so a finished page has to be able to
    // open again and report a new result.
    EXPECT_EQ(Run(output, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }), IDCANCEL);

    // Rate Settings: the live preview, the spin of the calculator, the check on Finish.
    CScalingWizardValues values;
    values.type = SCALING_RATE;
    values.units = "RPM";
    CRateSettingsPage rate(host, values);
    std::string message;
    const int rc = Run(rate, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Scaling Wizard - Rate Settings");
        auto* preview = Named<QLineEdit>(w, "Scaled Value");
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(preview->isReadOnly());
        Type(Named<QLineEdit>(w, "Counts / unit"), "2.0");
        auto* counts = Named<CTextSpinBox>(w, "Counts in sample");
        ASSERT_NE(counts, nullptr);
        // Typing and stepping must share one value: a step up from the typed 499 gives 500, not 1.
        Type(counts->Edit(), "499");
        counts->stepBy(1);
        EXPECT_EQ(counts->Edit()->text(), "500");
        Type(Named<CTextSpinBox>(w, "Sample Time")->Edit(), "100");
        // At 2.0 counts per unit, 500 counts are 250 units; within a 100 ms sample that makes 2500
        // per second. RPM is just the units text and does not alter the number.
        EXPECT_EQ(preview->text(), "2500 RPM");
        auto* smoothing = Named<QSlider>(w, "Data Smoothing");
        ASSERT_NE(smoothing, nullptr);
        smoothing->setValue(4);
        // The slider reaches the page's view at once, without waiting for Finish.
        EXPECT_EQ(rate.View().smoothing, 4);
        EXPECT_EQ(Unnamed(w), QStringList());
        EXPECT_NE(ScriptSteps::VisibleButton(w, "< Back "), nullptr);
        // Counts per unit is a divisor, so zero is refused on Finish and the page stays open.
        Type(Named<QLineEdit>(w, "Counts / unit"), "0");
        AnswerMessage(message);
        ScriptSteps::VisibleButton(w, "Finish")->click();
        EXPECT_FALSE(rate.HasEnded());
        Type(Named<QLineEdit>(w, "Counts / unit"), "4");
        ScriptSteps::VisibleButton(w, "Finish")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(message, "Counts per unit must be non-zero!");
    // The accepted second entry is kept, and the smoothing set before the refused Finish is still
    // there.
    EXPECT_EQ(rate.Values().rateCountsPerUnit, 4.0f);
    EXPECT_EQ(rate.Values().rateSmoothing, 4);
}

TEST_F(ConfigureIOViewTest, MapOutputsPromptAndPresetTableListInBothModes) {
    // The two rows pair a ticked box with Return and an unticked one with Escape, so the prompt's
    // two answers are each seen in both states.
    struct Case {
        bool tick;
        Qt::Key key;
        int result;
    } cases[] = {{true, Qt::Key_Return, IDOK}, {false, Qt::Key_Escape, IDCANCEL}};
    for (const Case& c : cases) {
        CMapOutputsPromptDlg prompt;
        const int rc = Run(prompt, [&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Attention!");
            EXPECT_NE(CUiScript::FindButton(w, "I'd rather map them later."), nullptr);
            EXPECT_EQ(Unnamed(w), QStringList());
            if (c.tick) Named<QCheckBox>(w, "Don't show this message again")->click();
            QTest::keyClick(w, c.key);
        });
        EXPECT_EQ(rc, c.result);
        // The tick and the choice to map now are separate answers, each with its own accessor.
        EXPECT_EQ(prompt.DontShowAgain(), c.tick);
        EXPECT_EQ(prompt.MapNow(), c.result == IDOK);
    }

    CConfigStore store;
    // Select mode changes the buttons only: Cancel appears, and the confirming button reads Select
    // instead of Exit.
    for (bool selectMode : {false, true}) {
        CPresetTableListDlg list(host, store, selectMode);
        const int rc = Run(list, [&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Output Preset Tables");
            EXPECT_EQ(ScriptSteps::VisibleButton(w, "Cancel") != nullptr, selectMode);
            QAbstractButton* ok = ScriptSteps::VisibleButton(w, selectMode ? "Select" : "Exit");
            ASSERT_NE(ok, nullptr);
            // The store holds no tables, so there is no selection to edit.
            EXPECT_FALSE(CUiScript::FindButton(w, "Edit...")->isEnabled());
            EXPECT_EQ(Unnamed(w), QStringList());
            ok->click();
        });
        EXPECT_EQ(rc, IDOK);
        // Even in select mode an empty list can end with IDOK. A caller has to check for -1 before
        // using the id as a table number.
        EXPECT_EQ(list.SelectedId(), -1);
    }
}

TEST_F(ConfigureIOViewTest, PresetTableEditorButtonsFollowTheSelectionAndEntriesAreEditedInPlace) {
    CPresetTable table;
    table.id = 3;
    table.name = "Marks";
    // The values are deliberately out of order, so the list shows whether it keeps the order of
    // insertion or sorts by itself.
    table.AddEntry(PRESET_SET, 0, 500);
    table.AddEntry(PRESET_RESET, 0, 100);
    table.AddEntry(PRESET_TOGGLE, 0, 300);
    CPresetTableDlg dialog(host, nullptr, table);
    std::string question;
    const int rc = Run(dialog, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Edit Preset Table");
        EXPECT_EQ(Named<QLineEdit>(w, "File Number")->text(), "3");
        EXPECT_EQ(Named<QLineEdit>(w, "Name")->text(), "Marks");
        auto* list = Named<QListWidget>(w, "Presets");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Items(list), QStringList({"SET at 500", "RESET at 100", "TOGGLE at 300"}));
        EXPECT_EQ(Unnamed(w), QStringList());
        list->setCurrentRow(0);
        // The first entry has nowhere to go upwards, so only Move Down is offered.
        EXPECT_FALSE(CUiScript::FindButton(w, "Move Up")->isEnabled());
        EXPECT_TRUE(CUiScript::FindButton(w, "Move Down")->isEnabled());
        CUiScript::FindButton(w, "Move Down")->click();
        EXPECT_EQ(Items(list), QStringList({"RESET at 100", "SET at 500", "TOGGLE at 300"}));
        EXPECT_EQ(list->currentRow(), 1); // the selection moves with the entry
        // Sorting goes by preset value, not by function: 500, 300, 100.
        CUiScript::FindButton(w, "Sort Descending")->click();
        EXPECT_EQ(Items(list), QStringList({"SET at 500", "TOGGLE at 300", "RESET at 100"}));

        // A double click edits the entry in Edit Preset Entry: the pulse time only for pulses.
        host.onWindowShown = [&](QWidget* entry) {
            host.onWindowShown = nullptr;
            // The steps are put off until the event loop runs again, when the entry dialog is open
            // and can take clicks and the closing Return.
            QTimer::singleShot(0, entry, [this, entry] {
                EXPECT_EQ(entry->windowTitle(), "Edit Preset Entry");
                auto* pulse = Named<QLineEdit>(entry, "Pulse Time");
                // The entry is a SET, which has no duration; choosing Pulse On enables the field.
                EXPECT_FALSE(pulse->isEnabled());
                CUiScript::FindButton(entry, "Pulse On")->click();
                EXPECT_TRUE(pulse->isEnabled());
                Type(pulse, "40");
                Type(Named<QLineEdit>(entry, "Preset Value"), "650");
                EXPECT_EQ(Unnamed(entry), QStringList());
                QTest::keyClick(entry, Qt::Key_Return);
            });
        };
        // The emit returns only after the entry dialog has closed, so the list text on the next
        // line is already the edited one.
        Q_EMIT list->itemDoubleClicked(list->item(0));
        // The changed entry keeps its row, and its old value of 500 is replaced by 650.
        EXPECT_EQ(list->item(0)->text(), "Pulse ON for 40 ms at 650");

        // Delete asks first.
        AnswerMessage(question);
        // Row 2 is RESET at 100 after the descending sort. The default button of the question
        // confirms, so two entries remain.
        list->setCurrentRow(2);
        CUiScript::FindButton(w, "Delete Preset")->click();
        EXPECT_EQ(list->count(), 2);
        CUiScript::FindButton(w, "OK")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(question, "Delete selected preset?");
    // The dialog was given this table, and after OK it holds the result: the edited entry first
    // and the deleted one gone.
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0]->value, 650);
    EXPECT_EQ(table.entries[0]->function, PRESET_PULSE_ON);
    EXPECT_EQ(table.entries[0]->pulseTimeMs, 40);
}

TEST_F(ConfigureIOViewTest, SelectTableOpensTheListInSelectModeAndTakesTheTableMadeThere) {
    SCounterPreset p;
    CDefaultPresetDlg dialog(host, p.out, p.store, p.state, 0, 0);
    using namespace ScriptSteps;
    CUiScript s;
    QString tableText;
    s.WaitForWindow("Default Output Settings (Preset Mode)");
    Press(s, "Load Table");
    Press(s, "Select Table...");
    s.WaitForWindow("Output Preset Tables");
    Press(s, "Add...");
    s.WaitForWindow("Edit Preset Table");
    ScriptSteps::Type(s, "Name", "Cut");
    Press(s, "OK");
    s.WaitForWindow("Output Preset Tables")
        .WaitUntil([&s] { return s.Current()->findChild<QListWidget*>(QStringLiteral("presetTables"))->count() == 1; },
                   "the new table");
    Press(s, "Select");
    s.WaitForWindow("Default Output Settings (Preset Mode)").Then([&s, &tableText] {
        tableText = s.Current()->findChild<QLineEdit*>(QStringLiteral("tableNumber"))->text();
    });
    Press(s, "OK");
    s.Start();
    EXPECT_EQ(host.RunModal(nullptr, dialog), IDOK);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(tableText, "1");
    EXPECT_TRUE(dialog.StoreModified());
    EXPECT_EQ(p.out.command, DEFAULT_CMD_LOAD_TABLE);
    EXPECT_EQ(p.out.param8, 1);
}

} // namespace
