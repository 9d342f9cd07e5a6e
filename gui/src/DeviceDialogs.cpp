// Select Ethernet Device, Select Serial Port and Offline Setup.
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/QtUiHost.h"
#include "gui/Views.h"

namespace {
// Fills a list from the logic's entries without sending selection signals.
void ShowEntries(QListWidget* list, const std::vector<std::string>& entries, int selection) {
    // Blocked until the function returns. Otherwise clear() would report row -1 and setCurrentRow
    // the new row, and the row handlers below would pass them on to OnSelChange as if the user had
    // chosen them.
    const QSignalBlocker block(list);
    // The counts are compared first, which keeps the index into entries within range; the loop
    // stops at the first text that differs.
    bool same = list->count() == int(entries.size());
    for (int i = 0; same && i < list->count(); ++i) same = list->item(i)->text() == Latin1(entries[size_t(i)]);
    // An unchanged list keeps its items, so a refresh does not lose the scroll position or destroy
    // an item the user is clicking.
    if (!same) {
        list->clear();
        for (const std::string& e : entries) list->addItem(Latin1(e));
    }
    // With -1 the list has no current row.
    if (list->currentRow() != selection) list->setCurrentRow(selection);
    // Current row and highlighted row are separate things in Qt, so a negative selection also
    // needs the highlight removed.
    if (selection < 0) list->clearSelection();
}
} // namespace

// ---- Select Ethernet Device --------------------------------------------------------------------

CSelectEthernetWindow::CSelectEthernetWindow(CSelectEthernetDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QStringLiteral("Select Ethernet Device"));
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Ethernet Devices"));
    list_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 24);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != logic_.Selection()) Act([this, row] { logic_.OnSelChange(row); });
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        Act([this, row] { logic_.OnDblClk(row); });
    });
    // The filter narrows the list as it is typed; the line under the list says how many answered.
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setAccessibleName(QStringLiteral("Filter"));
    filter_->setPlaceholderText(QStringLiteral("MAC, IP, name…"));
    filter_->setToolTip(
        QStringLiteral("Shows the devices whose Ethernet address, IP address, name, ID or description holds the text"));
    filter_->setClearButtonEnabled(true);
    BindText(filter_, [this](const std::string& text) { Act([this, text] { logic_.OnFilterChange(text); }); });
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    count_->setAccessibleName(QStringLiteral("Devices shown"));
    count_->setWordWrap(true);
    auto* left = new QVBoxLayout;
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(Caption(QStringLiteral("&Filter:"), filter_, this));
    filterRow->addWidget(filter_, 1);
    left->addLayout(filterRow);
    left->addWidget(Caption(QStringLiteral("Ethernet &Devices"), list_, this));
    left->addWidget(list_, 1);
    left->addWidget(count_);
    auto* scan = Button(QStringLiteral("S&can the network"), this);
    connect(scan, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnScan(); }); });
    left->addWidget(scan);

    auto* protocol = new QGroupBox(QStringLiteral("Protocol"), this);
    tcp_ = new QRadioButton(QStringLiteral("&TCP/IP"), protocol);
    ipx_ = new QRadioButton(QStringLiteral("I&PX"), protocol);
    auto* ph = new QHBoxLayout(protocol);
    ph->addWidget(tcp_);
    ph->addWidget(ipx_);
    // A click on either button takes the choice and rescans.
    BindChoice(tcp_, [this] { Act([this] { logic_.OnProtocol(CSelectEthernetDlg::PROTOCOL_TCPIP); }); });
    BindChoice(ipx_, [this] { Act([this] { logic_.OnProtocol(CSelectEthernetDlg::PROTOCOL_IPX); }); });

    auto* info = new QGroupBox(QStringLiteral("Device Information"), this);
    auto* form = new QFormLayout(info);
    type_ = ValueField(QStringLiteral("Type"), info, 20);
    ip_ = ValueField(QStringLiteral("IP Addr"), info, 20);
    name_ = ValueField(QStringLiteral("Name"), info, 20);
    id_ = ValueField(QStringLiteral("ID"), info, 20);
    desc_ = ValueField(QStringLiteral("Desc"), info, 20);
    form->addRow(QStringLiteral("Type:"), type_);
    form->addRow(QStringLiteral("IP Addr:"), ip_);
    form->addRow(QStringLiteral("Name:"), name_);
    form->addRow(QStringLiteral("ID:"), id_);
    form->addRow(QStringLiteral("Desc:"), desc_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* select = buttons->addButton(QStringLiteral("&Select"), QDialogButtonBox::AcceptRole);
    select->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(protocol);
    right->addWidget(info);
    right->addStretch(1);
    auto* h = new QHBoxLayout;
    h->addLayout(left, 1);
    h->addLayout(right, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(h, 1);
    v->addWidget(buttons);
}

void CSelectEthernetWindow::Refresh() {
    SetText(filter_, logic_.FilterText());
    ShowEntries(list_, logic_.Entries(), logic_.Selection());
    SetText(count_, logic_.CountText());
    count_->setVisible(!logic_.CountText().empty());
    SetChecked(tcp_, logic_.ProtocolChoice() == CSelectEthernetDlg::PROTOCOL_TCPIP);
    SetChecked(ipx_, logic_.ProtocolChoice() == CSelectEthernetDlg::PROTOCOL_IPX);
    SetText(type_, logic_.TypeText());
    SetText(ip_, logic_.IpAddrText());
    SetText(name_, logic_.NameText());
    SetText(id_, logic_.IdText());
    SetText(desc_, logic_.DescText());
}

// ---- Select Serial Port ------------------------------------------------------------------------

CSelectSerialPortWindow::CSelectSerialPortWindow(CSelectSerialPortDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QStringLiteral("Select Serial Port"));
    auto* group = new QGroupBox(QStringLiteral("Ports"), this);
    auto* g = new QGridLayout(group);
    for (int i = 0; i < SERIAL_PORT_CHOICES; ++i) {
        ports_[size_t(i)] = new QRadioButton(QStringLiteral("COM&%1").arg(i + 1), group);
        paths_[size_t(i)] = new QLabel(group);
        paths_[size_t(i)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(ports_[size_t(i)], i, 0);
        g->addWidget(paths_[size_t(i)], i, 1);
        BindChoice(ports_[size_t(i)], [this, i] { Act([this, i] { logic_.OnPort(i); }); });
    }
    g->setColumnStretch(1, 1);
    others_ = new QLabel(this);
    others_->setWordWrap(true);
    others_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    others_->setAccessibleName(QStringLiteral("Other serial ports"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addWidget(others_);
    v->addWidget(OkCancel(this));
}

void CSelectSerialPortWindow::Refresh() {
    const CSelectSerialPortView& v = logic_.View();
    for (int i = 0; i < SERIAL_PORT_CHOICES; ++i) {
        SetChecked(ports_[size_t(i)], v.portIndex == i);
        const std::string text = size_t(i) < v.choices.size() ? v.choices[size_t(i)].text : std::string();
        SetText(paths_[size_t(i)], text);
        // The radio button's name stays "COMn"; what it reaches is its description.
        ports_[size_t(i)]->setAccessibleDescription(Latin1(text));
    }
    QStringList others;
    for (const CSerialPortOther& o : v.others) others << Latin1(o.text);
    others_->setText(others.join('\n'));
    others_->setVisible(!others.isEmpty());
    adjustSize();
}

// ---- Offline Setup -----------------------------------------------------------------------------

COfflineSetupWindow::COfflineSetupWindow(COfflineSetupDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QStringLiteral("Offline Setup"));
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Select PLC / IO Controller"));
    // Eleven lines of text plus 8 pixels: at a line spacing of 16 the list is at least 184 pixels
    // tall.
    list_->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 11 + 8);
    // Works as in the Ethernet window: the user's moves reach the logic, while a row equal to its
    // selection is dropped.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != logic_.Selection()) Act([this, row] { logic_.OnSelChange(row); });
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Taken as a number before the handler runs, because the handler may lead to a refill that
        // deletes the item.
        const int row = list_->row(item);
        Act([this, row] { logic_.OnDblClk(row); });
    });
    auto* v = new QVBoxLayout(this);
    v->addWidget(Caption(QStringLiteral("Select &PLC / IO Controller"), list_, this));
    v->addWidget(list_, 1);
    v->addWidget(OkCancel(this));
}

// The list is all the state this window shows. ShowEntries leaves it untouched when neither the
// entries nor the selection changed.
void COfflineSetupWindow::Refresh() { ShowEntries(list_, logic_.Entries(), logic_.Selection()); }
