/*
 * Edits the scheduled tasks, each a pharmacy ID and a time of day, in an in-memory table shown in
 * a grid, with a column of buttons beside it. ShowTasksEditor builds the form, adds an "all
 * pharmacies" entry to the pharmacy lists, copies GlobalTaskStore into the rows and into a private
 * working copy, restores the stored layout, fits the width and runs the dialog modally.
 * GlobalTaskStore is replaced by the working copy only on acceptance. The table's event hooks keep
 * FTaskOfRecord, which maps each record ID to its task in the working copy, in step with every
 * insert, post, cancel and delete. A refused post throws EAbort, which the actions, the key filter
 * and the grid's exit handler catch.
 */
#include "tasks/TasksEditFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "components/ActionList.h"
#include "components/FormPosition.h"
#include "components/ImageList.h"
#include "components/NxBitBtn.h"
#include "components/NxDBGrid.h"
#include "components/NxFormStore.h"
#include "components/NxMemTable.h"
#include "components/Presenter.h"
#include "platform/ClassName.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "tasks/TaskStore.h"

namespace orvx::tasks {
namespace {

using components::TDataSetState;
using components::TNxMemTable;

const QString kPharmId = QStringLiteral("PHARM_ID");
const QString kTaskTime = QStringLiteral("TASK_TIME");
const QString kFormsKey = QStringLiteral("Software\\Brenwick\\Orvenix\\ocentral_repl_fixer\\");
// 10 * 60 * 1000 = 600,000 ms, the inclusive upper bound of the "near" distance in
// mtblTasksBeforePost.
constexpr int kNearMilliseconds = 10 * 60 * 1000;
constexpr int kPharmacyColumnWidth = 96;  // as designed; wider for longer names

// The order matches the order in which BuildActions adds the images, so each value is also its
// image index in ilButtons: biAdd 0, biDelete 1, biCancel 2, biOK 3.
enum TButtonImage { biAdd, biDelete, biCancel, biOK };

// The buttons' images: 36 x 18, the enabled glyph in the left cell, the disabled one (grey)
// in the right cell.
QImage ButtonImage(TButtonImage kind) {
    QImage image(36, 18, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const int cell : {0, 1}) {
        // The right cell is always grey. The left cell is green for add and OK, and red for delete
        // and cancel.
        const QColor colour = cell == 1                         ? QColor(128, 128, 128)
                              : (kind == biAdd || kind == biOK) ? QColor(0, 128, 0)
                                                                : QColor(192, 0, 0);
        painter.setPen(QPen(colour, 3));
        // Offsets the same strokes by 0 or 18 pixels, so both cells carry the same shape.
        const int x = cell * 18;
        switch (kind) {
            case biAdd:
                painter.drawLine(x + 4, 9, x + 14, 9);
                painter.drawLine(x + 9, 4, x + 9, 14);
                break;
            case biDelete:
                painter.drawLine(x + 4, 9, x + 14, 9);
                break;
            case biCancel:
                painter.drawLine(x + 4, 4, x + 14, 14);
                painter.drawLine(x + 4, 14, x + 14, 4);
                break;
            case biOK:
                painter.drawLine(x + 3, 9, x + 7, 13);
                painter.drawLine(x + 7, 13, x + 15, 5);
                break;
        }
    }
    return image;
}

// A control of the form's own window: not a box shown over it, nor the drop-down list of a
// combo box, which handle their own keys (Escape answers a box; it does not confirm the form).
bool IsInside(const QObject* object, const QWidget* form) {
    // Objects that are not widgets give null here, so their key presses are never handled by the
    // form.
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->window() == form;
}

}  // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar without the default window
// buttons, so closing goes through the form's own actions and closeEvent.
TTasksEditForm::TTasksEditForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FTasks(std::make_unique<TTaskStore>(false)) {
    setObjectName(QStringLiteral("TasksEditForm"));
    setWindowTitle(QStringLiteral("Задачи"));
    // Modal for its owner only: the tray icon, another window, stays within reach and brings
    // both forward.
    setWindowModality(Qt::WindowModal);
    QFont formFont = font();
    formFont.setPointSize(8);
    setFont(formFont);
    resize(273, 210);
    components::SetFormPosition(this, components::TPosition::poOwnerFormCenter);

    // The table must exist before BuildActions, which connects to its signals, and before
    // BuildLayout, which binds the grid to it.
    mtblTasks = new TNxMemTable(this);
    mtblTasks->setObjectName(QStringLiteral("mtblTasks"));
    mtblTasks->AddField(kPharmId, components::TFieldType::ftInteger);
    mtblTasks->AddField(kTaskTime, components::TFieldType::ftTime);
    AttachTableEvents();

    // Actions come before the layout because each button is bound to an action.
    BuildActions();
    BuildLayout();

    // The store's callbacks read and write the grid's columns, so the store is created after
    // BuildLayout.
    FormStore = new components::TNxFormStore(this);
    FormStore->OnRestoreSettings = [this](components::TNxFormStore*, platform::TRegistry& key) {
        FormStoreRestoreSettings(key);
    };
    FormStore->OnStoreSettings = [this](components::TNxFormStore*, platform::TRegistry& key) {
        FormStoreStoreSettings(key);
    };
    // An application-wide filter sees key presses before any child widget, including the grid's
    // cell editor. The destructor removes it.
    qApp->installEventFilter(this);
    FormCreate();
}

// The filter is removed first, so no key event reaches a half-destroyed form.
TTasksEditForm::~TTasksEditForm() {
    qApp->removeEventFilter(this);
    FormStore->OwnerDestroying();
    DetachTableEvents();  // the rows go with the form; the working copy does not follow them
}

void TTasksEditForm::BuildActions() {
    ilButtons = new components::TImageList(36, 18, this);
    for (const TButtonImage kind : {biAdd, biDelete, biCancel, biOK}) {
        ilButtons->Add(ButtonImage(kind));
    }
    alProtocols = new components::TActionList(this);
    alProtocols->setObjectName(QStringLiteral("alProtocols"));
    alProtocols->SetImages(ilButtons);
    // An image index below zero leaves the action without a glyph, as with acClose. The shortcut
    // is window-scoped and the action is added to the form, so it fires while any child has focus.
    const auto makeAction = [this](const QString& hint, int image, const QKeySequence& shortcut) {
        auto* action = new QAction(alProtocols);
        action->setToolTip(hint);
        if (image >= 0) {
            components::SetImageIndex(action, image);
        }
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    acAdd = makeAction(QStringLiteral("Добави"), biAdd, QKeySequence(Qt::Key_F5));
    acDelete = makeAction(QStringLiteral("Изтрий"), biDelete, QKeySequence(Qt::Key_F8));
    acClose = makeAction(QStringLiteral("Затвори"), -1, QKeySequence());
    acOK = makeAction(QStringLiteral("Потвърди"), biOK, QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Replaces the single shortcut with both Ctrl+Return and the keypad's Ctrl+Enter.
    acOK->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    acCancel = makeAction(QString(), biCancel, QKeySequence());
    connect(acAdd, &QAction::triggered, this, &TTasksEditForm::acAddExecute);
    connect(acDelete, &QAction::triggered, this, &TTasksEditForm::acDeleteExecute);
    connect(acClose, &QAction::triggered, this, &TTasksEditForm::acCloseExecute);
    connect(acOK, &QAction::triggered, this, &TTasksEditForm::acOKExecute);
    connect(acCancel, &QAction::triggered, this, &TTasksEditForm::acCancelExecute);
    connect(mtblTasks, &TNxMemTable::StateChanged, this, &TTasksEditForm::alProtocolsUpdate);
    connect(mtblTasks, &TNxMemTable::rowsInserted, this, &TTasksEditForm::alProtocolsUpdate);
    connect(mtblTasks, &TNxMemTable::rowsRemoved, this, &TTasksEditForm::alProtocolsUpdate);
    connect(mtblTasks, &TNxMemTable::modelReset, this, &TTasksEditForm::alProtocolsUpdate);
    alProtocolsUpdate();
}

void TTasksEditForm::BuildLayout() {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    dgrTasks = new components::TNxDBGrid(this);
    dgrTasks->setObjectName(QStringLiteral("dgrTasks"));
    dgrTasks->SetDataSet(mtblTasks);
    const QColor infoTip = QApplication::palette().color(QPalette::ToolTipBase);
    // Columns are addressed by the field index of the in-memory table.
    components::TNxGridColumn& pharmacy = dgrTasks->Columns(mtblTasks->FieldIndex(kPharmId));
    pharmacy.Title = QStringLiteral("ID на обекта");
    pharmacy.Width = kPharmacyColumnWidth;
    pharmacy.Color = infoTip;
    pharmacy.TitleButton = true;
    pharmacy.SortMarker = components::TSortMarker::smDown;
    pharmacy.SortIndex = 1;
    components::TNxGridColumn& time = dgrTasks->Columns(mtblTasks->FieldIndex(kTaskTime));
    time.Title = QStringLiteral("Час на задача");
    time.Width = 100;
    time.Color = infoTip;
    time.TitleButton = true;
    // The column properties set above take effect only through this call.
    dgrTasks->ApplyColumns();
    // Leaving the grid posts or cancels its row. EndEditing depends on this when it moves the
    // focus to a button.
    connect(dgrTasks, &components::TNxDBGrid::Exit, this, &TTasksEditForm::dgrTasksExit);
    connect(dgrTasks, &components::TNxDBGrid::SortMarkingChanged, this,
            &TTasksEditForm::dgrTasksSortMarkingChanged);
    root->addWidget(dgrTasks, 1);

    panButton = new QWidget(this);
    panButton->setObjectName(QStringLiteral("panButton"));
    // 36 pixels hold a 32-pixel button plus margins of 2 on each side.
    panButton->setFixedWidth(36);
    auto* buttons = new QVBoxLayout(panButton);
    buttons->setContentsMargins(2, 2, 2, 2);
    const auto makeButton = [this](QAction* action, const QString& name) {
        auto* button = new components::TNxBitBtn(panButton);
        button->setObjectName(name);
        // Two glyphs, matching the two 18-pixel cells of each 36 x 18 image.
        button->SetNumGlyphs(2);
        button->SetAction(action);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFixedSize(32, 26);
        return button;
    };
    btnAdd = makeButton(acAdd, QStringLiteral("btnAdd"));
    btnDelete = makeButton(acDelete, QStringLiteral("btnDelete"));
    btnCancel = makeButton(acCancel, QStringLiteral("btnCancel"));
    // The bottom button runs acOK, not acClose.
    btnClose = makeButton(acOK, QStringLiteral("btnClose"));
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnDelete);
    // The stretch pushes Cancel and OK to the bottom of the panel.
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    root->addWidget(panButton);
    dgrTasks->setFocus();
}

void TTasksEditForm::FormCreate() {
    // For example, the key becomes kFormsKey followed by "TasksEditForm", the object name set in
    // the constructor.
    FormStore->SetKey(kFormsKey + objectName());
}

void TTasksEditForm::SetPharmacyLists(const QStringList& keys, const QStringList& names) {
    FPharmacyKeys = keys;
    FPharmacyNames = names;
    components::TNxGridColumn& pharmacy = dgrTasks->Columns(mtblTasks->FieldIndex(kPharmId));
    // KeyList and PickList are paired by position, so keys[i] is stored for names[i].
    pharmacy.KeyList = FPharmacyKeys;
    pharmacy.PickList = FPharmacyNames;
    // The cell editor's own measure of its longest name: text, frame and arrow.
    QComboBox measure;
    measure.setFont(dgrTasks->font());
    measure.addItems(FPharmacyNames);
    const int field = mtblTasks->FieldIndex(kPharmId);
    // For example, a measured width of 140 gives 140, while 80 keeps the designed 96.
    dgrTasks->SetColumnWidth(field, std::max(kPharmacyColumnWidth, measure.sizeHint().width()));
    dgrTasks->viewport()->update();
}

// Sums the widths of the visible columns only.
void TTasksEditForm::FitToColumns() {
    int columns = 0;
    for (int field = 0; field < dgrTasks->ColumnCount(); ++field) {
        columns += dgrTasks->isColumnHidden(field) ? 0 : dgrTasks->columnWidth(field);
    }
    // Room for the row indicator, the frame and a vertical scroll bar.
    const int grid = columns + dgrTasks->verticalHeader()->sizeHint().width() +
                     2 * dgrTasks->frameWidth() +
                     dgrTasks->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dgrTasks);
    // The form only ever grows. For example, if the columns and extras come to 235 and the panel
    // adds 36, the total of 271 stays under the designed 273, so the width is left unchanged.
    int width = std::max(this->width(), grid + panButton->width());
    // The owner's screen is used when there is an owner. Otherwise the form's own screen is used.
    const QWidget* owner = parentWidget() ? parentWidget() : this;
    if (const QScreen* screen = owner->screen()) {
        width = std::min(width, screen->availableGeometry().width());
    }
    // Only the width changes. The height is kept.
    resize(width, height());
}

void TTasksEditForm::AttachTableEvents() {
    mtblTasks->OnNewRecord = [this](TNxMemTable&) { mtblTasksNewRecord(); };
    mtblTasks->AfterInsert = [this](TNxMemTable&) { mtblTasksAfterInsert(); };
    mtblTasks->BeforePost = [this](TNxMemTable&) { mtblTasksBeforePost(); };
    mtblTasks->AfterPost = [this](TNxMemTable&) { mtblTasksAfterPost(); };
    mtblTasks->BeforeCancel = [this](TNxMemTable&) { mtblTasksBeforeCancel(); };
    mtblTasks->BeforeDelete = [this](TNxMemTable&) { mtblTasksBeforeDelete(); };
}

// With the hooks cleared, the table runs none of the form's checks or bookkeeping.
void TTasksEditForm::DetachTableEvents() {
    mtblTasks->OnNewRecord = nullptr;
    mtblTasks->AfterInsert = nullptr;
    mtblTasks->BeforePost = nullptr;
    mtblTasks->AfterPost = nullptr;
    mtblTasks->BeforeCancel = nullptr;
    mtblTasks->BeforeDelete = nullptr;
}

void TTasksEditForm::LoadRows() {
    // During the fill, Append and Post must not add tasks through AfterInsert or run the
    // BeforePost checks against tasks that are still empty. The guard re-attaches the hooks even
    // when an exception leaves early.
    DetachTableEvents();
    const auto attachAgain = qScopeGuard([this] { AttachTableEvents(); });
    mtblTasks->Open();
    if (!mtblTasks->IsEmpty()) {
        mtblTasks->EmptyTable();
    }
    FTaskOfRecord.clear();
    // A null GlobalTaskStore gives no rows and an empty working copy.
    const int count = GlobalTaskStore ? GlobalTaskStore->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TTask& task = GlobalTaskStore->Items(i);
        mtblTasks->Append();
        mtblTasks->SetFieldValue(kPharmId, task.PharmID);
        mtblTasks->SetFieldValue(kTaskTime, task.TaskTime);
        mtblTasks->Post();
    }
    mtblTasks->First();
    if (GlobalTaskStore) {
        FTasks->Assign(*GlobalTaskStore);
    } else {
        FTasks->Clear();
    }
    // Binds row k's record ID to task k of the working copy. This depends on the rows having been
    // appended in store order, one per task.
    for (int row = 0; row < mtblTasks->RecordCount(); ++row) {
        FTaskOfRecord[mtblTasks->RecordIdAt(row)] = &FTasks->Items(row);
    }
}

TTask* TTasksEditForm::TaskOfCurrentRow() const {
    const auto found = FTaskOfRecord.find(mtblTasks->RecordId());
    return found == FTaskOfRecord.end() ? nullptr : found->second;
}

TTask* TTasksEditForm::CurrentTask() const {
    // A negative RecNo means no current record, so there is no task.
    return mtblTasks->RecNo() < 0 ? nullptr : TaskOfCurrentRow();
}

QTime TTasksEditForm::RowTime() const {
    const QTime time = mtblTasks->AsTime(kTaskTime);
    // An empty or invalid time counts as 00:00, both in the checks and in the values stored into
    // tasks.
    return time.isValid() ? time : QTime(0, 0);
}

// Deletes the first item with that address, then erases every map entry that points to it. The
// erased pointers are compared but never dereferenced.
void TTasksEditForm::RemoveTask(TTask* task) {
    for (int i = 0; i < FTasks->Count(); ++i) {
        if (&FTasks->Items(i) == task) {
            FTasks->Delete(i);
            break;
        }
    }
    for (auto it = FTaskOfRecord.begin(); it != FTaskOfRecord.end();) {
        it = it->second == task ? FTaskOfRecord.erase(it) : std::next(it);
    }
}

void TTasksEditForm::mtblTasksNewRecord() {
    mtblTasks->SetFieldValue(kPharmId, TTask::kAllPharmacies);
}

void TTasksEditForm::mtblTasksAfterInsert() {
    // A new row gets its task at once, before any post. mtblTasksBeforeCancel removes it again if
    // the insert is abandoned.
    TTask& task = FTasks->Add();
    task.PharmID = mtblTasks->AsInteger(kPharmId);
    task.TaskTime = RowTime();
    FTaskOfRecord[mtblTasks->RecordId()] = &task;
}

void TTasksEditForm::mtblTasksBeforePost() {
    // A PHARM_ID of 0 means no pharmacy was chosen.
    if (mtblTasks->AsInteger(kPharmId) == 0) {
        components::ShowErrorDialog(QStringLiteral("Моля, изберете обект!"));
        throw EAbort();
    }
    const int time = RowTime().msecsSinceStartOfDay();
    // The row's own task is skipped, so an unchanged row never clashes with itself.
    const TTask* own = TaskOfCurrentRow();
    bool sameTime = false;
    bool near = false;
    for (int i = 0; i < FTasks->Count(); ++i) {
        const TTask& other = FTasks->Items(i);
        if (&other == own) {
            continue;
        }
        // Times of day from 00:00 to 24:00, to the millisecond; no distance across midnight.
        const int distance = std::abs(other.TaskTime.msecsSinceStartOfDay() - time);
        // Equal to the millisecond means the same time. For example, 09:00 against 09:10 is
        // 600,000 ms apart and counts as near, while 09:10:00.001 is not near.
        if (distance < 1) {
            sameTime = true;
        } else if (distance <= kNearMilliseconds) {
            near = true;
        }
    }
    if (sameTime) {
        components::ShowErrorDialog(QStringLiteral(
            "Съществува друга задача, зададена по същото време!\r\nТрябва да промените датата на "
            "текущата задача, иначе няма да бъде възможно нейното изпълнение!"));
        throw EAbort();
    }
    // AskWarning returning true means the operator chose to stay and change the time, so the post
    // is refused. Otherwise the post goes ahead.
    if (near && components::Presenter().AskWarning(QStringLiteral(
                    "Съшествува друга задача, зададена в близките 10 минути!\r\nЖелаете ли да "
                    "останете и да промените часа на задачата?"))) {
        if (!dgrTasks->Contains(QApplication::focusWidget())) {
            dgrTasks->setFocus();  // (an open cell editor keeps it, with the operator's text)
        }
        throw EAbort();
    }
}

// The bound task takes the row's values only after a successful post.
void TTasksEditForm::mtblTasksAfterPost() {
    if (TTask* task = TaskOfCurrentRow()) {
        task->PharmID = mtblTasks->AsInteger(kPharmId);
        task->TaskTime = RowTime();
    }
}

void TTasksEditForm::mtblTasksBeforeCancel() {
    // A new row that goes away takes its task with it.
    if (mtblTasks->State() == TDataSetState::dsInsert) {
        if (TTask* task = TaskOfCurrentRow()) {
            RemoveTask(task);
        }
    }
}

void TTasksEditForm::mtblTasksBeforeDelete() {
    TTask* task = TaskOfCurrentRow();
    // A row without a bound task cannot be matched in the working copy, so its delete is refused.
    if (!task) {
        components::ShowErrorDialog(QStringLiteral("Грешка при изтриване на задача!"));
        throw EAbort();
    }
    RemoveTask(task);
}

void TTasksEditForm::alProtocolsUpdate() {
    acAdd->setEnabled(mtblTasks->Active());
    // Delete needs at least one row. Add needs only an open table.
    acDelete->setEnabled(mtblTasks->Active() && !mtblTasks->IsEmpty());
}

void TTasksEditForm::acAddExecute() {
    try {
        mtblTasks->Append();
    } catch (const EAbort&) {
        // the row being edited was refused; it stays
    }
}

void TTasksEditForm::acDeleteExecute() {
    try {
        // Dropping the editor first keeps its text from being posted, and possibly refused, before
        // the delete.
        dgrTasks->CancelEditor();  // the row goes, and what was typed into it
        mtblTasks->Delete();
    } catch (const EAbort&) {
        // refused; the refusal told the operator why
    }
}

void TTasksEditForm::acCloseExecute() {
    if (acOK->isEnabled()) {
        acOKExecute();
    }
}

// Both OK and Cancel post a pending row first, so a refused row keeps the dialog open.
bool TTasksEditForm::EndEditing(QWidget* button) {
    // dgrTasksExit sets this flag when the grid's exit, caused by the focus move below, is
    // refused.
    FPostRefused = false;
    button->setFocus();  // the grid's exit posts or cancels its row
    if (FPostRefused) {
        return false;
    }
    try {
        // A row still in editing after the focus move is posted here. A refusal returns the
        // operator to the cell.
        dgrTasks->SetEditorMode(false);
        mtblTasks->CheckBrowseMode();
    } catch (const EAbort&) {
        dgrTasks->FocusCell();
        return false;
    }
    return true;
}

void TTasksEditForm::acOKExecute() {
    if (!EndEditing(btnClose)) {
        return;
    }
    // Marks the result as chosen, so a following close event passes through FormCloseQuery without
    // ending the editing again.
    FResultSet = true;
    done(QDialog::Accepted);
}

void TTasksEditForm::acCancelExecute() {
    if (!EndEditing(btnCancel)) {
        return;
    }
    FResultSet = true;
    // The working copy is dropped: ShowTasksEditor copies it back only on Accepted.
    done(QDialog::Rejected);
}

void TTasksEditForm::closeEvent(QCloseEvent* event) {
    FormCloseQuery(event);
}

void TTasksEditForm::FormCloseQuery(QCloseEvent* event) {
    if (FResultSet) {
        QDialog::closeEvent(event);
        return;
    }
    // A close from the system first tries to post the current row.
    EndEditing(btnClose);
    // A refused edit stays in dsEdit, and the close is then ignored.
    if (mtblTasks->State() == TDataSetState::dsEdit) {
        event->ignore();
        return;
    }
    FResultSet = true;
    QDialog::closeEvent(event);  // a close by the system ends without OK
}

bool TTasksEditForm::eventFilter(QObject* watched, QEvent* event) {
    // Handles only key presses while the form is shown, and only for widgets of its own window.
    if (event->type() != QEvent::KeyPress || !isVisible() || !IsInside(watched, this)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    try {
        if (FormKeyDown(key)) {
            return true;
        }
        // IsInside has already confirmed that watched is a widget.
        if (dgrTasks->Contains(static_cast<QWidget*>(watched))) {
            // Ctrl+Return is left to acOK's shortcut. A plain Return or Enter toggles the grid's
            // editing and is consumed.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ControlModifier)) {
                dgrTasksKeyDown(key->key());
                return true;
            }
            // A character the time column does not take is consumed, so the cell never sees it.
            return !dgrTasksKeyPress(key);
        }
    } catch (const EAbort&) {
        return true;  // refused; the refusal told the operator why
    }
    return false;
}

bool TTasksEditForm::FormKeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        return false;
    }
    if (dgrTasks->Contains(QApplication::focusWidget())) {
        // In the grid, Escape cancels an insert, or otherwise closes the form through
        // acCloseExecute.
        dgrTasksKeyDown(Qt::Key_Escape);
    } else {
        acCloseExecute();
    }
    return true;  // Escape outside an insert confirms the dialog; it never cancels it
}

// For Return or Enter: in browse state, toggles the editor; while editing with the editor open,
// posts and closes it; while editing with the editor closed, opens it.
void TTasksEditForm::dgrTasksKeyDown(int key) {
    const TDataSetState state = mtblTasks->State();
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    if (key == Qt::Key_Escape) {
        if (state == TDataSetState::dsInsert) {
            mtblTasks->Cancel();
        } else {
            acCloseExecute();
        }
        return;
    }
    if (!editing) {
        dgrTasks->SetEditorMode(!dgrTasks->EditorMode());
    } else if (dgrTasks->EditorMode()) {
        mtblTasks->CheckBrowseMode();  // with the cell's text, when the time field takes it
        dgrTasks->SetEditorMode(false);
    } else {
        dgrTasks->SetEditorMode(true);
    }
}

bool TTasksEditForm::dgrTasksKeyPress(const QKeyEvent* event) const {
    // Lets through every key outside the time column, any key without text, and Delete.
    if (dgrTasks->SelectedFieldName() != kTaskTime || event->text().isEmpty() ||
        event->key() == Qt::Key_Delete) {
        return true;
    }
    const QChar c = event->text().front();
    // In the time column only backspace (8), tab (9), digits and ':' pass. For example, "7" passes
    // and "a" is blocked.
    return c == QChar(8) || c == QChar(9) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char(':');
}

void TTasksEditForm::dgrTasksExit() {
    try {
        mtblTasks->CheckBrowseMode();
    } catch (const EAbort&) {
        FPostRefused = true;
        // FPostRefused tells a waiting EndEditing to stop.
        dgrTasks->FocusCell();  // the row stays in editing, the operator in the grid
    }
}

void TTasksEditForm::dgrTasksSortMarkingChanged() {
    // The pending row is posted before reordering. A refusal leaves the order as it was.
    try {
        dgrTasks->SetEditorMode(false);
        mtblTasks->CheckBrowseMode();
    } catch (const EAbort&) {
        return;
    }
    int marked = -1;
    // Picks the marked column with the lowest SortIndex. For example, a PHARM_ID column with
    // SortIndex 1 wins over a TASK_TIME column with SortIndex 2.
    for (int field = 0; field < dgrTasks->ColumnCount(); ++field) {
        const components::TNxGridColumn& column = dgrTasks->Columns(field);
        if (column.SortMarker != components::TSortMarker::smNone &&
            (marked < 0 || column.SortIndex < dgrTasks->Columns(marked).SortIndex)) {
            marked = field;
        }
    }
    if (marked < 0) {
        return;
    }
    const components::TNxGridColumn& column = dgrTasks->Columns(marked);
    // Only smUp sorts ascending. The bindings survive the sort because FTaskOfRecord is keyed by
    // record ID, not by position.
    mtblTasks->SortOn(column.FieldName, column.SortMarker == components::TSortMarker::smUp);
}

QString TTasksEditForm::GridLayoutKey() const {
    return platform::PlainClassName(metaObject()) + dgrTasks->objectName();
}

void TTasksEditForm::FormStoreStoreSettings(platform::TRegistry& key) {
    const QString subKey = GridLayoutKey();
    // Deleting the subkey first drops values of columns that no longer exist.
    key.DeleteKey(subKey);
    key.OpenKey(subKey, true);
    for (int field = 0; field < dgrTasks->ColumnCount(); ++field) {
        const components::TNxGridColumn& column = dgrTasks->Columns(field);
        // One value per column, named "dgrTasks.<field>", holding seven numbers: position, width,
        // sort marker, visible flag, sort index, drop-down rows and drop-down width.
        key.WriteString(
            dgrTasks->objectName() + QLatin1Char('.') + column.FieldName,
            QString::asprintf("%d,%d,%d,%d,%d,%d,%d", dgrTasks->ColumnPosition(field),
                              dgrTasks->ColumnWidth(field), static_cast<int>(column.SortMarker),
                              column.Visible ? 1 : 0, column.SortIndex, column.DropDownRows,
                              column.DropDownWidth));
    }
    // The unnamed value holds the row height and the number of row lines.
    key.WriteString(QString(),
                    QString::asprintf("%d,%d", dgrTasks->RowHeight(), dgrTasks->RowLines()));
}

void TTasksEditForm::FormStoreRestoreSettings(platform::TRegistry& key) {
    // The key is opened without creating it, so a layout that was never stored changes nothing.
    if (!key.OpenKey(GridLayoutKey(), false)) {
        return;
    }
    std::vector<std::pair<int, int>> positions;  // stored position, field
    for (int field = 0; field < dgrTasks->ColumnCount(); ++field) {
        const QString name =
            dgrTasks->objectName() + QLatin1Char('.') + dgrTasks->Columns(field).FieldName;
        if (!key.ValueExists(name)) {
            continue;
        }
        // Only the first two of the stored numbers, position and width, are read back.
        const QStringList numbers = key.ReadString(name).split(QLatin1Char(','));
        if (const std::optional<int> position = platform::ParseIniInteger(numbers.value(0))) {
            positions.emplace_back(*position, field);
        }
        if (const std::optional<int> width = platform::ParseIniInteger(numbers.value(1))) {
            // A width of zero or less, or one that cannot be parsed, keeps the current width.
            if (*width > 0) {
                dgrTasks->SetColumnWidth(field, *width);
            }
        }
    }
    // Applying the moves in ascending stored order lets each column land where it was stored. For
    // example, time at 0 and pharmacy at 1 moves time first, then pharmacy. An out-of-range
    // position is clamped to 0 through ColumnCount() - 1.
    std::stable_sort(positions.begin(), positions.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, field] : positions) {
        dgrTasks->SetColumnPosition(field, std::clamp(position, 0, dgrTasks->ColumnCount() - 1));
    }
}

bool ShowTasksEditor(QWidget* owner, const QStringList& pharmacyKeys,
                     const QStringList& pharmacyNames) {
    TTasksEditForm form(owner);
    QStringList keys = pharmacyKeys;
    QStringList names = pharmacyNames;
    // The "all" entry goes at index 1, or at 0 for an empty list, in both lists so that keys and
    // names stay paired. For example, [A, B] becomes [A, all, B].
    keys.insert(std::min<qsizetype>(1, keys.size()), QString::number(TTask::kAllPharmacies));
    names.insert(std::min<qsizetype>(1, names.size()), QStringLiteral("Всички"));
    form.SetPharmacyLists(keys, names);
    form.LoadRows();
    form.winId();  // the window exists before its settings are restored
    // Restored after SetPharmacyLists, so stored widths override the measured one. FitToColumns
    // then uses the restored widths.
    form.FormStore->RestoreNow();
    form.FitToColumns();
    const bool confirmed = form.exec() == QDialog::Accepted;
    // The global store changes only on acceptance, and only when it exists.
    if (confirmed && GlobalTaskStore) {
        GlobalTaskStore->Assign(form.WorkingCopy());
    }
    return confirmed;
}

}  // namespace orvx::tasks
