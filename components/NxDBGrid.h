#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace orvx::components {

class TNxMemTable;

enum class TSortMarker { smNone = 0, smDown = 1, smUp = 2 };

// How the grid shows one field.
struct TNxGridColumn {
    QString FieldName;
    QString Title;
    int Width = 64;
    QColor Color;              // the cells' background; invalid: the grid's own
    bool TitleButton = false;  // a click on the title sets the column's sort marker
    TSortMarker SortMarker = TSortMarker::smNone;
    int SortIndex = 0;  // the order of the sort-marked columns, from 1
    bool Visible = true;
    // A drop-down that shows the PickList texts and stores the KeyList keys, row for row.
    QStringList KeyList;
    QStringList PickList;
    int DropDownRows = 7;
    int DropDownWidth = 0;  // 0: as wide as the cell
};

// A grid bound to an in-memory table: one column per field, the table's current record is the
// grid's current row, and editing a cell edits the record (the table posts or cancels it when
// another row becomes current). The cell editor is a text field, or a drop-down for a column
// with a pick list; it puts the record into edit state as soon as the operator changes its
// text, and the table has it write the text into the record before the record is posted. A
// text that its field does not take (no time of day) is refused: it stays in the open editor,
// with the current cell and the record's editing, until the operator corrects it. Down on the
// last row appends a record, Ctrl+Delete deletes the current one after a confirmation. A click
// on a title that acts as a button ends the row's editing and toggles its sort marker (down,
// up), clearing the others; the owner sorts on SortMarkingChanged.
class TNxDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TNxDBGrid(QWidget* parent = nullptr);

    // Makes a column for every field of the table.
    void SetDataSet(TNxMemTable* dataSet);
    TNxMemTable* DataSet() const { return FDataSet; }

    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    // The column of the field at this position of the table.
    TNxGridColumn& Columns(int field) { return FColumns.at(static_cast<std::size_t>(field)); }
    const TNxGridColumn& Columns(int field) const {
        return FColumns.at(static_cast<std::size_t>(field));
    }
    // Shows what the columns say (titles, widths, visibility, sort markers).
    void ApplyColumns();
    // Where the column is shown, from 0 at the left.
    int ColumnPosition(int field) const;
    void SetColumnPosition(int field, int position);
    int ColumnWidth(int field) const { return columnWidth(field); }
    void SetColumnWidth(int field, int width);
    int RowHeight() const;
    int RowLines() const { return 1; }

    // The field of the current column.
    QString SelectedFieldName() const;

    // Whether the cell editor is shown; switching it off writes its text into the field.
    bool EditorMode() const;
    void SetEditorMode(bool on);
    // Writes a changed editor text into the field; the editor stays. A text the field does not
    // take is not written: it stays in the editor, and EAbort is raised.
    void CommitEditor();
    // Closes the cell editor without writing its text.
    void CancelEditor();
    // The focus into the grid: into its cell editor while one is open.
    void FocusCell();

    // The widget or a widget of it (the cell editor, its drop-down list).
    bool Contains(const QWidget* widget) const;

signals:
    void SortMarkingChanged();
    // The focus went from the grid to another control of the form.
    void Exit();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    class TDelegate;
    friend class TDelegate;

    void TitleClicked(int field);
    void ShowSortIndicator();
    void FollowDataSet(int position);
    void FocusChanged(QWidget* old, QWidget* now);
    // The operator changed the open editor's text: the record goes into edit state.
    void EditorChanged();
    // Whether the open editor's text is one its field takes (an unchanged one always is).
    bool EditorTextTaken() const;
    // The open editor is on the record being edited.
    bool EditingEditorRow() const;
    // A refused text keeps its editor: true (and the focus back in the editor) when a move
    // to the cell elsewhere must not happen.
    bool KeepsRefusedEditor(const QModelIndex& elsewhere);
    // The record left editing (posted or cancelled): a text still pending in the editor goes.
    void DataSetStateChanged();

    TNxMemTable* FDataSet = nullptr;
    std::vector<TNxGridColumn> FColumns;
    QPointer<QWidget> FEditor;
    QPersistentModelIndex FEditorIndex;
    bool FFollowing = false;
};

}  // namespace orvx::components
