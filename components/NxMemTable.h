#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace orvx::components {

enum class TFieldType { ftInteger, ftTime };

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// An in-memory dataset: typed fields, records with a current one, the states browse, edit
// and insert, and the events a form hooks into. It is also the table model of the grids that
// show it (one column per field), so a view never keeps its own copy of the data.
//
// A record keeps its identity (RecordId) for its whole life, also when the records are
// sorted, so that a form can tie its own objects to records.
class TNxMemTable : public QAbstractTableModel {
    Q_OBJECT
public:
    using TDataSetEvent = std::function<void(TNxMemTable& dataSet)>;

    explicit TNxMemTable(QObject* parent = nullptr);

    // Field definitions; only while the table is closed.
    void AddField(const QString& name, TFieldType type);
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    QString FieldName(int field) const { return FFields.at(static_cast<std::size_t>(field)).Name; }
    // The text a grid shows as the field's title (the field's name unless set).
    void SetDisplayLabel(int field, const QString& label);
    // The field's position; fails with EDatabaseError "Field '<name>' not found".
    int FieldIndex(const QString& name) const;

    void Open();
    // Closes the table; its records are gone.
    void Close();
    bool Active() const { return FState != TDataSetState::dsInactive; }
    TDataSetState State() const { return FState; }

    int RecordCount() const { return static_cast<int>(FRecords.size()); }
    bool IsEmpty() const { return FRecords.empty(); }
    // The current record's position (0-based; -1 when the table has none).
    int RecNo() const { return FCurrent; }
    // Makes the record at a position current (posting or cancelling as CheckBrowseMode does).
    void SetRecNo(int position);
    void First();
    qint64 RecordId() const;
    qint64 RecordIdAt(int position) const;
    // The position of the record with this identity, -1 when there is none.
    int PositionOfId(qint64 id) const;

    // The current record's value (its edited value while editing); a null QVariant for an
    // empty field.
    QVariant FieldValue(const QString& name) const;
    int AsInteger(const QString& name) const { return FieldValue(name).toInt(); }
    QTime AsTime(const QString& name) const { return FieldValue(name).toTime(); }
    // Sets a field of the record being edited or inserted; in browse state fails with
    // EDatabaseError "Dataset not in edit or insert mode".
    void SetFieldValue(const QString& name, const QVariant& value);
    // True once a field was set since the record entered edit or insert state.
    bool Modified() const { return FModified; }

    // A new record at the end, in insert state (OnNewRecord fills it, AfterInsert follows).
    void Append();
    // The current record into edit state (an empty table appends instead).
    void Edit();
    // Stores the edited or inserted record; BeforePost may refuse by raising (EAbort): the
    // record then stays in its state and the error goes on.
    void Post();
    // Drops the changes; a record being inserted goes away.
    void Cancel();
    // Deletes the current record (cancels an insert); BeforeDelete may refuse by raising.
    // An empty table fails with EDatabaseError "Cannot perform this operation on an empty
    // dataset".
    void Delete();
    // Edit or insert state: post when something was changed, else cancel.
    void CheckBrowseMode();
    // A control bound to the table (a grid with an open cell editor) may hold an edit not yet
    // written into the current record; updateRecord writes it. The link ends with the control.
    void AddDataLink(QObject* control, std::function<void()> updateRecord);
    // Has the bound controls write their pending edits into the record being edited, as Post
    // and CheckBrowseMode do first. A control whose text the field does not take raises
    // (EAbort): the record stays in its state, the text in the control.
    void UpdateRecord();
    // Whether the field takes the value (a text converts to the field's type).
    bool Accepts(int field, const QVariant& value) const;
    // Removes every record.
    void EmptyTable();
    // Orders the records by one field (empty values first when ascending); the current record
    // stays current.
    void SortOn(const QString& fieldName, bool descending);

    TDataSetEvent OnNewRecord;
    TDataSetEvent AfterInsert;
    TDataSetEvent BeforePost;
    TDataSetEvent AfterPost;
    TDataSetEvent BeforeCancel;
    TDataSetEvent BeforeDelete;

    // The model of the grids.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The state changed or another record became current.
    void StateChanged();
    void CurrentChanged(int position);

private:
    struct TField {
        QString Name;
        TFieldType Type;
        QString DisplayLabel;
    };
    struct TRecord {
        qint64 Id;
        std::vector<QVariant> Values;
    };

    void CheckActive() const;
    QVariant Converted(int field, const QVariant& value) const;
    const std::vector<QVariant>& ValuesAt(int position) const;
    void SetState(TDataSetState state);
    void SetCurrent(int position);
    // The row indicator moved or changed its look.
    void IndicatorChanged();
    void RemoveRecord(int position);

    struct TDataLink {
        QPointer<QObject> Control;
        std::function<void()> UpdateRecord;
    };

    std::vector<TField> FFields;
    std::vector<TDataLink> FDataLinks;
    bool FUpdatingRecord = false;
    std::vector<TRecord> FRecords;
    std::vector<QVariant> FBuffer;  // the current record's values while editing or inserting
    TDataSetState FState = TDataSetState::dsInactive;
    int FCurrent = -1;
    bool FModified = false;
    qint64 FNextId = 1;
};

}  // namespace orvx::components
