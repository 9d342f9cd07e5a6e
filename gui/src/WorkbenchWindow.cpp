#include "gui/WorkbenchWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "config/Captions.h"
#include "gui/QtUiHost.h"
#include "gui/Views.h"

namespace {
// The order is the index order of inputs_ and of the view's inputTexts: entry 2, "Ch2/Fn1", labels
// inputTexts[2]. The output captions pair with outputTexts in the same way, so reordering one side
// alone would mislabel values.
const char* const INPUT_CAPTIONS[4] = {"Ch1/Fn1", "Ch1/Fn2", "Ch2/Fn1", "Ch2/Fn2"};
const char* const OUTPUT_CAPTIONS[4] = {"Out 0", "Out 1", "Out 2", "Out 3"};
} // namespace

CWorkbenchWindow::CWorkbenchWindow(CWorkbenchDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(CWorkbenchDlg::TITLE);
    setWindowIcon(QIcon(QStringLiteral(":/talvowb/talvowbd.svg")));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);

    auto* menuBar = new QMenuBar(this);
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    QAction* compare = file->addAction(QStringLiteral("&Compare with File..."));
    connect(compare, &QAction::triggered, this, [this] { Act([this] { logic_.OnCompareWithFile(); }); });
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    QAction* manual = help->addAction(QStringLiteral("&User Manual"));
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(manual); // F1 works wherever the focus is in the window
    connect(manual, &QAction::triggered, this, [this] { ShowManual(); });
    QAction* about = help->addAction(QStringLiteral("&About TALVO Workbench..."));
    connect(about, &QAction::triggered, this, [this] { Act([this] { logic_.OnSysCommand(16); }); });

    auto* grid = new QGridLayout;
    grid->addWidget(BuildCurrentPlc(), 0, 0);
    grid->addWidget(BuildModules(), 1, 0);
    grid->addWidget(BuildConfigInformation(), 2, 0);
    auto* middle = new QVBoxLayout;
    middle->addWidget(BuildCurrentModule());
    middle->addWidget(BuildModuleStatus());
    middle->addStretch(1);
    grid->addLayout(middle, 0, 1, 3, 1);
    grid->addWidget(BuildModuleConfiguration(), 0, 2, 3, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 4);
    grid->setRowStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BuildConfigOperations(), 2);
    bottom->addWidget(BuildUtility(), 1);
    bottom->addWidget(BuildSpecial(), 2);
    quit_ = new QPushButton(QStringLiteral("&Quit"), this);
    quit_->setDefault(true);
    quit_->setAutoDefault(true);
    connect(quit_, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnOK(); }); });
    auto* quitBox = new QVBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setAccessibleName(QStringLiteral("Progress"));
    progress_->setFormat(QStringLiteral("%v of %m"));
    progress_->setMaximumWidth(QFontMetrics(font()).averageCharWidth() * 18);
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    progress_->hide();
    quitBox->addWidget(progress_);
    quitBox->addStretch(1);
    quitBox->addWidget(quit_);
    bottom->addLayout(quitBox);

    auto* top = new QVBoxLayout(this);
    top->setMenuBar(menuBar);
    top->addLayout(grid, 1);
    top->addLayout(bottom);

    logic_.onViewChanged = [this] { Refresh(); };
    // Pieces done of pieces to do while a transfer or a module selection runs.
    host.onProgress = [this](const CProgress& progress, bool busy) { ShowProgress(progress, busy); };

    // The tab order follows the groups: PLC, modules, module, configuration, operations.
    QWidget* order[] = {selectPlc_,
                        modules_,
                        buttons_[BTN_RESCAN],
                        buttons_[BTN_EDIT_INFO],
                        buttons_[BTN_CONFIG_IO],
                        buttons_[BTN_IO_MAP],
                        buttons_[BTN_PRESET_TABLES],
                        buttons_[BTN_PULSE_PROFILES],
                        buttons_[BTN_WRITE_MODULE],
                        buttons_[BTN_READ_MODULE],
                        buttons_[BTN_WRITE_FILE],
                        buttons_[BTN_READ_FILE],
                        modeButton_,
                        buttons_[BTN_MONITOR],
                        buttons_[BTN_UPDATE_FIRMWARE],
                        buttons_[BTN_HARDWARE_INFO],
                        clearConfig_,
                        testSr_,
                        quit_};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    QSettings settings;
    if (!restoreGeometry(settings.value(QStringLiteral("mainWindow/geometry")).toByteArray())) resize(sizeHint());
}

// Saves the geometry while the window still exists, then clears both callbacks. The logic object
// and the host are held by reference and do not belong to this window; a callback left in place
// would call into a destroyed object.
CWorkbenchWindow::~CWorkbenchWindow() {
    QSettings().setValue(QStringLiteral("mainWindow/geometry"), saveGeometry());
    logic_.onViewChanged = nullptr;
    if (Host().onProgress) Host().onProgress = nullptr;
}

QString CWorkbenchWindow::ManualPath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/talvo-workbench/manual/manual.md"));
}

QWidget* CWorkbenchWindow::ShowManual() {
    if (manual_) {
        manual_->raise();
        manual_->activateWindow();
        return manual_;
    }
    const QString path = ManualPath();
    if (!QFileInfo(path).isFile()) {
        Host().MessageBox(&logic_, "The user manual is not installed: " + path.toStdString() + " is missing.",
                          CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    // A window of its own beside the main window, which stays usable meanwhile.
    auto* window = new QDialog(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("TALVO Workbench User Manual"));
    window->setModal(false);
    window->setSizeGripEnabled(true);
    auto* text = new QTextBrowser(window);
    text->setAccessibleName(QStringLiteral("User Manual"));
    text->setObjectName(QStringLiteral("userManual"));
    text->setOpenExternalLinks(true);
    text->setSearchPaths({QFileInfo(path).absolutePath()});
    text->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    auto* close = Button(QStringLiteral("&Close"), window);
    connect(close, &QPushButton::clicked, window, &QDialog::close);
    auto* v = new QVBoxLayout(window);
    v->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    v->addLayout(row);
    const QFontMetrics fm(font());
    window->resize(fm.averageCharWidth() * 110, fm.lineSpacing() * 45);
    window->show();
    manual_ = window;
    return window;
}

// Creates a button whose click passes through Act to the given handler with logic_ as its
// argument. The handler is copied into the click closure, so the caller may pass a temporary
// lambda.
QPushButton* CWorkbenchWindow::Action(WorkbenchButton which, const QString& text,
                                      std::function<void(CWorkbenchDlg&)> handler, QWidget* parent) {
    QPushButton* button = Button(text, parent);
    // BTN_COUNT stands for "no slot". Such a button is not entered in buttons_, so Refresh does
    // not set its state from the view's enabled array; it is only disabled together with its group
    // box.
    if (which != BTN_COUNT) buttons_[size_t(which)] = button;
    connect(button, &QPushButton::clicked, this, [this, handler] { Act([this, &handler] { handler(logic_); }); });
    return button;
}

QGroupBox* CWorkbenchWindow::BuildCurrentPlc() {
    auto* box = new QGroupBox(QStringLiteral("Current PLC"), this);
    auto* g = new QGridLayout(box);
    type_ = ValueField(QStringLiteral("Type"), box, 14);
    g->addWidget(Caption(QStringLiteral("Type:"), type_, box), 0, 0);
    g->addWidget(type_, 0, 1);
    addressText_ = ValueField(QStringLiteral("Address"), box, 22);
    // The label is kept as a member because Refresh changes its wording along with the address.
    addressLabel_ = Caption(QStringLiteral("Address:"), addressText_, box);
    g->addWidget(addressLabel_, 1, 0);
    g->addWidget(addressText_, 1, 1);
    commStatus_ = new CStatusLabelWidget(QStringLiteral("Comm Status"), box);
    g->addWidget(Caption(QStringLiteral("Comm Status:"), commStatus_, box), 2, 0);
    g->addWidget(commStatus_, 2, 1);
    selectPlc_ = Action(
        BTN_COUNT, QStringLiteral("&Select PLC"), [](CWorkbenchDlg& d) { d.OnSelectPlc(); }, box);
    g->addWidget(selectPlc_, 3, 0, 1, 2, Qt::AlignRight);
    g->setColumnStretch(1, 1);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildModules() {
    auto* box = new QGroupBox(QStringLiteral("Installed Modules"), this);
    auto* v = new QVBoxLayout(box);
    modules_ = new QListWidget(box);
    modules_->setAccessibleName(QStringLiteral("Installed Modules"));
    modules_->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 5);
    // The selection is taken once the click or key that changed it has been handled: the discard
    // question may send it back to the current module, which the list's own handling of the press
    // would otherwise undo by selecting the entry pressed.
    connect(modules_, &QListWidget::currentRowChanged, this, [this] {
        if (selectionPending_) return;
        selectionPending_ = true;
        QTimer::singleShot(0, this, [this] {
            selectionPending_ = false;
            const int row = modules_->currentRow();
            if (row != logic_.View().selectedModule)
                Act([this, row] { logic_.OnSelectModule(row); });
            else
                Refresh();
        });
    });
    v->addWidget(modules_, 1);
    v->addWidget(Action(
                     BTN_RESCAN, QStringLiteral("Resca&n"), [](CWorkbenchDlg& d) { d.OnRescan(); }, box),
                 0, Qt::AlignRight);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildConfigInformation() {
    auto* box = new QGroupBox(QStringLiteral("Config Information"), this);
    auto* g = new QGridLayout(box);
    totalBlocks_ = ValueField(QStringLiteral("Total Blocks"), box, 5);
    // A QLineEdit has no clicked signal, so presses on this field are caught in eventFilter.
    totalBlocks_->installEventFilter(this);
    freeBlocks_ = ValueField(QStringLiteral("Free Blocks"), box, 5);
    configStatus_ = new CStatusLabelWidget(QStringLiteral("Config Status"), box);
    g->addWidget(Caption(QStringLiteral("Total Blocks:"), totalBlocks_, box), 0, 0);
    g->addWidget(totalBlocks_, 0, 1);
    g->addWidget(Caption(QStringLiteral("Free Blocks:"), freeBlocks_, box), 1, 0);
    g->addWidget(freeBlocks_, 1, 1);
    g->addWidget(Caption(QStringLiteral("Config Status"), configStatus_, box), 2, 0);
    g->addWidget(configStatus_, 2, 1);
    g->setColumnStretch(1, 1);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildCurrentModule() {
    auto* box = new QGroupBox(QStringLiteral("Current Module"), this);
    auto* g = new QGridLayout(box);
    name_ = ValueField(QStringLiteral("Name"), box, 16);
    g->addWidget(Caption(QStringLiteral("Name:"), name_, box), 0, 0);
    g->addWidget(name_, 0, 1);
    g->addWidget(Action(
                     BTN_EDIT_INFO, QStringLiteral("&Edit..."), [](CWorkbenchDlg& d) { d.OnEditInfo(); }, box),
                 0, 2);
    description_ = MultiLineValue(QStringLiteral("Description"), 4, box);
    g->addWidget(Caption(QStringLiteral("Description:"), description_, box), 1, 0, 1, 3);
    g->addWidget(description_, 2, 0, 1, 3);
    g->setColumnStretch(1, 1);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildModuleStatus() {
    auto* box = new QGroupBox(QStringLiteral("Module Status"), this);
    auto* g = new QGridLayout(box);
    modeLabel_ = new CStatusLabelWidget(QStringLiteral("Module Mode"), box);
    scanTime_ = ValueField(QStringLiteral("Scan Time"), box, 9);
    maxScanTime_ = ValueField(QStringLiteral("Max Scan Time"), box, 9);
    booterVersion_ = ValueField(QStringLiteral("Booter version"), box, 9);
    osVersion_ = ValueField(QStringLiteral("OS Version"), box, 9);
    // Caption and field sit in one pair, so the loop below can place both in the same grid row and
    // make the field the caption's buddy. The row counter advances only after the field has been
    // placed.
    const std::pair<const char*, QWidget*> rows[] = {{"Module Mode:", modeLabel_},
                                                     {"Scan Time:", scanTime_},
                                                     {"Max Scan Time:", maxScanTime_},
                                                     {"Booter version:", booterVersion_},
                                                     {"OS Version:", osVersion_}};
    int r = 0;
    for (const auto& [caption, field] : rows) {
        g->addWidget(Caption(QString::fromLatin1(caption), field, box), r, 0);
        g->addWidget(field, r++, 1);
    }
    g->setColumnStretch(1, 1);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildModuleConfiguration() {
    auto* box = new QGroupBox(QStringLiteral("Module Configuration"), this);
    auto* g = new QGridLayout(box);
    // The counter r walks down the grid: Config IO takes row 0, the inputs rows 1 to 4, the
    // outputs rows 5 to 8, the address maps row 9, preset tables row 10 and pulse profiles row 11.
    // In each row only the last placement increments it, so an inserted row shifts those below it
    // without further edits.
    int r = 0;
    g->addWidget(Action(
                     BTN_CONFIG_IO, QStringLiteral("&Config IO..."), [](CWorkbenchDlg& d) { d.OnConfigIO(); }, box),
                 r++, 0, 1, 2, Qt::AlignLeft);
    // Input fields are two lines high, so their captions are aligned to the top to sit beside the
    // first line.
    for (int i = 0; i < 4; ++i) {
        inputs_[size_t(i)] = MultiLineValue(QString::fromLatin1(INPUT_CAPTIONS[i]), 2, box);
        g->addWidget(Caption(QString::fromLatin1(INPUT_CAPTIONS[i]), inputs_[size_t(i)], box), r, 0, Qt::AlignTop);
        g->addWidget(inputs_[size_t(i)], r++, 1);
    }
    for (int i = 0; i < 4; ++i) {
        outputs_[size_t(i)] = ValueField(QString::fromLatin1(OUTPUT_CAPTIONS[i]), box, 24);
        g->addWidget(Caption(QString::fromLatin1(OUTPUT_CAPTIONS[i]), outputs_[size_t(i)], box), r, 0);
        g->addWidget(outputs_[size_t(i)], r++, 1);
    }
    // Inputs and outputs addresses share one grid row with the map button. The "Inputs:" caption
    // goes into column 0 so that it lines up with the captions above, and the rest goes into this
    // nested layout.
    auto* maps = new QHBoxLayout;
    inputsAddress_ = ValueField(QStringLiteral("Inputs"), box, 8);
    outputsAddress_ = new CStatusLabelWidget(QStringLiteral("Outputs"), box);
    maps->addWidget(inputsAddress_, 1);
    maps->addWidget(Caption(QStringLiteral("Outputs:"), outputsAddress_, box));
    maps->addWidget(outputsAddress_, 1);
    maps->addWidget(Action(
        BTN_IO_MAP, QStringLiteral("&I/O Map..."), [](CWorkbenchDlg& d) { d.OnIOMap(); }, box));
    g->addWidget(Caption(QStringLiteral("Inputs:"), inputsAddress_, box), r, 0);
    g->addLayout(maps, r++, 1);
    auto* tables = new QHBoxLayout;
    totalPresetTables_ = ValueField(QStringLiteral("Total Preset Tables"), box, 4);
    tables->addWidget(totalPresetTables_);
    tables->addWidget(Action(
        BTN_PRESET_TABLES, QStringLiteral("Preset &Tables..."), [](CWorkbenchDlg& d) { d.OnPresetTables(); }, box));
    tables->addStretch(1);
    g->addWidget(Caption(QStringLiteral("Total Preset Tables:"), totalPresetTables_, box), r, 0);
    g->addLayout(tables, r++, 1);
    auto* profiles = new QHBoxLayout;
    totalPulseProfiles_ = ValueField(QStringLiteral("Total Pulse Profiles"), box, 4);
    profiles->addWidget(totalPulseProfiles_);
    profiles->addWidget(Action(
        BTN_PULSE_PROFILES, QStringLiteral("P&ulse Profiles"), [](CWorkbenchDlg& d) { d.OnPulseProfiles(); }, box));
    profiles->addStretch(1);
    g->addWidget(Caption(QStringLiteral("Total Pulse Profiles:"), totalPulseProfiles_, box), r, 0);
    g->addLayout(profiles, r++, 1);
    g->setColumnStretch(1, 1);
    // Here r is 12, one past the last used row. That empty row takes the spare height and keeps
    // the fields together at the top.
    g->setRowStretch(r, 1);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildConfigOperations() {
    auto* box = new QGroupBox(QStringLiteral("Config Operations"), this);
    auto* g = new QGridLayout(box);
    g->addWidget(
        Action(
            BTN_WRITE_MODULE, QStringLiteral("&Write Module"), [](CWorkbenchDlg& d) { d.OnWriteModule(); }, box),
        0, 0);
    g->addWidget(Action(
                     BTN_READ_MODULE, QStringLiteral("&Read Module"), [](CWorkbenchDlg& d) { d.OnReadModule(); }, box),
                 0, 1);
    g->addWidget(Action(
                     BTN_WRITE_FILE, QStringLiteral("Write &File"), [](CWorkbenchDlg& d) { d.OnWriteFile(); }, box),
                 1, 0);
    g->addWidget(Action(
                     BTN_READ_FILE, QStringLiteral("Read Fi&le"), [](CWorkbenchDlg& d) { d.OnReadFile(); }, box),
                 1, 1);
    return box;
}

QGroupBox* CWorkbenchWindow::BuildUtility() {
    auto* box = new QGroupBox(QStringLiteral("Utility Functions"), this);
    auto* v = new QVBoxLayout(box);
    // The dashes are only a starting text; Refresh replaces them with the view's modeButtonText.
    modeButton_ = Action(
        BTN_MODE, QStringLiteral("------"), [](CWorkbenchDlg& d) { d.OnModeButton(); }, box);
    // As wide as its longest text, so the row does not shift when the mode changes.
    modeButton_->setMinimumWidth(QFontMetrics(modeButton_->font()).horizontalAdvance(QStringLiteral("Goto PROGRAM!")) +
                                 24);
    modeButton_->setAccessibleDescription(QStringLiteral("Switches the module between Program and Run"));
    v->addWidget(modeButton_);
    v->addWidget(Action(
        BTN_MONITOR, QStringLiteral("&Monitor I/O"), [](CWorkbenchDlg& d) { d.OnMonitor(); }, box));
    return box;
}

QGroupBox* CWorkbenchWindow::BuildSpecial() {
    auto* box = new QGroupBox(QStringLiteral("Special"), this);
    auto* g = new QGridLayout(box);
    g->addWidget(Action(
                     BTN_UPDATE_FIRMWARE, QStringLiteral("U&pdate Firmware"),
                     [](CWorkbenchDlg& d) { d.OnUpdateFirmware(); }, box),
                 0, 0);
    g->addWidget(
        Action(
            BTN_HARDWARE_INFO, QStringLiteral("Har&dware Info"), [](CWorkbenchDlg& d) { d.OnHardwareInfo(); }, box),
        0, 1);
    clearConfig_ = Action(
        BTN_COUNT, QStringLiteral("Cle&ar Config"), [](CWorkbenchDlg& d) { d.OnClearConfig(); }, box);
    g->addWidget(clearConfig_, 1, 0);
    testSr_ = Action(
        BTN_COUNT, QStringLiteral("Test SR"), [](CWorkbenchDlg& d) { d.OnTestSr(); }, box);
    // Hidden until revealed, but its place is kept so the window does not jump.
    QSizePolicy keep = testSr_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    testSr_->setSizePolicy(keep);
    testSr_->hide();
    g->addWidget(testSr_, 1, 1);
    return box;
}

void CWorkbenchWindow::Refresh() {
    const CWorkbenchView& v = logic_.View();
    // TALVOwbD FILE: once a module is shown, its Read File runs on the file, as if chosen.
    if (!Host().readFileAtStart.empty() && v.selectedModule >= 0 && v.enabled[BTN_READ_FILE]) {
        std::string path = std::exchange(Host().readFileAtStart, {});
        QTimer::singleShot(0, this, [this, path] {
            Host().AnswerNextOpenFile(path);
            Act([this] { logic_.OnReadFile(); });
            Host().AnswerNextOpenFile(std::nullopt); // unused when Read File did not run
        });
    }
    SetText(type_, v.typeText);
    SetText(addressLabel_, v.addressLabel);
    addressText_->setAccessibleName(
        Latin1(v.addressLabel.empty() ? std::string("Address") : v.addressLabel).remove(':'));
    SetText(addressText_, v.addressText);
    commStatus_->Show(v.commStatus);

    {
        const QSignalBlocker block(modules_);
        bool same = modules_->count() == int(v.modules.size());
        for (int i = 0; same && i < modules_->count(); ++i)
            same = modules_->item(i)->text() == Latin1(v.modules[size_t(i)].text);
        if (!same) {
            modules_->clear();
            for (const CModuleListEntry& e : v.modules) modules_->addItem(Latin1(e.text));
        }
        // The entry of the module in use is the current and the only selected one.
        const QListWidgetItem* current = modules_->item(v.selectedModule);
        if (modules_->currentRow() != v.selectedModule || (current != nullptr && !current->isSelected()) ||
            modules_->selectedItems().size() > 1)
            modules_->setCurrentRow(v.selectedModule, QItemSelectionModel::ClearAndSelect);
        if (v.selectedModule < 0) modules_->clearSelection();
    }

    SetText(totalBlocks_, v.totalBlocks);
    SetText(freeBlocks_, v.freeBlocks);
    configStatus_->Show(v.configStatus);
    SetText(name_, v.name);
    SetText(description_, v.description);
    modeLabel_->Show(v.modeLabel);
    SetText(scanTime_, v.scanTime);
    SetText(maxScanTime_, v.maxScanTime);
    SetText(booterVersion_, v.booterVersion);
    SetText(osVersion_, v.osVersion);
    for (size_t i = 0; i < 4; ++i) {
        SetText(inputs_[i], v.inputTexts[i]);
        SetText(outputs_[i], v.outputTexts[i]);
    }
    SetText(inputsAddress_, v.inputsAddress);
    outputsAddress_->Show(v.outputsAddress);
    SetText(totalPresetTables_, v.totalPresetTables);
    SetText(totalPulseProfiles_, v.totalPulseProfiles);
    modeButton_->setText(Latin1(v.modeButtonText));
    modeButton_->setAccessibleName(Latin1(v.modeButtonText));
    for (size_t i = 0; i < BTN_COUNT; ++i) {
        if (buttons_[i] == nullptr) continue;
        buttons_[i]->setEnabled(v.enabled[i]);
        // A disabled button says what enables it, to the mouse and to a screen reader.
        const QString why = Latin1(v.enabledBy[i]);
        if (buttons_[i]->toolTip() != why) {
            buttons_[i]->setToolTip(why);
            buttons_[i]->setAccessibleDescription(why.isEmpty() && buttons_[i] == modeButton_
                                                      ? QStringLiteral("Switches the module between Program and Run")
                                                      : why);
        }
    }
    testSr_->setVisible(v.testSrVisible);
    // The window is disabled while the firmware download runs; its status window (a child window,
    // so that the modal main window does not block it) keeps working.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) child->setEnabled(v.windowEnabled);
}

// Reports left clicks on the Total Blocks field to the logic. The event type is tested before the
// cast, which makes the cast to QMouseEvent valid. The event is then passed on to the base class,
// so the field still handles the click in its usual way.
bool CWorkbenchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == totalBlocks_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Act([this] { logic_.OnTotalBlocksClick(); });
    return CDialogView::eventFilter(watched, event);
}

void CWorkbenchWindow::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the hook runs when this paint event has been handled. It is
    // optional and may be empty.
    CDialogView::paintEvent(event);
    if (onPainted) onPainted();
}

// Shows the bar while work is running and hides it when busy is false. Busy with a total of 0
// leaves the bar as it is: a range from 0 to 0 would make Qt show an endless busy animation
// instead of a count.
void CWorkbenchWindow::ShowProgress(const CProgress& progress, bool busy) {
    if (!busy || progress.total == 0) {
        if (!busy) progress_->hide();
        return;
    }
    // QProgressBar works with int, so an unsigned total above INT32_MAX is capped before the
    // conversion.
    progress_->setRange(0, int(std::min<uint32_t>(progress.total, INT32_MAX)));
    // A done count beyond the total is cut back: 12 of 10 is shown as 10 of 10, where setValue
    // would ignore a value outside the range.
    progress_->setValue(int(std::min(progress.done, progress.total)));
    progress_->show();
}
