// Hardware Information, Edit Module Info, the About box and the two firmware windows.
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/QtUiHost.h"
#include "gui/Views.h"

// Builds the button row and wires it to the dialog's accept and reject. The view is the parent and
// so owns the box. With cancel false only Ok is shown, though Escape still rejects the dialog
// through QDialog.
QDialogButtonBox* OkCancel(CDialogView* view, bool cancel) {
    auto* box =
        new QDialogButtonBox(cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, view);
    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    // Enter presses Ok from fields that don't use the key themselves.
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, view, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, view, &QDialog::reject);
    return box;
}

// ---- Hardware Information ----------------------------------------------------------------------

CHardwareInfoWindow::CHardwareInfoWindow(CHardwareInfoDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QStringLiteral("Hardware Information"));
    auto* form = new QFormLayout;
    part_ = ValueField(QStringLiteral("Part Number"), this, 18);
    revision_ = ValueField(QStringLiteral("Hardware Revision"), this, 18);
    serial_ = ValueField(QStringLiteral("Serial Number"), this, 18);
    form->addRow(Caption(QStringLiteral("&Part Number"), part_, this), part_);
    form->addRow(Caption(QStringLiteral("Hardware &Revision"), revision_, this), revision_);
    form->addRow(Caption(QStringLiteral("&Serial Number"), serial_, this), serial_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this, false));
    // Only the height is fixed, and only after the layout is filled, because the size hint depends
    // on the rows. The width stays adjustable.
    setFixedHeight(sizeHint().height());
}

// The fields hold copies only: each call reads the logic's view again and overwrites all three.
void CHardwareInfoWindow::Refresh() {
    const CHardwareInfoView& v = logic_.View();
    SetText(part_, v.partNumber);
    SetText(revision_, v.hardwareRevision);
    SetText(serial_, v.serialNumber);
}

// ---- Edit Module Info --------------------------------------------------------------------------

CEditModuleInfoWindow::CEditModuleInfoWindow(CEditModuleInfoDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QStringLiteral("Edit Module Info"));
    name_ = new QLineEdit(this);
    name_->setMaxLength(int(logic.View().nameLimit));
    name_->setAccessibleName(QStringLiteral("Name"));
    description_ = new QPlainTextEdit(this);
    description_->setAccessibleName(QStringLiteral("Description"));
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(QFontMetrics(font()).lineSpacing() * 4 + 12);
    auto* g = new QGridLayout;
    g->addWidget(Caption(QStringLiteral("&Name:"), name_, this), 0, 0);
    g->addWidget(name_, 0, 1);
    g->addWidget(Caption(QStringLiteral("&Description:"), description_, this), 1, 0, Qt::AlignTop);
    g->addWidget(description_, 1, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(g);
    v->addWidget(OkCancel(this));
    name_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 36);
    BindText(name_, [this](const std::string& t) { Act([this, t] { logic_.SetName(t); }); });
    BindText(description_, [this](const std::string& t) {
        if (t == logic_.Description()) return;
        // A text past the limit is not taken: the field goes back to the logic's text.
        Act([this, t] { logic_.SetDescription(t); });
    });
}

void CEditModuleInfoWindow::Refresh() {
    SetText(name_, logic_.Name());
    if (description_->toPlainText() != Latin1(logic_.Description())) {
        const QSignalBlocker block(description_);
        description_->setPlainText(Latin1(logic_.Description()));
        description_->moveCursor(QTextCursor::End);
    }
}

// ---- About -------------------------------------------------------------------------------------

CAboutWindow::CAboutWindow(CAboutDlg& logic, CQtUiHost& host, QWidget* parent) : CDialogView(logic, host, parent) {
    setWindowTitle(Latin1(logic.View().title));
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/talvowb/talvowbd.svg")).pixmap(48, 48));
    icon->setAccessibleName(QStringLiteral("TALVO Workbench icon"));
    auto* text = new QLabel(Latin1(logic.View().text), this);
    auto* h = new QHBoxLayout;
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addSpacing(12);
    // The stretch of 1 gives the text all spare width, while the icon keeps its own size at the
    // top.
    h->addWidget(text, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(h);
    v->addWidget(OkCancel(this, false));
    // Taken last, since the hint must already include the icon, the text and the button row.
    setFixedSize(sizeHint());
}

// ---- Confirm Firmware Update -------------------------------------------------------------------

CConfirmFirmwareUpdateWindow::CConfirmFirmwareUpdateWindow(CConfirmFirmwareUpdateDlg& logic, CQtUiHost& host,
                                                           QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QStringLiteral("Confirm Firmware Update"));
    current_ = ValueField(QStringLiteral("Current OS version"), this, 12);
    next_ = ValueField(QStringLiteral("New OS version"), this, 12);
    path_ = MultiLineValue(QStringLiteral("File"), 3, this);
    backup_ = MultiLineValue(QStringLiteral("Configuration saved to"), 3, this);
    auto* form = new QFormLayout;
    form->addRow(Caption(QStringLiteral("&Current OS version"), current_, this), current_);
    form->addRow(Caption(QStringLiteral("&New OS version"), next_, this), next_);
    form->addRow(Caption(QStringLiteral("&File"), path_, this), path_);
    form->addRow(Caption(QStringLiteral("Configuration &saved to"), backup_, this), backup_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(OkCancel(this));
    resize(QFontMetrics(font()).averageCharWidth() * 60, sizeHint().height());
}

void CConfirmFirmwareUpdateWindow::Refresh() {
    const CConfirmFirmwareUpdateView& v = logic_.View();
    SetText(current_, v.currentOsVersion);
    SetText(next_, v.newOsVersion);
    SetText(path_, v.filePath);
    SetText(backup_, v.backup);
}

// ---- Firmware update status (modeless) ---------------------------------------------------------

CFirmwareStatusWindow::CFirmwareStatusWindow(CFirmwareStatusDlg& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setWindowTitle(CFirmwareStatusDlg::TITLE);
    setWindowModality(Qt::NonModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    bar_ = new QProgressBar(this);
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 40);
    stage_ = new QLabel(this);
    stage_->setAccessibleName(QStringLiteral("Stage"));
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel(QStringLiteral("0%"), this));
    h->addWidget(bar_, 1);
    h->addWidget(new QLabel(QStringLiteral("100%"), this));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { logic_.OnCancel(); });
    auto* v = new QVBoxLayout(this);
    v->addWidget(stage_);
    v->addLayout(h);
    v->addWidget(cancel, 0, Qt::AlignHCenter);
    logic.onViewChanged = [this] { Refresh(); };
    Refresh();
}

// Without this, the next view change would call Refresh on a destroyed window.
CFirmwareStatusWindow::~CFirmwareStatusWindow() { logic_.onViewChanged = nullptr; }

void CFirmwareStatusWindow::Refresh() {
    // The range is 0..L; QProgressBar counts in int, so very large images are shown in kilobytes.
    const CFirmwareStatusView& v = logic_.View();
    // Outside the download of the image the bar shows that the module is busy (range 0..0).
    stage_->setText(QString::fromStdString(v.stage));
    const bool scaled = v.rangeMax > uint32_t(INT32_MAX);
    bar_->setRange(0, v.counting ? int(scaled ? v.rangeMax / 1024 : v.rangeMax) : 0);
    bar_->setValue(v.counting ? int(scaled ? v.pos / 1024 : v.pos) : 0);
}

// Escape and the title bar's close button both arrive here. QDialog::reject is not called, so the
// window stays open unless the logic has it closed.
void CFirmwareStatusWindow::reject() { logic_.OnClose(); }
