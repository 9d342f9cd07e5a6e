#pragma once
// The view of Compare with File: the file, a summary line and the differences as a table of field
// path, value on screen and value in the file.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "core/CompareFileDlg.h"
#include "gui/ViewRegistry.h"

class CCompareFileWindow final : public CDialogView {
    Q_OBJECT
public:
    CCompareFileWindow(CCompareFileDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CCompareFileDlg& logic_;
    QLineEdit* file_;
    QLabel* summary_;
    QTreeWidget* rows_;
};
