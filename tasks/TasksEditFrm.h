#pragma once

#include <QDialog>
#include <QStringList>
#include <map>
#include <memory>

class QAction;

namespace orvx::platform {
class TRegistry;
}

namespace orvx::components {
class TActionList;
class TImageList;
class TNxBitBtn;
class TNxDBGrid;
class TNxFormStore;
class TNxMemTable;
}  // namespace orvx::components

namespace orvx::tasks {

class TTask;
class TTaskStore;

// The tasks editor: one row per task (pharmacy and time of day) over a private copy of the
// task list. A row without a pharmacy, or at the same time as another task, is refused; one
// within ten minutes of another task asks first. Each row is bound to one task of the
// working copy for its whole life, also when the rows are sorted.
class TTasksEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TTasksEditForm(QWidget* owner = nullptr);
    ~TTasksEditForm() override;

    // The pharmacy keys and names of the PHARM_ID column's drop-down. The column becomes wide
    // enough for the longest name, in its cells and in its drop-down (a stored layout, restored
    // afterwards, wins).
    void SetPharmacyLists(const QStringList& keys, const QStringList& names);
    // Widens the form so that every column shows whole: never narrower than designed, never
    // wider than its screen.
    void FitToColumns();
    // Fills the rows and the working copy from GlobalTaskStore: row k belongs to task k.
    void LoadRows();

    TTaskStore& WorkingCopy() const { return *FTasks; }
    // The task of the current row; none for a row without one.
    TTask* CurrentTask() const;

    components::TNxMemTable* mtblTasks;
    components::TNxDBGrid* dgrTasks;
    QWidget* panButton;
    components::TNxBitBtn* btnAdd;
    components::TNxBitBtn* btnDelete;
    components::TNxBitBtn* btnCancel;
    components::TNxBitBtn* btnClose;
    components::TActionList* alProtocols;
    components::TImageList* ilButtons;
    QAction* acAdd;
    QAction* acDelete;
    QAction* acClose;
    QAction* acOK;
    QAction* acCancel;
    components::TNxFormStore* FormStore;

protected:
    // The form sees the keys of its controls first.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    void BuildLayout();
    void FormCreate();
    bool FormKeyDown(QKeyEvent* event);
    void FormCloseQuery(QCloseEvent* event);

    void dgrTasksKeyDown(int key);
    // False for a character the current column does not take.
    bool dgrTasksKeyPress(const QKeyEvent* event) const;
    void dgrTasksExit();
    void dgrTasksSortMarkingChanged();

    void mtblTasksNewRecord();
    void mtblTasksAfterInsert();
    void mtblTasksBeforePost();
    void mtblTasksAfterPost();
    void mtblTasksBeforeCancel();
    void mtblTasksBeforeDelete();
    void AttachTableEvents();
    void DetachTableEvents();

    void alProtocolsUpdate();
    void acAddExecute();
    void acDeleteExecute();
    void acCloseExecute();
    void acOKExecute();
    void acCancelExecute();
    // Moves the focus to the button, which ends the grid's editing; false when a check
    // refused the row being posted.
    bool EndEditing(QWidget* button);

    void FormStoreRestoreSettings(platform::TRegistry& key);
    void FormStoreStoreSettings(platform::TRegistry& key);
    QString GridLayoutKey() const;

    QTime RowTime() const;
    TTask* TaskOfCurrentRow() const;
    void RemoveTask(TTask* task);

    std::unique_ptr<TTaskStore> FTasks;
    std::map<qint64, TTask*> FTaskOfRecord;
    QStringList FPharmacyKeys;
    QStringList FPharmacyNames;
    bool FPostRefused = false;
    bool FResultSet = false;
};

// Runs the editor over GlobalTaskStore; true when the operator confirmed and GlobalTaskStore
// holds the edited tasks. The keys and names are the main window's pharmacy list.
bool ShowTasksEditor(QWidget* owner, const QStringList& pharmacyKeys,
                     const QStringList& pharmacyNames);

}  // namespace orvx::tasks
