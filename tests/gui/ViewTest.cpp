// Each view shows its logic class's state and forwards the person's actions to it; the host's
// message boxes, file dialogs and the platform loop inside Qt's.
#include <gtest/gtest.h>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include "GuiFixtures.h"
#include "gui/QtUiHost.h"
#include "gui/StatusLabelWidget.h"
#include "gui/UiScript.h"
#include "gui/Views.h"
#include "gui/WorkbenchWindow.h"
#include "iomap/MemoryMapReport.h"
#include "links/OfflineLink.h"
#include "support/Fixtures.h"

// Opens dialogs, message boxes and choosers under Qt's event loop and checks both directions: what
// the logic holds is displayed, and clicks, keys and edits reach the logic. A test hands Run a
// function that works the open window, or sets host.onWindowShown for a window that the host opens
// itself. The modal call blocks until that window closes, and the outcome is then read from the
// logic object or the returned value. Hooks refer to locals of the test, so they are cleared after
// use. The function here is called by AddressSanitizer at start-up and switches leak detection off
// for the whole program.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

class ViewTest : public CViewFixture {};

// What the reader sees of a fixed font: every glyph the report uses takes the same room.
void ExpectEqualAdvances(const QFont& font) {
    const QFontMetrics fm(font);
    const int m = fm.horizontalAdvance(QLatin1Char('M'));
    for (const QChar c : QStringLiteral("iIl1.:=-+ WwMm0Oo(/)_V"))
        EXPECT_EQ(fm.horizontalAdvance(c), m)
            << "'" << QString(c).toStdString() << "' in " << QFontInfo(font).family().toStdString();
}

TEST_F(ViewTest, ReadOnlyWindowsShowTheirFieldsUnderTheirCaptionsAndTitles) {
    // The bytes not listed are zero. Multi-byte values are shown highest byte first: 0x31, 0x41
    // reads "A1", and 56 34 12 03 00 00 reads "00 00 03 12 34 56".
    const uint8_t block[HW_INFO_SIZE] = {0x31, 0x41, 0x56, 0x34, 0x12, 0x03};
    CHardwareInfoDlg info(block);
    CConfirmFirmwareUpdateDlg confirm("1.4.12", "1.5.0", "/opt/images/m5-talvo/M5TALVO.CEB");
    // The dialogs are held by pointer, so they must be declared before the table and outlive the
    // loop.
    struct Case {
        IModalDialog* dialog;
        QString title;
        std::vector<std::pair<QString, QString>> fields; // accessible name -> text
    } cases[] = {
        {&info,
         "Hardware Information",
         {{"Part Number", "M7-TALVO"}, {"Hardware Revision", "A1"}, {"Serial Number", "00 00 03 12 34 56"}}},
        {&confirm, "Confirm Firmware Update", {{"Current OS version", "1.4.12"}, {"New OS version", "1.5.0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const int rc = Run(*c.dialog, [&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), c.title);
            for (const auto& [name, text] : c.fields) {
                // Found by accessible name, so the lookup also proves that the caption is tied to
                // its field for assistive technology.
                QLineEdit* field = Named<QLineEdit>(w, name);
                ASSERT_NE(field, nullptr) << name.toStdString();
                EXPECT_EQ(field->text(), text) << name.toStdString();
                EXPECT_TRUE(field->isReadOnly());
            }
            QTest::keyClick(w, Qt::Key_Return); // OK is the default button
        });
        EXPECT_EQ(rc, IDOK);
    }
}

TEST_F(ViewTest, EscapeCancelsAndTheCloseBoxGoesThroughTheLogic) {
    CEditModuleInfoDlg edit("Feeder", "Line 1");
    // The key goes to the window itself, and the code returned must be the one for cancelling.
    EXPECT_EQ(Run(edit, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }), IDCANCEL);
    CAboutDlg about;
    EXPECT_EQ(Run(about,
                  [](QWidget* w) {
                      EXPECT_EQ(w->windowTitle(), "About TALVO Workbench");
                      // Run returns once the logic has ended, so the close box has to be passed on
                      // to it and not merely hide the window.
                      w->close();
                  }),
              IDCANCEL);
}

TEST_F(ViewTest, EditModuleInfoTakesTypedTextUpToTheLimit) {
    CEditModuleInfoDlg edit("Feeder", "Line 1");
    const int rc = Run(edit, [](QWidget* w) {
        auto* name = Named<QLineEdit>(w, "Name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Feeder");
        // Without this, "Feeder" would use 6 of the 16 places and only 10 of the typed characters
        // would fit.
        name->clear();
        // Sent as key events, one for each character, so the edits take the same path as real
        // typing.
        QTest::keyClicks(name, "ABCDEFGHIJKLMNOPQ"); // 17 characters: the 17th does not go in
        EXPECT_EQ(name->text(), "ABCDEFGHIJKLMNOP");
        CUiScript::FindButton(w, "OK")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(edit.Name(), "ABCDEFGHIJKLMNOP");
    // The untouched field must come back unchanged when OK is pressed.
    EXPECT_EQ(edit.Description(), "Line 1");
}

TEST_F(ViewTest, ListDialogsShowTheEntriesAndForwardSelectionAndDoubleClick) {
    COfflineLink link(host);
    COfflineSetupDlg offline(link);
    const int rc = Run(offline, [](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Offline Setup");
        auto* list = Named<QListWidget>(w, "Select PLC / IO Controller");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 11);
        EXPECT_EQ(list->item(0)->text(), "K3-31"); // sorted by text
        EXPECT_EQ(list->currentRow(), 0);
        // An exact match keeps longer names out, and value(0) gives null for an empty result where
        // indexing would fail.
        QListWidgetItem* k332 = list->findItems("K3-32", Qt::MatchExactly).value(0);
        ASSERT_NE(k332, nullptr);
        // A real double click selects the row as well; the signal emitted below does not, so the
        // row is made current first.
        list->setCurrentItem(k332);
        Q_EMIT list->itemDoubleClicked(k332);
    });
    EXPECT_EQ(rc, IDOK);
    // The choice is stored in the link handed to the dialog, together with the values that belong
    // to the chosen entry.
    EXPECT_EQ(link.name, "K3-32");
    EXPECT_EQ(link.isIoController, 0);
    EXPECT_EQ(link.basePlatform, 2);
}

TEST_F(ViewTest, SerialPortRadiosShowAndForwardThePort) {
    // The index counts from 0 while the captions count from 1, so index 2 is the third button and
    // index 0 reads COM1.
    CSelectSerialPortDlg ports(2);
    const int rc = Run(ports, [](QWidget* w) {
        auto radios = w->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 4);
        EXPECT_TRUE(radios[2]->isChecked());
        // The ampersand marks the keyboard shortcut in the caption and is removed before
        // comparing.
        EXPECT_EQ(radios[0]->text().remove('&'), "COM1");
        radios[3]->click();
        CUiScript::FindButton(w, "OK")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(ports.PortIndex(), 3);
}

TEST_F(ViewTest, MessageBoxesHaveTheirTitleIconAndButtonsAndTheApplicationTitleWithoutOne) {
    struct Case {
        const char* caption;
        uint32_t flags;
        QString title;
        QMessageBox::Icon icon;
        int buttons;
    } cases[] = {
        {"Attention!", MB_OKCANCEL | MB_ICONEXCLAMATION, "Attention!", QMessageBox::Warning, 2},
        {"", MB_OK, "TALVO Workbench", QMessageBox::NoIcon, 1},
        {"Error!", MB_YESNO, "Error!", QMessageBox::NoIcon, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The box is modal, so it must be answered from here; MessageBox below returns only after
        // this click.
        host.onWindowShown = [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), c.title);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->buttons().size(), c.buttons);
            box->buttons().front()->click(); // the first button, left to right in the flags' order
        };
        // The expected code comes from the same flags, so the code returned must belong to the
        // button that was clicked.
        const int first = MessageBoxButtons(c.flags).front();
        EXPECT_EQ(host.MessageBox(nullptr, "text", c.caption, c.flags), first);
    }
    // The hook refers to the loop variable c, which no longer exists here.
    host.onWindowShown = nullptr;
}

TEST_F(ViewTest, FileDialogsAreQtsOwnWithTheRequestsFilterExtensionAndFlags) {
    CFileRequest request;
    // Description and pattern alternate between bars, and a double bar ends the list. The host
    // turns this into Qt's form, where "*.*" becomes "*" so that names without a dot match too.
    request.filter = "TALVO Files (*.twb)|*.twb|All Files (*.*)|*.*||";
    request.defaultExtension = "twb";
    request.defaultFolder = QDir::tempPath().toStdString();
    request.defaultName = "config.twb";
    request.fileMustExist = true;
    host.onWindowShown = [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        // Qt's own dialog is a widget tree that the test can inspect and operate, unlike a system
        // dialog.
        EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(d->nameFilters(), QStringList({"TALVO Files (*.twb)", "All Files (*)"}));
        EXPECT_EQ(d->defaultSuffix(), "twb");
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        d->reject();
    };
    // A cancelled dialog gives no value instead of an empty path.
    EXPECT_FALSE(host.OpenFile(nullptr, request).has_value());
    request.fileMustExist = false;
    request.askBeforeOverwrite = true;
    host.onWindowShown = [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        // The option is a negative one: when it is off, the dialog asks before replacing a file,
        // as the request wants.
        EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
        // Given without an extension on purpose of the check below: the default "twb" has to be
        // appended to the result.
        d->selectFile(QDir::tempPath() + "/gui-test-out");
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    };
    const auto saved = host.SaveFile(nullptr, request);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (QDir::tempPath() + "/gui-test-out.twb").toStdString()); // default extension added
    host.onWindowShown = nullptr;
}

TEST_F(ViewTest, StatusLabelPaintsItsColoursThroughThePainter) {
    CStatusLabelWidget widget("Comm Status");
    // A fixed size keeps the sampled points near the bottom corners, inside the border and away
    // from the text.
    widget.resize(120, 24);
    CStatusLabel label;
    label.SetText("Comm Error", COLOUR_WHITE, COLOUR_RED);
    widget.Show(label);
    EXPECT_EQ(widget.text(), "Comm Error"); // what assistive technology reads
    const QImage image = widget.grab().toImage();
    // At 120 by 24 this is the point (116, 21), which must show the plain background colour.
    EXPECT_EQ(image.pixelColor(image.width() - 4, image.height() - 3), QColor(255, 0, 0));
    // The same widget is shown a second label, so a background kept from the first would be
    // noticed.
    label.SetText("Ok", COLOUR_BLACK, COLOUR_GREEN);
    widget.Show(label);
    const QImage ok = widget.grab().toImage();
    EXPECT_EQ(ok.pixelColor(4, ok.height() - 3), QColor(0, 255, 0));
}

// Counts timer messages apart from all others. The timer's number is ignored, so timers 1 and 2
// add to the same count.
class CCounter final : public CMessageTarget {
public:
    LRESULT OnMessage(uint32_t msg, WPARAM, LPARAM) override {
        if (msg == WM_TIMER)
            ++ticks;
        else
            ++posted;
        return 0;
    }
    int ticks = 0, posted = 0;
};

TEST_F(ViewTest, ThePlatformLoopRunsInsideQtsWithoutPolling) {
    CCounter target;
    // Posting only queues the message; it arrives once Qt's loop runs during the wait below.
    loop.PostMessage(&target, WM_APP + 1);
    loop.SetTimer(&target, 1, 50);
    QTest::qWait(20);
    EXPECT_EQ(target.posted, 1); // delivered by Qt's loop
    (void)QTest::qWaitFor([&] { return target.ticks >= 3; }, 2000);
    // Three ticks of 50 ms need about 150 ms, and the wait allows 2000 ms for a slow machine. Its
    // result is dropped because this check reports the actual count.
    EXPECT_GE(target.ticks, 3);
    loop.KillTimer(&target, 1);
    const int ticks = target.ticks;
    // Three periods of the stopped timer: a tick still arriving would change the count.
    QTest::qWait(150);
    EXPECT_EQ(target.ticks, ticks);
    // No tick while a person's action runs, even when it waits in Qt's loop.
    loop.SetTimer(&target, 2, 10);
    // Some ten periods of 10 ms pass inside the action, and none may reach the target, although
    // Qt's loop is running.
    host.Dispatch([&] { QTest::qWait(100); });
    EXPECT_EQ(target.ticks, ticks);
    (void)QTest::qWaitFor([&] { return target.ticks > ticks; }, 1000);
    // The timer was held back, not stopped: it ticks again after the action has returned.
    EXPECT_GT(target.ticks, ticks);
}

} // namespace

namespace {

QAbstractButton* ButtonIn(QWidget* w, const QString& text) { return CUiScript::FindButton(w, text); }

TEST_F(ViewTest, IOMapShowsAddressesRangesAndColumnsAndRefusesOverlaps) {
    CIOConfigBlock io;
    io.inputMapAddress = 02000;
    CIOMapDlg dialog(host, io, 0);
    std::string message;
    const int rc = Run(dialog, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "IO Map");
        auto* in = Named<QLineEdit>(w, "Starting V location for inputs");
        auto* out = Named<QLineEdit>(w, "Starting V location for outputs");
        auto* inEnable = Named<QCheckBox>(w, "Enable Input Data Map");
        auto* outEnable = Named<QCheckBox>(w, "Enable Output Data Map");
        ASSERT_TRUE(in && out && inEnable && outEnable);
        EXPECT_TRUE(inEnable->isChecked());
        EXPECT_EQ(in->text(), "V2000");
        EXPECT_EQ(Named<QLineEdit>(w, "Input Range")->text().toStdString(), dialog.InputRangeText());
        EXPECT_TRUE(Named<QLineEdit>(w, "Input Range")->text().startsWith("V2000-"));
        EXPECT_FALSE(outEnable->isChecked());
        EXPECT_FALSE(out->isEnabled()); // an edit works only while its box is ticked
        outEnable->click();
        EXPECT_TRUE(out->isEnabled());
        EXPECT_TRUE(out->hasFocus()); // ticking the box moves the focus to its edit
        QTest::keyClicks(out, "V2010");
        EXPECT_EQ(Named<QLineEdit>(w, "Output Range")->text().toStdString(), dialog.OutputRangeText());
        EXPECT_TRUE(Named<QLineEdit>(w, "Output Range")->text().startsWith("V2010-"));
        auto* tabs = w->findChild<QTabBar*>(QStringLiteral("functions"));
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(0), "Input Functions");
        tabs->setCurrentIndex(1);
        EXPECT_EQ(dialog.CurrentTab(), CIOMapDlg::TAB_OUTPUT_FUNCTIONS);
        // Overlapping ranges: the message, and the dialog stays open.
        host.onWindowShown = [&](QWidget* box) {
            message = qobject_cast<QMessageBox*>(box)->text().toStdString();
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        };
        ButtonIn(w, "OK")->click();
        host.onWindowShown = nullptr;
        EXPECT_FALSE(dialog.HasEnded());
        out->clear();
        QTest::keyClicks(out, "V2030");
        ButtonIn(w, "OK")->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(message, "Input and output ranges cannot overlap!");
    EXPECT_EQ(io.outputMapAddress, 02030);
}

TEST_F(ViewTest, MemoryMapReportSavesWhatTheViewShowsIncludingEdits) {
    CTempDir dir;
    const QString path = QString::fromStdString(dir.File("IOMap.txt").string());
    CMemoryMapReportDlg dialog(host, "Ch1/Fn1 - Up Counter\r\n\r\n\tdwX0 = Current Count\r\n");
    Run(dialog, [&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Memory Map Report");
        auto* text = Named<QPlainTextEdit>(w, "Report");
        ASSERT_NE(text, nullptr);
        ExpectEqualAdvances(text->font());
        EXPECT_EQ(text->toPlainText(), "Ch1/Fn1 - Up Counter\n\n\tdwX0 = Current Count\n");
        text->moveCursor(QTextCursor::End);
        text->insertPlainText("edited\n");
        host.onWindowShown = [&](QWidget* d) {
            host.onWindowShown = nullptr;
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(files, nullptr);
            EXPECT_EQ(files->nameFilters().front(), "Text Files (*.txt)");
            files->setDirectory(QString::fromStdString(dir.Path().string()));
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection); // the proposed IOMap.txt
        };
        ButtonIn(w, "Save...")->click();
        // Print... goes to a PDF here (no printer); the text is printed with margins.
        host.printToFile = dir.File("report.pdf").string();
        ButtonIn(w, "Print...")->click();
        EXPECT_TRUE(w->isEnabled()); // enabled again after printing
        // Font...: Qt's font chooser; the choice goes into the logic and the view.
        host.onWindowShown = [&](QWidget* d) {
            host.onWindowShown = nullptr;
            auto* fonts = qobject_cast<QFontDialog*>(d);
            ASSERT_NE(fonts, nullptr);
            QFont chosen(QStringLiteral("DejaVu Sans Mono"), 14);
            fonts->setCurrentFont(chosen);
            QMetaObject::invokeMethod(fonts, "accept", Qt::QueuedConnection);
        };
        ButtonIn(w, "Font...")->click();
        EXPECT_EQ(dialog.Font().pointSize, 14);
        EXPECT_EQ(text->font().pointSize(), 14);
        ButtonIn(w, "Close")->click();
    });
    EXPECT_GT(QFileInfo(QString::fromStdString(dir.File("report.pdf").string())).size(), 0);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("Ch1/Fn1 - Up Counter\r\n\r\n\tdwX0 = Current Count\r\nedited\r\n"));
}

TEST_F(ViewTest, MainWindowOfflineShowsItsStateEnablesAndRevealsTestSr) {
    CWorkbenchDlg workbench(nullptr, host, loop, "", "");
    CUiScript s;
    CWorkbenchWindow* window = nullptr;
    s.WaitForWindow("Offline Setup")
        .Click("OK")
        .WaitUntil(
            [&] {
                // Assigned inside the wait condition; the following step can use the pointer
                // because the wait ends only when it is not null.
                window = qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled("TALVO Workbench"));
                // The list is part of the condition, since the window can be active before its
                // offline entry has been added.
                return window != nullptr && window->ModuleList()->count() == 1;
            },
            "offline module")
        .Then([&] {
            EXPECT_EQ(window->ModuleList()->item(0)->text(), "** Offline **");
            const CWorkbenchView& v = workbench.View();
            // Every button the display refresh decides shows the logic's enable state.
            for (int b = 0; b < BTN_COUNT; ++b)
                EXPECT_EQ(window->ButtonOf(WorkbenchButton(b))->isEnabled(), v.enabled[size_t(b)]) << b;
            EXPECT_TRUE(ButtonIn(window, "Read File")->isEnabled());
            EXPECT_FALSE(ButtonIn(window, "Read Module")->isEnabled());
            EXPECT_EQ(Named<QLineEdit>(window, "OS Version")->text(), "--------");
            EXPECT_EQ(Named<CStatusLabelWidget>(window, "Module Mode")->text(), "** Offline **");
            EXPECT_EQ(Named<CStatusLabelWidget>(window, "Comm Status")->text(), "** Offline **");
            EXPECT_EQ(Named<QLineEdit>(window, "Free Blocks")->text(), QString::fromStdString(v.freeBlocks));
            EXPECT_FALSE(window->TestSrButton()->isVisible());
            // Five clicks on the Total Blocks field reveal the button, which is checked as hidden
            // just before.
            for (int i = 0; i < 5; ++i) QTest::mouseClick(window->TotalBlocksField(), Qt::LeftButton);
            EXPECT_TRUE(window->TestSrButton()->isVisible());
        });
    s.Click("Quit");
    // Started before RunModal, because that call blocks until the script has quit the window.
    s.Start();
    host.RunModal(nullptr, workbench);
    EXPECT_EQ(s.Failure(), "");
    // Tells a script that ran to its end from one cut short because the window closed early.
    EXPECT_TRUE(s.Done());
}

} // namespace

namespace {

TEST_F(ViewTest, WhileBusyOnlyTheQuestionsAskedTakeInput) {
    QPushButton other("Other");
    other.show();
    int clicks = 0;
    // Counts the clicks that reach an ordinary window, one the busy operation did not open.
    QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
    host.BeginBusy(nullptr);
    host.BeginWaitCursor();
    // A mouse event rather than click(), because calling click() would bypass the handling of
    // input that is being tested.
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 0); // the person's input waits for the operation
    host.onWindowShown = [&](QWidget* w) {
        host.onWindowShown = nullptr;
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        // The arrow replaces the wait cursor while the question is open; after it closes, the wait
        // cursor must be back, as checked further down.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
    EXPECT_EQ(host.MessageBox(nullptr, "Error reading module configuration!", "", MB_OK), IDOK);
    // A view's action triggered without input (assistive technology, a script) waits too.
    CAboutDlg about;
    CAboutWindow view(about, host, nullptr);
    // Called directly, so no input event exists that could be held back: the view's own path to
    // the logic must refuse while busy.
    view.accept();
    EXPECT_FALSE(about.HasEnded());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Ended in the reverse order of the two Begin calls.
    host.EndWaitCursor();
    host.EndBusy(nullptr);
    QTest::mouseClick(&other, Qt::LeftButton);
    // The count is 1 and not 2: the click made while busy has not been delivered on top of this
    // one.
    EXPECT_EQ(clicks, 1);
}

TEST_F(ViewTest, RangePromptAnswersTheRangeChosen) {
    host.onWindowShown = [&](QWidget* w) {
        host.onWindowShown = nullptr;
        auto spins = w->findChildren<QSpinBox*>();
        ASSERT_EQ(spins.size(), 2);
        // The first box starts at the lower bound passed in and the second ends at the upper one,
        // here 1 and 40.
        EXPECT_EQ(spins[0]->minimum(), 1);
        EXPECT_EQ(spins[1]->maximum(), 40);
        spins[0]->setValue(5);
        spins[1]->setValue(12);
        CUiScript::FindButton(w, "OK")->click();
    };
    // Blocks until the hook above has pressed OK, so the hook must already be set.
    const auto range = host.RangePrompt(nullptr, 1, 40);
    ASSERT_TRUE(range.has_value());
    // The pair keeps the order of the boxes, first value then last, with both ends as entered.
    EXPECT_EQ(*range, std::make_pair(5, 12));
}

// The report is shown and printed in a face whose glyphs all take the same room, whatever the
// machine's "monospace" is: ctest runs this once more under a fontconfig setup whose monospace is
// Noto Sans Mono (TALVO_TEST_MONOSPACE names the face that setup must give, proving it holds).
TEST_F(ViewTest, MemoryMapReportShowsAndPrintsAFixedFace) {
    if (const QByteArray expected = qgetenv("TALVO_TEST_MONOSPACE"); !expected.isEmpty()) {
        ASSERT_EQ(QFontInfo(QFont(QStringLiteral("monospace"))).family().toStdString(), expected.toStdString())
            << "the fontconfig setup of this run is not in force";
    }
    CTempDir dir;
    CMemoryMapReportDlg dialog(host, "Ch1/Fn1 - Up Counter\r\n\r\n\tV2000-2001 = Current Count\r\n",
                               CReportHeading{"Feeder", "Base 0 : Slot 1", "PLC", "/x/feeder.twb"});
    Run(dialog, [&](QWidget* w) {
        auto* text = Named<QPlainTextEdit>(w, "Report");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(QFontInfo(text->font()).family().toStdString(), REPORT_FIXED_FACE);
        ExpectEqualAdvances(text->font());
        host.printToFile = dir.File("report.pdf").string();
        ButtonIn(w, "Print...")->click();
        ButtonIn(w, "Close")->click();
    });
    // The paper carries the same face (its name is in the PDF's font dictionary).
    QFile pdf(QString::fromStdString(dir.File("report.pdf").string()));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.contains("DejaVuSansMono")) << "the printed report is not in the fixed face";
    EXPECT_FALSE(bytes.contains("NotoSansMono"));
}

// A file dialog without a folder of its own starts where the person last chose a file of its kind
// (a per-user setting), else where they last chose any; a folder the request names wins.
TEST_F(ViewTest, FileDialogsStartInTheFolderLastUsed) {
    QSettings().remove(QStringLiteral("fileDialogs"));
    CTempDir a, b;
    const QString folderA = QString::fromStdString(a.Path().string());
    auto request = [](const char* extension, std::string folder = {}) {
        CFileRequest r;
        r.title = "Save As";
        r.defaultName = std::string("x.") + extension;
        r.defaultExtension = extension;
        r.defaultFolder = std::move(folder);
        return r;
    };
    QString startedIn;
    auto answer = [&](const QString& folder) {
        host.onWindowShown = [&, folder](QWidget* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(files, nullptr);
            startedIn = files->directory().absolutePath();
            if (!folder.isEmpty()) files->setDirectory(folder);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            host.onWindowShown = nullptr; // last: it ends this closure
        };
    };
    answer(folderA);
    ASSERT_EQ(host.SaveFile(nullptr, request("txt")), a.File("x.txt").string());
    for (const char* extension : {"txt", "csv"}) { // the same kind, then another kind
        answer({});
        EXPECT_EQ(host.SaveFile(nullptr, request(extension)), a.File(std::string("x.") + extension).string());
        EXPECT_EQ(startedIn, folderA) << extension;
    }
    answer({});
    EXPECT_EQ(host.SaveFile(nullptr, request("twb", b.Path().string())), b.File("x.twb").string());
    EXPECT_EQ(startedIn, QString::fromStdString(b.Path().string()));
    QSettings().remove(QStringLiteral("fileDialogs"));
}

} // namespace
