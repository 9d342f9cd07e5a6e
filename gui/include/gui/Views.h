#pragma once
// The views of the workbench's dialogs. Each shows its logic class's state in Refresh and forwards
// the person's actions to the logic's handlers through Act.
#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabBar>
#include <array>

#include "core/FirmwareUpdate.h"
#include "core/ModuleInfoDlgs.h"
#include "gui/ViewRegistry.h"
#include "gui/Widgets.h"
#include "iomap/IOMapDlg.h"
#include "iomap/MemoryMapReport.h"
#include "links/OfflineSetupDlg.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"

class QDialogButtonBox;

// OK (default) and Cancel, or OK alone, wired to the dialog's accept and reject.
QDialogButtonBox* OkCancel(CDialogView* view, bool cancel = true);

class CHardwareInfoWindow final : public CDialogView {
    Q_OBJECT
public:
    CHardwareInfoWindow(CHardwareInfoDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CHardwareInfoDlg& logic_;
    QLineEdit *part_, *revision_, *serial_;
};

class CEditModuleInfoWindow final : public CDialogView {
    Q_OBJECT
public:
    CEditModuleInfoWindow(CEditModuleInfoDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CEditModuleInfoDlg& logic_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
};

class CAboutWindow final : public CDialogView {
    Q_OBJECT
public:
    CAboutWindow(CAboutDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override {}
};

class CConfirmFirmwareUpdateWindow final : public CDialogView {
    Q_OBJECT
public:
    CConfirmFirmwareUpdateWindow(CConfirmFirmwareUpdateDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CConfirmFirmwareUpdateDlg& logic_;
    QLineEdit *current_, *next_;
    QPlainTextEdit *path_, *backup_;
};

// The modeless "Firmware update status" window, shown and closed by the host.
class CFirmwareStatusWindow final : public QDialog {
    Q_OBJECT
public:
    CFirmwareStatusWindow(CFirmwareStatusDlg& logic, QWidget* parent);
    ~CFirmwareStatusWindow() override;
    void Refresh();
    QProgressBar* Bar() const { return bar_; }

protected:
    void reject() override;

private:
    CFirmwareStatusDlg& logic_;
    QLabel* stage_;
    QProgressBar* bar_;
};

class CSelectEthernetWindow final : public CDialogView {
    Q_OBJECT
public:
    CSelectEthernetWindow(CSelectEthernetDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CSelectEthernetDlg& logic_;
    QLineEdit* filter_;
    QListWidget* list_;
    QLabel* count_;
    QRadioButton *tcp_, *ipx_;
    QLineEdit *type_, *ip_, *name_, *id_, *desc_;
};

class CSelectSerialPortWindow final : public CDialogView {
    Q_OBJECT
public:
    CSelectSerialPortWindow(CSelectSerialPortDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CSelectSerialPortDlg& logic_;
    std::array<QRadioButton*, SERIAL_PORT_CHOICES> ports_{};
    std::array<QLabel*, SERIAL_PORT_CHOICES> paths_{};
    QLabel* others_ = nullptr;
};

class COfflineSetupWindow final : public CDialogView {
    Q_OBJECT
public:
    COfflineSetupWindow(COfflineSetupDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    COfflineSetupDlg& logic_;
    QListWidget* list_;
};

class CIOMapWindow final : public CDialogView {
    Q_OBJECT
public:
    CIOMapWindow(CIOMapDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    struct CColumnWidgets {
        QLabel* header;
        QListWidget* upper;
        QListWidget* lower;
    };
    CIOMapDlg& logic_;
    QLineEdit *inputEdit_, *outputEdit_, *inputRange_, *outputRange_;
    QCheckBox *inputEnable_, *outputEnable_;
    QTabBar* tabs_;
    std::array<CColumnWidgets, CIOMapDlg::COLUMN_COUNT> columns_{};
};

class CMemoryMapReportWindow final : public CDialogView {
    Q_OBJECT
public:
    CMemoryMapReportWindow(CMemoryMapReportDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CMemoryMapReportDlg& logic_;
    QPlainTextEdit* text_;
};
