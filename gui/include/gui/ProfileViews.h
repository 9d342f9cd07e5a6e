#pragma once
// The views of the pulse profiles: "Pulse Profile Tables" and "Edit Pulse Profile" with its graph
// (drawn by CProfileGraph through CQtPainter) and the list of the runs beside it.
#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <array>
#include <optional>

#include "editors/EditPulseProfileDlg.h"
#include "editors/PulseProfileListDlg.h"
#include "gui/ViewRegistry.h"
#include "gui/Widgets.h"

// The graph of the profile a CProfileGraph shows, with the time and frequency of the curve under
// the mouse.
class CProfileGraphWidget final : public QWidget {
    Q_OBJECT
public:
    CProfileGraphWidget(const CProfileGraph& graph, QWidget* parent);
    // The read-out at pixel column x, as shown (nothing where there is no curve).
    std::optional<CGraphReadout> ReadoutAt(int x) const;
    QString ReadoutText() const;
    void ClearHover();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    QSize sizeHint() const override { return {520, 320}; }

private:
    const CProfileGraph& graph_;
    std::optional<CGraphReadout> hover_;
};

// The runs of the graph's curve: index, pulses, frequency, duration.
class CProfileRunModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CProfileRunModel(const CProfileGraph& graph, QObject* parent)
        : QAbstractTableModel(parent), graph_(graph) {}
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return 4; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const CProfileGraph& graph_;
};

class CEditPulseProfileWindow final : public CDialogView {
    Q_OBJECT
public:
    CEditPulseProfileWindow(CEditPulseProfileDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;
    CProfileGraphWidget* GraphWidget() const { return graph_; }
    QTableView* RunTable() const { return runs_; }
    QLineEdit* Field(int field) const { return fields_[size_t(field)]; }

private:
    CEditPulseProfileDlg& logic_;
    QTabBar* tabs_;
    QLineEdit* file_;
    std::array<QLineEdit*, PROFILE_FIELD_COUNT> fields_{};
    std::array<QLabel*, FIELD_NAME> labels_{};
    std::array<QLabel*, FIELD_NAME> units_{};
    QGroupBox* limits_;
    std::array<QRadioButton*, 2> limitOptions_{};
    QPushButton* calculate_;
    QLineEdit *entries_, *blocks_;
    QLabel* note_;
    CProfileGraphWidget* graph_;
    CProfileRunModel* model_;
    QTableView* runs_;
    unsigned graphRevision_ = ~0u;
    unsigned focusRequest_ = 0;
};

// A list of the store's blocks ("Pulse Profile Tables").
class CStoreListWindow final : public CDialogView {
    Q_OBJECT
public:
    CStoreListWindow(CStoreListDlg& logic, const char* title, const char* group, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CStoreListDlg& logic_;
    QListWidget* list_;
    QPushButton *add_, *edit_, *copy_, *delete_, *ok_, *cancel_;
};

// Adds the views of this file's windows to the registry.
void AddProfileViews(CDesktopViews& views);
