/*
 * A table view over a TNxMemTable in which the current row follows the table's current record and
 * the table follows the operator's moves. The delegate makes a line edit, or a combo for a
 * pick-list column, and marks it modified through a dynamic property on the operator's first
 * change; only a modified editor is ever written, and a line edit's text first goes through the
 * table's Accepts. A refused text blocks moves to other cells, closing of the editor and posting,
 * with a beep. FFollowing keeps the two-way row syncing from re-entering itself.
 */
#include "components/NxDBGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "components/NxMemTable.h"
#include "components/Presenter.h"
#include "platform/Errors.h"

namespace orvx::components {
namespace {

// Set on an editor by the operator's first change; cleared once its text is written or the editor
// is cancelled.
const char* const kModifiedProperty = "NxEditorModified";

bool EditorModified(const QWidget* editor) {
    return editor->property(kModifiedProperty).toBool();
}

}  // namespace

// Draws the columns' colours and pick-list texts and makes the cell editors.
class TNxDBGrid::TDelegate : public QStyledItemDelegate {
public:
    explicit TDelegate(TNxDBGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                          const QModelIndex& index) const override {
        const TNxGridColumn& column = FGrid->Columns(index.column());
        QWidget* editor = nullptr;
        if (!column.PickList.isEmpty()) {
            auto* combo = new QComboBox(parent);
            combo->addItems(column.PickList);
            combo->setMaxVisibleItems(column.DropDownRows);
            if (column.DropDownWidth > 0) {
                combo->view()->setMinimumWidth(column.DropDownWidth);
            }
            // activated and textEdited fire only on the operator's input, so setEditorData filling
            // the editor does not mark it modified.
            connect(combo, &QComboBox::activated, FGrid, [this, combo] { Changed(combo); });
            editor = combo;
        } else {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(false);
            connect(edit, &QLineEdit::textEdited, FGrid, [this, edit] { Changed(edit); });
            editor = edit;
        }
        // The grid tracks one open editor and its cell; FEditor is a QPointer, so it reads null
        // once the widget is deleted.
        FGrid->FEditor = editor;
        FGrid->FEditorIndex = index;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (EditorModified(editor)) {
            return;  // the operator's text stays
        }
        // The combo selects the row at the stored key's position in KeyList; a key missing from
        // KeyList gives index -1, no selection.
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const TNxGridColumn& column = FGrid->Columns(index.column());
            combo->setCurrentIndex(
                static_cast<int>(column.KeyList.indexOf(index.data(Qt::EditRole).toString())));
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(index.data(Qt::DisplayRole).toString());
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (!EditorModified(editor)) {
            return;  // an editor that was only looked at changes nothing
        }
        QVariant value;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const TNxGridColumn& column = FGrid->Columns(index.column());
            const int row = combo->currentIndex();
            // No selection, or a pick-list row past the end of KeyList, writes nothing and leaves
            // the modified flag set.
            if (row < 0 || row >= column.KeyList.size()) {
                return;
            }
            value = column.KeyList[row];
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            value = edit->text();
        }
        // After an EConvertError the flag is still cleared below, so the editor then counts as
        // unchanged.
        try {
            model->setData(index, value, Qt::EditRole);
        } catch (const EConvertError&) {
            // A text that is no value of the field is not taken into it.
        }
        editor->setProperty(kModifiedProperty, false);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const TNxGridColumn& column = FGrid->Columns(index.column());
        if (!column.PickList.isEmpty()) {
            // E.g. a stored key "B" at KeyList index 1 shows PickList[1]; an unknown key keeps the
            // raw text.
            const qsizetype row = column.KeyList.indexOf(index.data(Qt::EditRole).toString());
            if (row >= 0 && row < column.PickList.size()) {
                option->text = column.PickList[row];
            }
        }
        // The current row's tint takes precedence over the column colour; alpha 60 of 255 gives a
        // faint layer over the cell's base.
        if (FGrid->currentIndex().row() == index.row()) {
            // The current row stands out, also without the focus.
            QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
            highlight.setAlpha(60);
            option->backgroundBrush = highlight;
        } else if (column.Color.isValid()) {
            option->backgroundBrush = column.Color;
        }
    }

private:
    void Changed(QWidget* editor) const {
        editor->setProperty(kModifiedProperty, true);
        // The flag is set first, so anything EditorChanged sets off already sees a modified
        // editor.
        FGrid->EditorChanged();
    }

    TNxDBGrid* FGrid;
};

TNxDBGrid::TNxDBGrid(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new TDelegate(this));
    // AnyKeyPressed lets typing into a cell open its editor straight away.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFrameShape(QFrame::Box);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height: the font's line height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The selection shows also while the focus is elsewhere.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    // A title is a sort button, not a column selector: pressing it must not make the top row
    // the current one.
    disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, nullptr);
    disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, nullptr);
    horizontalHeader()->setFocusPolicy(Qt::NoFocus);  // the keys stay with the cells
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TNxDBGrid::TitleClicked);
    // The focus of the whole application is watched, so Exit fires however the focus leaves the
    // grid.
    connect(qApp, &QApplication::focusChanged, this, &TNxDBGrid::FocusChanged);
}

// Replaces every column with a default one per field, titled by its field name; ApplyColumns has
// to follow before titles and widths show.
void TNxDBGrid::SetDataSet(TNxMemTable* dataSet) {
    FDataSet = dataSet;
    setModel(dataSet);
    FColumns.clear();
    for (int field = 0; field < dataSet->FieldCount(); ++field) {
        TNxGridColumn column;
        column.FieldName = dataSet->FieldName(field);
        column.Title = column.FieldName;
        FColumns.push_back(column);
    }
    connect(dataSet, &TNxMemTable::CurrentChanged, this, &TNxDBGrid::FollowDataSet);
    connect(dataSet, &TNxMemTable::StateChanged, viewport(), qOverload<>(&QWidget::update));
    connect(dataSet, &TNxMemTable::StateChanged, this, &TNxDBGrid::DataSetStateChanged);
    // Before the record is posted, the text typed into its cell goes into it.
    dataSet->AddDataLink(this, [this] {
        // CommitEditor may throw EAbort here; the lambda does not catch it, so it leaves the data
        // link call.
        if (EditingEditorRow()) {
            CommitEditor();
        }
    });
}

// Each column's title becomes the table's display label for the field; width and visibility go to
// the view.
void TNxDBGrid::ApplyColumns() {
    for (int field = 0; field < ColumnCount(); ++field) {
        const TNxGridColumn& column = Columns(field);
        FDataSet->SetDisplayLabel(field, column.Title);
        setColumnWidth(field, column.Width);
        setColumnHidden(field, !column.Visible);
    }
    ShowSortIndicator();
}

int TNxDBGrid::ColumnPosition(int field) const {
    // Field numbers are logical header sections; positions are their visual indexes.
    return horizontalHeader()->visualIndex(field);
}

void TNxDBGrid::SetColumnPosition(int field, int position) {
    horizontalHeader()->moveSection(horizontalHeader()->visualIndex(field), position);
}

void TNxDBGrid::SetColumnWidth(int field, int width) {
    Columns(field).Width = width;
    setColumnWidth(field, width);
}

int TNxDBGrid::RowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

QString TNxDBGrid::SelectedFieldName() const {
    // Without a current cell, the leftmost shown column (visual index 0) is taken.
    const int column =
        currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
    return column >= 0 && column < ColumnCount() ? Columns(column).FieldName : QString();
}

bool TNxDBGrid::EditorMode() const {
    // An editor is only counted as shown while the view is also in its editing state.
    return FEditor && state() == QAbstractItemView::EditingState;
}

void TNxDBGrid::SetEditorMode(bool on) {
    if (on == EditorMode()) {
        return;
    }
    if (on) {
        // A grid without a current cell first takes the table's current record in its leftmost
        // shown column.
        if (!currentIndex().isValid() && FDataSet && FDataSet->RecNo() >= 0) {
            setCurrentIndex(model()->index(FDataSet->RecNo(), horizontalHeader()->logicalIndex(0)));
        }
        edit(currentIndex());
    } else {
        // If CommitEditor throws EAbort, the close below never runs and the editor stays open.
        QWidget* editor = FEditor;
        CommitEditor();
        if (editor) {
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

void TNxDBGrid::CommitEditor() {
    // An unchanged editor writes nothing and never throws.
    if (!FEditor || !EditorModified(FEditor)) {
        return;
    }
    if (!EditorTextTaken()) {
        QApplication::beep();
        throw EAbort();
    }
    // The base commitData is called directly, skipping this class's override, since the text was
    // checked just above.
    QTableView::commitData(FEditor);
}

void TNxDBGrid::CancelEditor() {
    if (QWidget* editor = FEditor) {
        editor->setProperty(kModifiedProperty, false);
        // RevertModelCache makes the closeEditor override let the editor go even when its text is
        // refused.
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

void TNxDBGrid::FocusCell() {
    if (EditorMode()) {
        FEditor->setFocus();
    } else {
        setFocus();
    }
}

bool TNxDBGrid::EditorTextTaken() const {
    const auto* edit = qobject_cast<const QLineEdit*>(FEditor.data());
    // A combo, an unmodified editor, or an editor without a cell or table always counts as taken;
    // only a changed line edit's text is tested with the table's Accepts for its column.
    return !edit || !EditorModified(edit) || !FEditorIndex.isValid() || !FDataSet ||
           FDataSet->Accepts(FEditorIndex.column(), edit->text());
}

bool TNxDBGrid::EditingEditorRow() const {
    if (!FEditor || !FEditorIndex.isValid() || !FDataSet) {
        return false;
    }
    const TDataSetState state = FDataSet->State();
    // True only while the record is in edit or insert state and the editor sits on the table's
    // current record number.
    return (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert) &&
           FEditorIndex.row() == FDataSet->RecNo();
}

bool TNxDBGrid::KeepsRefusedEditor(const QModelIndex& elsewhere) {
    // No block when nothing is open, the target is the editor's own cell, its row is not being
    // edited, or its text is taken.
    if (!FEditor || elsewhere == FEditorIndex || !EditingEditorRow() || EditorTextTaken()) {
        return false;
    }
    QApplication::beep();
    FEditor->setFocus();
    return true;
}

void TNxDBGrid::commitData(QWidget* editor) {
    // A refused text is not written; the editor and the view's editing state stay as they are.
    if (editor == FEditor && !EditorTextTaken()) {
        return;  // not written; closeEditor keeps it open for the operator to correct
    }
    QTableView::commitData(editor);
}

void TNxDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A refusal holds the editor only while its record is in edit or insert state; a revert always
    // closes it.
    if (editor == FEditor && hint != QAbstractItemDelegate::RevertModelCache &&
        EditingEditorRow() && !EditorTextTaken()) {
        QApplication::beep();
        return;  // the text stays where the operator can correct it
    }
    if (editor == FEditor) {
        // Cleared before the base class closes, and possibly deletes, the widget.
        FEditor = nullptr;
    }
    QTableView::closeEditor(editor, hint);
}

void TNxDBGrid::DataSetStateChanged() {
    const TDataSetState state = FDataSet->State();
    // The record was posted or cancelled with a changed text still in the editor: it is closed
    // without writing that text.
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert && FEditor &&
        EditorModified(FEditor)) {
        CancelEditor();
    }
}

void TNxDBGrid::EditorChanged() {
    // Only a browsing table with records goes into edit state; in edit or insert state nothing
    // more is needed, and on an empty table typing starts no record.
    if (FDataSet && FDataSet->State() == TDataSetState::dsBrowse && !FDataSet->IsEmpty()) {
        FDataSet->Edit();
    }
}

bool TNxDBGrid::Contains(const QWidget* widget) const {
    for (; widget; widget = widget->parentWidget()) {
        if (widget == this) {
            return true;
        }
    }
    return false;
}

void TNxDBGrid::FocusChanged(QWidget* old, QWidget* now) {
    // A box shown over the form, or another window, takes the focus without leaving the grid.
    if (old && now && Contains(old) && !Contains(now) && now->window() == window()) {
        emit Exit();
    }
}

void TNxDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // A move away from a refused editor is undone by restoring the previous cell; FFollowing keeps
    // that nested currentChanged from testing again or moving the record.
    if (!FFollowing && previous.isValid() && KeepsRefusedEditor(current)) {
        FFollowing = true;
        selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
        FFollowing = false;
        return;
    }
    QTableView::currentChanged(current, previous);
    viewport()->update();
    // Moves made by FollowDataSet and moves within the same row leave the table's record alone.
    if (FFollowing || !FDataSet || !current.isValid() || current.row() == FDataSet->RecNo()) {
        return;
    }
    try {
        FDataSet->SetRecNo(current.row());
    } catch (const std::exception&) {
        // The record that was being edited refused to be posted (its checks have told the
        // operator why): it stays current.
    }
    // Whether or not the move succeeded, the grid returns to the table's record number, which
    // after a refused post is the old row.
    FollowDataSet(FDataSet->RecNo());
}

void TNxDBGrid::FollowDataSet(int position) {
    // Ignored for no record (negative), during re-entry, or when the grid is already on that row.
    if (position < 0 || FFollowing || currentIndex().row() == position) {
        return;
    }
    FFollowing = true;
    // The row changes but the column stays; without a current cell, the leftmost shown one is
    // used.
    const int column =
        currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
    // The table moved, not the operator: keys held meanwhile (Shift of a shortcut) select
    // nothing more than the current cell.
    selectionModel()->setCurrentIndex(model()->index(position, column),
                                      QItemSelectionModel::ClearAndSelect);
    FFollowing = false;
}

void TNxDBGrid::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is dropped, so number-pad arrows and Delete count as plain keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Only while no cell editor is open; keys typed in an editor go to it.
    if (FDataSet && FDataSet->Active() && state() != QAbstractItemView::EditingState) {
        // RecordCount() - 1 is the last row, e.g. row 9 of 10 records.
        if (event->key() == Qt::Key_Down && modifiers == Qt::NoModifier &&
            FDataSet->State() == TDataSetState::dsBrowse &&
            currentIndex().row() == FDataSet->RecordCount() - 1) {
            FDataSet->Append();
            return;
        }
        if (event->key() == Qt::Key_Delete && modifiers == Qt::ControlModifier &&
            !FDataSet->IsEmpty()) {
            if (Presenter().AskConfirmation(QStringLiteral("Изтриване на записа?"))) {
                try {
                    // Only EAbort is caught; other exceptions from Delete pass through.
                    FDataSet->Delete();
                } catch (const EAbort&) {
                    // refused; the refusal has told the operator why
                }
            }
            // Confirmed or not, Ctrl+Delete never reaches the view.
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TNxDBGrid::mousePressEvent(QMouseEvent* event) {
    // A press outside a refused editor's cell is swallowed, so the view never moves the current
    // cell.
    if (KeepsRefusedEditor(indexAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TNxDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (KeepsRefusedEditor(indexAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TNxDBGrid::TitleClicked(int field) {
    // The header's own click handling may have moved the indicator; ShowSortIndicator puts back
    // the one the markers give.
    if (field < 0 || field >= ColumnCount() || !Columns(field).TitleButton) {
        ShowSortIndicator();
        return;
    }
    try {
        // The markers change only once the row being edited is stored.
        SetEditorMode(false);
        // If either call throws EAbort, the markers stay as they are and the focus goes back to
        // the cell.
        FDataSet->CheckBrowseMode();
    } catch (const EAbort&) {
        ShowSortIndicator();
        FocusCell();
        return;
    }
    const TSortMarker marker =
        Columns(field).SortMarker == TSortMarker::smDown ? TSortMarker::smUp : TSortMarker::smDown;
    for (TNxGridColumn& column : FColumns) {
        column.SortMarker = TSortMarker::smNone;
        column.SortIndex = 0;
    }
    Columns(field).SortMarker = marker;
    Columns(field).SortIndex = 1;
    ShowSortIndicator();
    emit SortMarkingChanged();
}

void TNxDBGrid::ShowSortIndicator() {
    // The marked column with the lowest SortIndex gets the indicator, e.g. of indexes 2 and 1 the
    // one with 1; with none marked, -1 hides it.
    int shown = -1;
    for (int field = 0; field < ColumnCount(); ++field) {
        const TNxGridColumn& column = Columns(field);
        if (column.SortMarker != TSortMarker::smNone &&
            (shown < 0 || column.SortIndex < Columns(shown).SortIndex)) {
            shown = field;
        }
    }
    // A down marker is an ascending order (the header draws it pointing down).
    horizontalHeader()->setSortIndicator(
        shown, shown >= 0 && Columns(shown).SortMarker == TSortMarker::smUp ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder);
}

}  // namespace orvx::components
