#include "gui/QtUiHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>

#include "core/MonitorIODlg.h"
#include "gui/Widgets.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"

namespace {

QString Latin1(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// MessageBox uses this mapping in both directions: to add the buttons, and to find the id whose
// button equals the answer. Two ids sharing a button could not be told apart there.
QMessageBox::StandardButton QtButton(int id) {
    switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

QMessageBox::Icon QtIcon(uint32_t flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// "TALVO Files (*.twb)" with patterns "*.twb" -> Qt's "TALVO Files (*.twb)"; "*.*" means every
// file, which Qt writes "*".
QStringList QtFilters(const std::string& filter) {
    QStringList out;
    for (const CFileFilterEntry& e : ParseFileFilter(filter)) {
        QString description = Latin1(e.description).trimmed();
        const qsizetype paren = description.lastIndexOf('(');
        // The patterns are appended again below, so a copy at the end of the description is cut
        // off first. With the parenthesis at position 0 nothing would be left, so such a
        // description stays whole.
        if (paren > 0 && description.endsWith(')')) description = description.left(paren).trimmed();
        QStringList patterns;
        for (const std::string& p : e.patterns) patterns << (p == "*.*" ? QStringLiteral("*") : Latin1(p));
        // Both values go into one arg call, so a "%2" inside a description is not taken for the
        // second place marker.
        out << QStringLiteral("%1 (%2)").arg(description, patterns.join(' '));
    }
    return out;
}

// The per-user setting of the folder the file dialogs last chose a file in: one for each kind of
// file (by its extension), and one for any.
QString LastFolderKey(const std::string& extension) {
    return extension.empty() ? QStringLiteral("fileDialogs/lastFolder")
                             : QStringLiteral("fileDialogs/lastFolder/") + Latin1(extension);
}

QString LastFolder(const CFileRequest& request) {
    const QSettings settings;
    QString folder = settings.value(LastFolderKey(request.defaultExtension)).toString();
    if (folder.isEmpty()) folder = settings.value(LastFolderKey({})).toString();
    return QFileInfo(folder).isDir() ? folder : QString();
}

// The filters, extension, folder and name a file request gives its dialog. Without a folder of
// its own, the dialog starts where the person last chose a file of the kind.
void ApplyRequest(QFileDialog& dialog, const CFileRequest& request) {
    dialog.setNameFilters(QtFilters(request.filter));
    dialog.setDefaultSuffix(Latin1(request.defaultExtension));
    const QString folder = request.defaultFolder.empty() ? LastFolder(request) : Latin1(request.defaultFolder);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    if (!request.defaultName.empty()) dialog.selectFile(Latin1(request.defaultName));
}

std::optional<std::string> ChosenFile(const QFileDialog& dialog, const CFileRequest& request, bool accepted) {
    if (!accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString file = dialog.selectedFiles().front();
    QSettings settings;
    const QString folder = QFileInfo(file).absolutePath();
    settings.setValue(LastFolderKey(request.defaultExtension), folder);
    settings.setValue(LastFolderKey({}), folder);
    return file.toStdString();
}

} // namespace

// Resources of a static library are registered by hand, outside any namespace.
static void InitDesktopResources() { Q_INIT_RESOURCE(talvowb); }

// ---- Views -------------------------------------------------------------------------------------

CDialogView::CDialogView(IModalDialog& logic, CQtUiHost& host, QWidget* parent)
    : QDialog(parent), logic_(logic), host_(host) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void CDialogView::Act(const std::function<void()>& handler) {
    // No action while a long operation runs, also not one that assistive technology or a script
    // triggers without going through the input the busy state holds back.
    if (host_.Busy() && !host_.IsAsking(this)) return;
    host_.Dispatch(handler);
    // The view must outlive the handler, as the logic is read after it. Once the logic has ended,
    // the modal run takes the view down and there is nothing left to refresh.
    if (!logic_.HasEnded()) Refresh();
}

// QDialog's own accept is not called, so Enter or a default button does not close the window. OnOK
// may refuse, for example on a wrong entry; the view goes when RunModal sees that the logic has
// ended.
void CDialogView::accept() {
    Act([this] { logic_.OnOK(); });
}

// Esc comes here as well as a Cancel button and the close box, so the logic sees one kind of
// cancel.
void CDialogView::reject() {
    Act([this] { logic_.OnCancel(); });
}

void CDialogView::showEvent(QShowEvent* event) {
    for (QWidget* w : findChildren<QWidget*>()) NameForTools(w);
    QDialog::showEvent(event);
}

void CDialogView::closeEvent(QCloseEvent* event) {
    // The logic decides; the host's modal run closes the view once the logic has ended.
    event->ignore();
    if (!logic_.HasEnded()) reject();
}

// ---- The host ----------------------------------------------------------------------------------

// While a long operation runs, the person's input reaches only the windows that accept it then.
class CBusyFilter final : public QObject {
public:
    explicit CBusyFilter(CQtUiHost& host) : host_(host) {}
    std::vector<QPointer<QWidget>> open; // the windows that take input while busy

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!host_.Busy()) return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Close: {
            // The window system's events reach a QWindow first; the widget they go on to decides.
            auto* w = qobject_cast<QWidget*>(watched);
            if (w == nullptr) return false;
            QWidget* window = w->window();
            // The list holds top-level windows, so a click on a button is judged by the window
            // around it. A window deleted meanwhile has left a null entry, which matches nothing.
            for (const QPointer<QWidget>& p : open)
                if (p && p == window) return false;
            // A close event starts out accepted. Swallowing it without this call would still let
            // Qt close the window.
            if (event->type() == QEvent::Close) event->ignore();
            return true;
        }
        // Paint, timer and other events pass, so windows keep drawing during a long operation.
        default: return false;
        }
    }

private:
    CQtUiHost& host_;
};

CQtUiHost::CQtUiHost(CEventLoop& loop, CDesktopViews& views) : loop_(loop), views_(views), bridge_(loop) {
    InitDesktopResources();
    // A posted message or a tick may have changed what an open window shows.
    bridge_.afterDelivery = [this] {
        // The loop runs over a copy, so a change to openViews_ during a refresh does not upset it.
        // Views deleted on the way turn null in the copy and are skipped.
        for (const QPointer<CDialogView>& v : std::vector<QPointer<CDialogView>>(openViews_))
            if (v && !v->Logic().HasEnded()) v->Refresh();
    };
}

CQtUiHost::~CQtUiHost() {
    while (waitDepth_ > 0) EndWaitCursor();
    // A view already destroyed with its Qt parent is null here, and deleting null does nothing.
    for (auto& [logic, window] : modeless_) delete window.data();
    delete busyFilter_;
}

// Actions nest when one opens a modal dialog whose buttons dispatch again, so the holds form a
// stack with one entry per running action.
void CQtUiHost::Dispatch(const std::function<void()>& action) {
    dispatchHolds_.push_back(std::make_unique<CEventLoop::CTimerHold>(loop_));
    const size_t depth = dispatchHolds_.size();
    action();
    // Cuts the stack back to its size before this call: with one outer hold the depth is 2, and 1
    // remains.
    dispatchHolds_.resize(depth - 1);
}

void CQtUiHost::RegisterWindow(const void* logic, QWidget* window) { windows_[logic] = window; }
void CQtUiHost::UnregisterWindow(const void* logic) { windows_.erase(logic); }

QWidget* CQtUiHost::WindowOf(const void* logic) const {
    auto it = windows_.find(logic);
    return it != windows_.end() ? it->second.data() : nullptr;
}

QWidget* CQtUiHost::Parent(CMessageTarget* owner) const {
    // The owner's registered window comes first, then the active modal one, then the active
    // window. The result can be null, which gives a dialog without a parent.
    if (QWidget* w = WindowOf(owner)) return w;
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

void CQtUiHost::BeginAsk(QWidget* window) {
    // A question asked while a long operation runs takes the person's input and shows the arrow.
    if (Busy() && busyFilter_ != nullptr) busyFilter_->open.push_back(window);
    // One entry is pushed per question, also when no arrow is set. The wait depth may have changed
    // by the time of EndAsk, so the entry records what has to be undone.
    askArrows_.push_back(waitDepth_ > 0);
    if (askArrows_.back()) QApplication::setOverrideCursor(Qt::ArrowCursor);
}

// Act uses this to let a dialog work that was opened inside a long operation. Windows that
// ShowModeless put on the list count too.
bool CQtUiHost::IsAsking(const QWidget* window) const {
    if (busyFilter_ == nullptr) return false;
    for (const QPointer<QWidget>& p : busyFilter_->open)
        if (p == window) return true;
    return false;
}

void CQtUiHost::EndAsk(QWidget* window) {
    if (busyFilter_ != nullptr) {
        auto& open = busyFilter_->open;
        // Call this while the window still exists: after its deletion the entry would be null and
        // no longer match.
        open.erase(std::remove(open.begin(), open.end(), QPointer<QWidget>(window)), open.end());
    }
    if (!askArrows_.empty()) {
        if (askArrows_.back()) QApplication::restoreOverrideCursor();
        askArrows_.pop_back();
    }
}

void CQtUiHost::Shown(QWidget* window) {
    if (onWindowShown) onWindowShown(window);
}

void CQtUiHost::RunUntil(const std::function<bool()>& done) {
    // Each round sleeps until events arrive and tests done afterwards, so the condition has to be
    // made true by something an event sets off. The loop also ends when the application closes
    // down, with done still false.
    while (!done() && !QCoreApplication::closingDown())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int CQtUiHost::MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) {
    QMessageBox box(QtIcon(flags), caption.empty() ? QString(APP_TITLE) : Latin1(caption), Latin1(text),
                    QMessageBox::NoButton, Parent(owner));
    const std::vector<int> ids = MessageBoxButtons(flags);
    for (int id : ids) box.addButton(QtButton(id));
    // Set after the buttons are added, because Qt looks the default up among the buttons the box
    // already has.
    box.setDefaultButton(QtButton(MessageBoxDefaultButton(flags)));
    // Tried in this order: Yes/No/Cancel gives Cancel, Yes/No gives No, and a single OK gives OK.
    // Abort/Retry/Ignore matches none of them and is left to QMessageBox.
    for (int id : {IDCANCEL, IDNO, IDOK}) {
        // Esc answers Cancel where there is one, a lone OK otherwise (as Yes/No boxes need an answer).
        if (std::find(ids.begin(), ids.end(), id) != ids.end() && (id != IDOK || ids.size() == 1) &&
            (id != IDNO || ids.size() == 2)) {
            box.setEscapeButton(QtButton(id));
            break;
        }
    }
    box.setAccessibleName(box.windowTitle());
    const int answer = Ask(box);
    for (int id : ids)
        if (QtButton(id) == answer) return id;
    // The box was left without one of its buttons: a single button counts as pressed, otherwise
    // the caller gets IDCANCEL even if no Cancel was offered.
    return ids.size() == 1 ? ids.front() : IDCANCEL;
}

int CQtUiHost::Ask(QDialog& dialog) {
    // Fires once exec runs its event loop, when the dialog is up. The dialog is also the timer's
    // context, so the call is dropped if the dialog goes first.
    QTimer::singleShot(0, &dialog, [this, &dialog] { Shown(&dialog); });
    // Lasts until this function returns, so the loop's timers are held for as long as the question
    // is open.
    CEventLoop::CTimerHold hold(loop_);
    BeginAsk(&dialog);
    const int result = dialog.exec();
    EndAsk(&dialog);
    return result;
}

std::optional<std::string> CQtUiHost::OpenFile(CMessageTarget* owner, const CFileRequest& request) {
    if (nextOpenFile_) {
        std::optional<std::string> path = std::move(nextOpenFile_);
        nextOpenFile_.reset();
        return path;
    }
    QFileDialog dialog(Parent(owner), request.title.empty() ? QStringLiteral("Open") : Latin1(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    ApplyRequest(dialog, request);
    return ChosenFile(dialog, request, Ask(dialog) == QDialog::Accepted);
}

std::optional<std::string> CQtUiHost::SaveFile(CMessageTarget* owner, const CFileRequest& request) {
    QFileDialog dialog(Parent(owner), request.title.empty() ? QStringLiteral("Save As") : Latin1(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.askBeforeOverwrite);
    ApplyRequest(dialog, request);
    return ChosenFile(dialog, request, Ask(dialog) == QDialog::Accepted);
}

int CQtUiHost::RunModal(CMessageTarget* owner, IModalDialog& dialog) {
    dialog.BeginModal();
    // The flag is used up by the first device selection that comes along; later ones open as
    // usual. That first one gets no view and no OnInitDialog.
    if (cancelFirstDeviceSelection &&
        (dynamic_cast<CSelectEthernetDlg*>(&dialog) != nullptr ||
         dynamic_cast<CSelectSerialPortDlg*>(&dialog) != nullptr)) {
        cancelFirstDeviceSelection = false;
        return IDCANCEL;
    }
    const auto* make = views_.dialogs.Find(dialog);
    CDialogView* view = make != nullptr ? (*make)(dialog, *this, Parent(owner)) : nullptr;
    // The caller sees a cancel, and the logic has had BeginModal but not OnInitDialog.
    if (view == nullptr) {
        MessageBox(owner, WindowClassName(dialog) + ": this window is not available on the desktop yet.", "",
                   MB_OK | MB_ICONINFORMATION);
        return IDCANCEL;
    }
    RegisterWindow(&dialog, view);
    // The CMessageTarget part of the dialog can sit at another address than its IModalDialog part.
    // Owners are looked up as CMessageTarget, so the view is registered under both addresses.
    if (auto* target = dynamic_cast<CMessageTarget*>(&dialog)) RegisterWindow(target, view);
    openViews_.push_back(view);
    // The logic can ask for a refresh on its own. The captured pointer is valid until the view is
    // deleted below, so the callback is cleared before that.
    dialog.onViewChanged = [view] { view->Refresh(); };
    view->setWindowModality(Qt::ApplicationModal);
    // This function deletes the view itself, after its last use of it.
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->Refresh();
    view->show();
    BeginAsk(view);
    // The window paints before its logic starts (a device scan posted at opening runs after it).
    QCoreApplication::sendPostedEvents();
    // User input stays queued, so that a button cannot be pressed before OnInitDialog has prepared
    // the logic.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Shown(view);
    Dispatch([&] { dialog.OnInitDialog(); });
    // OnInitDialog may end the dialog at once; then no event loop is run.
    if (!dialog.HasEnded()) {
        view->Refresh();
        // Monitor I/O lives on the link's monitor timer: while it runs, the ticks the actions that
        // opened it hold back are let through (between its own actions, never inside one).
        size_t released = 0;
        if (dynamic_cast<CMonitorIODlg*>(&dialog) != nullptr) {
            // With two actions on the call stack, released becomes 2 and the stack is emptied,
            // which lets the timers run.
            released = dispatchHolds_.size();
            dispatchHolds_.clear();
        }
        RunUntil([&] { return dialog.HasEnded(); });
        // The outer Dispatch calls are still running and will cut the stack to the sizes they
        // counted, so as many holds must be back as were taken out.
        for (size_t i = 0; i < released; ++i) dispatchHolds_.push_back(std::make_unique<CEventLoop::CTimerHold>(loop_));
    }
    // Input list, refresh list, callback and both registrations let go of the view before it is
    // deleted.
    EndAsk(view);
    openViews_.erase(std::remove(openViews_.begin(), openViews_.end(), QPointer<CDialogView>(view)), openViews_.end());
    dialog.onViewChanged = nullptr;
    UnregisterWindow(&dialog);
    if (auto* target = dynamic_cast<CMessageTarget*>(&dialog)) UnregisterWindow(target);
    view->hide();
    delete view;
    return dialog.EndResult();
}

std::optional<std::pair<int, int>> CQtUiHost::RangePrompt(CMessageTarget* owner, int minValue, int maxValue) {
    QDialog dialog(Parent(owner));
    dialog.setWindowTitle(QStringLiteral("Range"));
    auto* form = new QFormLayout(&dialog);
    auto* from = new QSpinBox(&dialog);
    auto* to = new QSpinBox(&dialog);
    // The range comes before the values, because a spin box forces a value into its current range,
    // at first 0 to 99.
    for (QSpinBox* s : {from, to}) s->setRange(minValue, maxValue);
    from->setValue(minValue);
    to->setValue(maxValue);
    from->setAccessibleName(QStringLiteral("From"));
    to->setAccessibleName(QStringLiteral("To"));
    form->addRow(QStringLiteral("&From:"), from);
    form->addRow(QStringLiteral("&To:"), to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // With From 5 and To 3, OK does nothing and the dialog stays open; 3 and 3 is accepted. A
        // returned pair is therefore in order.
        if (from->value() <= to->value()) dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    const bool accepted = Ask(dialog) == QDialog::Accepted;
    if (!accepted) return std::nullopt;
    return std::make_pair(from->value(), to->value());
}

bool CQtUiHost::ChoosePrinter(CMessageTarget* owner, QPrinter& printer) {
    // One inch on every side.
    printer.setPageMargins(QMarginsF(1.0, 1.0, 1.0, 1.0), QPageLayout::Inch);
    if (!printToFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(printToFile));
        return true;
    }
    QPrintDialog dialog(&printer, Parent(owner));
    QTimer::singleShot(0, &dialog, [this, &dialog] { Shown(&dialog); });
    BeginAsk(&dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    EndAsk(&dialog);
    return accepted;
}

bool CQtUiHost::PrintDocument(CMessageTarget* owner, const IPrintDocument& document) {
    QPrinter printer(QPrinter::HighResolution);
    CEventLoop::CTimerHold hold(loop_);
    if (!ChoosePrinter(owner, printer)) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QFont font = QtFont(document.Font());
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(font);
    const QFontMetrics fm(font, &printer);
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect area(0, 0, page.width(), page.height()); // the painter's origin is the margin's corner
    const int lineHeight = std::max(1, fm.lineSpacing());
    // Columns of the widest letter, so that no line of a proportional face runs off the paper.
    const int columns = std::max(1, area.width() / std::max(1, fm.horizontalAdvance(QLatin1Char('M'))));
    const std::vector<CPrintedPage> pages = document.Pages(area.height() / lineHeight, columns);
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0 && !printer.newPage()) return false;
        int y = fm.ascent();
        for (size_t h = 0; h < pages[p].header.size(); ++h) {
            painter.setFont(h == 0 ? bold : font);
            painter.drawText(0, y, Latin1(pages[p].header[h]));
            y += lineHeight;
        }
        painter.setFont(font);
        if (!pages[p].header.empty()) {
            // A rule under the header, in the middle of the blank line.
            const int rule = y - fm.ascent() + lineHeight / 2;
            painter.drawLine(0, rule, area.width(), rule);
            y += lineHeight;
        }
        for (const std::string& line : pages[p].lines) {
            painter.drawText(0, y, Latin1(line));
            y += lineHeight;
        }
    }
    return painter.end() && printer.printerState() != QPrinter::Error;
}

bool CQtUiHost::PrintText(CMessageTarget* owner, std::string_view text, const CFontSpec& font) {
    QPrinter printer(QPrinter::HighResolution);
    CEventLoop::CTimerHold hold(loop_);
    if (!ChoosePrinter(owner, printer)) return false;
    QTextDocument document;
    document.setDefaultFont(QtFont(font));
    QString plain = Latin1(text);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    document.setPlainText(plain);
    document.print(&printer);
    return printer.printerState() != QPrinter::Error;
}

std::optional<CFontSpec> CQtUiHost::ChooseFont(CMessageTarget* owner, const CFontSpec& current) {
    QFont initial(Latin1(current.face), current.pointSize);
    initial.setBold(current.bold);
    initial.setItalic(current.italic);
    QFontDialog dialog(initial, Parent(owner));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    const bool accepted = Ask(dialog) == QDialog::Accepted;
    if (!accepted) return std::nullopt;
    const QFont f = dialog.selectedFont();
    // A font sized in pixels reports a point size of -1; the current size is kept then.
    return CFontSpec{f.family().toStdString(), f.pointSize() > 0 ? f.pointSize() : current.pointSize, f.bold(),
                     f.italic()};
}

void CQtUiHost::ShowModeless(CMessageTarget* owner, IModelessWindow& window) {
    // A second call for a window already listed changes nothing.
    if (modeless_.count(&window) != 0) return;
    const auto* make = views_.modeless.Find(window);
    if (make == nullptr) return;
    // A child window of its owner: the owner's modal run does not block it.
    QWidget* view = (*make)(window, *this, Parent(owner));
    modeless_[&window] = view;
    // The entry can be made before a long operation starts, as the filter looks at its list only
    // while busy. ShowModeless and BeginBusy share one filter, made by whichever comes first.
    if (window.AcceptsInputWhileBusy()) {
        if (busyFilter_ == nullptr) {
            busyFilter_ = new CBusyFilter(*this);
            qApp->installEventFilter(busyFilter_);
        }
        busyFilter_->open.push_back(view);
    }
    view->show();
    // Centres the view once show has given it its size. A parent at 100,100 of 800 by 600 has its
    // centre at 499,399; a view of 200 by 100 has its own at 99,49 and moves to 400,350.
    if (QWidget* parent = view->parentWidget()) view->move(parent->geometry().center() - view->rect().center());
    Shown(view);
}

void CQtUiHost::CloseModeless(IModelessWindow& window) {
    auto it = modeless_.find(&window);
    if (it == modeless_.end()) return;
    QPointer<QWidget> view = it->second;
    // The entry goes before the view is deleted, so a call coming back during the deletion finds
    // nothing to close twice.
    modeless_.erase(it);
    // The logic may live on, so it must not keep a callback into the deleted view.
    window.onViewChanged = nullptr;
    delete view.data();
}

void CQtUiHost::BeginBusy(CMessageTarget*) {
    // Busy times nest: the outermost call pauses the bridge and reports the start, and inner calls
    // just count.
    if (busyDepth_++ > 0) return;
    if (busyFilter_ == nullptr) {
        busyFilter_ = new CBusyFilter(*this);
        qApp->installEventFilter(busyFilter_);
    }
    bridge_.SetPaused(true);
    if (onProgress) onProgress(CProgress{}, true);
}

void CQtUiHost::EndBusy(CMessageTarget*) {
    // A call without a matching BeginBusy is ignored, so the depth cannot wrap below zero.
    if (busyDepth_ == 0 || --busyDepth_ > 0) return;
    bridge_.SetPaused(false);
    if (onProgress) onProgress(CProgress{}, false);
}

// A long operation has to call this repeatedly, or its windows neither paint nor take input.
// Handlers of the windows let through run inside this call.
void CQtUiHost::KeepAlive(const CProgress& progress) {
    if (onProgress) onProgress(progress, true);
    // Painting and the input the busy filter lets through; the platform loop stays paused.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CQtUiHost::BeginWaitCursor() {
    // However deep the nesting, one cursor goes onto Qt's stack, and the last EndWaitCursor takes
    // it off.
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CQtUiHost::EndWaitCursor() {
    if (waitDepth_ == 0) return;
    if (--waitDepth_ == 0) QApplication::restoreOverrideCursor();
}
