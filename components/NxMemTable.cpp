/*
 * Keeps an in-memory dataset that is also the Qt table model of its grids: records sit in a vector
 * and each carries an id that never changes, while edits go into a separate buffer that Post
 * copies back into the record and Cancel drops. Every state change and every move of the current
 * record goes through SetState or SetCurrent, which refresh the row indicator and emit signals.
 * Moving and appending first call CheckBrowseMode, which pulls pending control edits through
 * UpdateRecord and then posts or cancels. Converted checks and converts typed input for both
 * SetFieldValue and Accepts.
 */
#include "components/NxMemTable.h"

#include <QScopeGuard>
#include <algorithm>

#include "platform/DateTimeText.h"
#include "platform/Errors.h"

namespace orvx::components {
namespace {

// Hours and minutes as operators type them without the colon: "830" and "0830" are 08:30.
std::optional<QTime> ParseDigitsTime(const QString& text) {
    // Only three or four characters count; the last two are minutes and the rest hours, so "830"
    // gives 8 and 30 and "0830" gives 08 and 30.
    if (text.size() < 3 || text.size() > 4) {
        return std::nullopt;
    }
    // Every character must be a digit, so text such as "-830" or " 830" is rejected here and never
    // reaches toInt.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // Ranges are left to QTime: "2460" builds hour 24, minute 60, isValid fails and the result is
    // nullopt.
    const QTime time(text.left(text.size() - 2).toInt(), text.right(2).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// Hours, minutes and optionally seconds (and milliseconds) separated by colons, or hours and
// minutes as three or four digits.
std::optional<QTime> ParseTime(const QString& text) {
    // Text without a colon after trimming is taken as the digit form.
    if (!text.trimmed().contains(QLatin1Char(':'))) {
        return ParseDigitsTime(text.trimmed());
    }
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    // Only "h:m" or "h:m:s" pass: "1:2:3:4" has four parts and is rejected.
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    int numbers[3] = {0, 0, 0};
    int milliseconds = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        // Only the seconds part may carry a fraction; the part before the dot becomes the seconds.
        if (i == 2 && part.contains(QLatin1Char('.'))) {
            const QString fraction = part.section(QLatin1Char('.'), 1);
            part = part.section(QLatin1Char('.'), 0, 0);
            bool ok = false;
            // The fraction is padded to three digits and then cut, so ".5" gives 500 ms and
            // ".1234" gives 123 ms; "15." leaves an empty fraction and is rejected.
            milliseconds = fraction.leftJustified(3, QLatin1Char('0')).left(3).toInt(&ok);
            if (!ok || fraction.isEmpty()) {
                return std::nullopt;
            }
        }
        bool ok = false;
        numbers[i] = part.toInt(&ok);
        // Each part must be one or two characters without a sign: "08" passes, while "008", "+8"
        // and "" are rejected.
        if (!ok || part.isEmpty() || part.size() > 2 || part.startsWith(QLatin1Char('+')) ||
            part.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
    }
    // "25:00" or "8:60" build an invalid QTime and give nullopt.
    const QTime time(numbers[0], numbers[1], numbers[2], milliseconds);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

}  // namespace

TNxMemTable::TNxMemTable(QObject* parent) : QAbstractTableModel(parent) {}

// Fields change only while the table is closed, so no record ever lacks a value slot for a new
// field. The display label starts as the name.
void TNxMemTable::AddField(const QString& name, TFieldType type) {
    if (Active()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    }
    FFields.push_back({name, type, name});
}

// An out-of-range field makes at() throw before any header signal is sent.
void TNxMemTable::SetDisplayLabel(int field, const QString& label) {
    FFields.at(static_cast<std::size_t>(field)).DisplayLabel = label;
    emit headerDataChanged(Qt::Horizontal, field, field);
}

// The indicator may have left any row, so the whole vertical header is refreshed; an empty table
// is skipped because 0..-1 is no valid range.
void TNxMemTable::IndicatorChanged() {
    if (RecordCount() > 0) {
        emit headerDataChanged(Qt::Vertical, 0, RecordCount() - 1);
    }
}

// The comparison ignores case and the first match wins; an unknown name throws rather than
// returning -1.
int TNxMemTable::FieldIndex(const QString& name) const {
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

void TNxMemTable::CheckActive() const {
    if (!Active()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
}

// Opening an open table changes nothing. Otherwise the table starts empty, in browse state, with
// no current record.
void TNxMemTable::Open() {
    if (Active()) {
        return;
    }
    beginResetModel();
    FRecords.clear();
    FCurrent = -1;
    FState = TDataSetState::dsBrowse;
    endResetModel();
    emit StateChanged();
}

// No check for an open table: closing drops any unposted buffer without running BeforeCancel.
void TNxMemTable::Close() {
    beginResetModel();
    FRecords.clear();
    FBuffer.clear();
    FCurrent = -1;
    FModified = false;
    FState = TDataSetState::dsInactive;
    endResetModel();
    emit StateChanged();
}

// Signals and the indicator refresh only on a real change.
void TNxMemTable::SetState(TDataSetState state) {
    if (FState != state) {
        FState = state;
        IndicatorChanged();
        emit StateChanged();
    }
}

// Fires only when the position differs; RemoveRecord and SortOn first set -2 to force the signal.
void TNxMemTable::SetCurrent(int position) {
    if (FCurrent != position) {
        FCurrent = position;
        IndicatorChanged();
        emit CurrentChanged(position);
    }
}

// Staying on the current record returns before CheckBrowseMode, so an open edit stays open. A real
// move posts or cancels first, and only then checks the range, so a bad position can still have
// posted the pending edit.
void TNxMemTable::SetRecNo(int position) {
    CheckActive();
    if (position == FCurrent) {
        return;
    }
    CheckBrowseMode();
    if (position < 0 || position >= RecordCount()) {
        throw EDatabaseError(QStringLiteral("Record %1 out of range").arg(position));
    }
    SetCurrent(position);
}

void TNxMemTable::First() {
    if (!IsEmpty()) {
        SetRecNo(0);
    }
}

// Ids start at 1 (FNextId), so 0 means there is no current record.
qint64 TNxMemTable::RecordId() const {
    return FCurrent < 0 ? 0 : RecordIdAt(FCurrent);
}

qint64 TNxMemTable::RecordIdAt(int position) const {
    return FRecords.at(static_cast<std::size_t>(position)).Id;
}

int TNxMemTable::PositionOfId(qint64 id) const {
    for (std::size_t i = 0; i < FRecords.size(); ++i) {
        if (FRecords[i].Id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The current row reads from the buffer while editing or inserting, so grids and FieldValue show
// unposted changes.
const std::vector<QVariant>& TNxMemTable::ValuesAt(int position) const {
    if (position == FCurrent &&
        (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)) {
        return FBuffer;
    }
    return FRecords.at(static_cast<std::size_t>(position)).Values;
}

QVariant TNxMemTable::FieldValue(const QString& name) const {
    // The name is checked first, so an unknown field throws even when there is no current record.
    const int field = FieldIndex(name);
    if (FCurrent < 0) {
        return {};
    }
    return ValuesAt(FCurrent)[static_cast<std::size_t>(field)];
}

QVariant TNxMemTable::Converted(int field, const QVariant& value) const {
    // Null and empty text both mean an empty field, whatever its type.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
        return {};
    }
    switch (FFields[static_cast<std::size_t>(field)].Type) {
        // "12" gives 12; text toInt cannot read, such as "abc", raises EConvertError.
        case TFieldType::ftInteger: {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok) {
                throw EConvertError(
                    QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
            }
            return number;
        }
        case TFieldType::ftTime: {
            // A QTime passes only when valid; any other value goes through its text to ParseTime,
            // so "0830" gives 08:30.
            if (value.typeId() == QMetaType::QTime) {
                if (!value.toTime().isValid()) {
                    throw EConvertError(QStringLiteral("Invalid time"));
                }
                return value;
            }
            const std::optional<QTime> time = ParseTime(value.toString());
            if (!time) {
                throw EConvertError(
                    QStringLiteral("'%1' is not a valid time").arg(value.toString()));
            }
            return *time;
        }
    }
    // Reached only for a field type the switch does not handle.
    return {};
}

void TNxMemTable::SetFieldValue(const QString& name, const QVariant& value) {
    const int field = FieldIndex(name);
    // The name is checked before the state, so an unknown field always reports "not found" first.
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) {
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    }
    FBuffer[static_cast<std::size_t>(field)] = Converted(field, value);
    // Modified is set even when the new value equals the old one.
    FModified = true;
    emit dataChanged(index(FCurrent, field), index(FCurrent, field));
}

// CheckBrowseMode posts or cancels an edit on another record before the new row is added.
void TNxMemTable::Append() {
    CheckActive();
    CheckBrowseMode();
    const int position = RecordCount();
    beginInsertRows(QModelIndex(), position, position);
    // The new record gets the next id and one null value per field; the buffer starts as a copy of
    // it.
    FRecords.push_back({FNextId++, std::vector<QVariant>(FFields.size())});
    endInsertRows();
    FBuffer = FRecords.back().Values;
    SetCurrent(position);
    SetState(TDataSetState::dsInsert);
    // If OnNewRecord raises, the new row is removed, the table returns to browse state and the
    // error goes on.
    try {
        if (OnNewRecord) {
            OnNewRecord(*this);
        }
    } catch (...) {
        RemoveRecord(position);
        SetState(TDataSetState::dsBrowse);
        throw;
    }
    // Modified is cleared after OnNewRecord, so values it fills in do not count as a change: a new
    // record nobody touches is cancelled by CheckBrowseMode.
    FModified = false;
    // The whole row is redrawn because OnNewRecord may have filled several fields in the buffer.
    emit dataChanged(index(position, 0), index(position, columnCount() - 1));
    if (AfterInsert) {
        AfterInsert(*this);
    }
}

void TNxMemTable::Edit() {
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        return;
    }
    if (IsEmpty()) {
        Append();
        return;
    }
    // The buffer starts as a copy of the stored values, so Cancel only has to drop it.
    FBuffer = FRecords[static_cast<std::size_t>(FCurrent)].Values;
    FModified = false;
    SetState(TDataSetState::dsEdit);
}

void TNxMemTable::Post() {
    CheckActive();
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) {
        return;
    }
    // Control edits are pulled in before BeforePost sees the buffer. If UpdateRecord or BeforePost
    // raises, the record stays in its state with its buffer.
    UpdateRecord();
    if (BeforePost) {
        BeforePost(*this);
    }
    FRecords[static_cast<std::size_t>(FCurrent)].Values = FBuffer;
    FModified = false;
    SetState(TDataSetState::dsBrowse);
    emit dataChanged(index(FCurrent, 0), index(FCurrent, columnCount() - 1));
    if (AfterPost) {
        AfterPost(*this);
    }
}

// The record that slides into the removed position becomes current, or the last one: removing
// position 4 of 5 makes 3 current, and removing the only record gives -1. Setting -2 first makes
// SetCurrent signal even when the position number stays the same.
void TNxMemTable::RemoveRecord(int position) {
    beginRemoveRows(QModelIndex(), position, position);
    FRecords.erase(FRecords.begin() + position);
    endRemoveRows();
    const int current = std::min(position, RecordCount() - 1);
    FCurrent = -2;  // always tell: another record is current now
    SetCurrent(current);
}

void TNxMemTable::Cancel() {
    CheckActive();
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) {
        return;
    }
    // BeforeCancel may raise and so keep the record in its state.
    if (BeforeCancel) {
        BeforeCancel(*this);
    }
    const bool inserting = FState == TDataSetState::dsInsert;
    FModified = false;
    // Browse state comes first, so the row is read from the stored values and no longer from the
    // buffer before it is redrawn or removed.
    SetState(TDataSetState::dsBrowse);
    if (inserting) {
        RemoveRecord(FCurrent);
    } else {
        emit dataChanged(index(FCurrent, 0), index(FCurrent, columnCount() - 1));
    }
}

void TNxMemTable::Delete() {
    CheckActive();
    // Deleting a record being inserted is a cancel: BeforeCancel runs, not BeforeDelete.
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    }
    if (BeforeDelete) {
        BeforeDelete(*this);
    }
    FModified = false;
    // An open edit is dropped without BeforeCancel.
    SetState(TDataSetState::dsBrowse);  // changes of a record being edited go with it
    RemoveRecord(FCurrent);
}

// Links are not checked for duplicates: registering a control twice calls it twice.
void TNxMemTable::AddDataLink(QObject* control, std::function<void()> updateRecord) {
    FDataLinks.push_back({control, std::move(updateRecord)});
}

void TNxMemTable::UpdateRecord() {
    // The flag stops reentry, since a link's callback may end up in Post or CheckBrowseMode, which
    // call this again.
    if (FUpdatingRecord || (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)) {
        return;
    }
    FUpdatingRecord = true;
    // The scope guard clears the flag even when a callback raises, so later updates still run.
    const auto updated = qScopeGuard([this] { FUpdatingRecord = false; });
    std::erase_if(FDataLinks, [](const TDataLink& link) { return link.Control.isNull(); });
    // Links whose control is gone are pruned first; the loop runs over a copy, so callbacks may
    // add or remove links, and each control is checked again before its call.
    const std::vector<TDataLink> links = FDataLinks;  // a link may add or end links
    for (const TDataLink& link : links) {
        if (link.Control) {
            link.UpdateRecord();
        }
    }
}

// Only a conversion failure means "no"; any other exception is passed on.
bool TNxMemTable::Accepts(int field, const QVariant& value) const {
    try {
        Converted(field, value);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

void TNxMemTable::CheckBrowseMode() {
    // In browse state nothing happens.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        UpdateRecord();
        if (FModified) {
            Post();
        } else {
            Cancel();
        }
    }
}

// Fields stay and the table stays open; an unposted buffer is dropped without events, and
// CurrentChanged(-1) is sent directly because SetCurrent is bypassed.
void TNxMemTable::EmptyTable() {
    CheckActive();
    beginResetModel();
    FRecords.clear();
    FBuffer.clear();
    FModified = false;
    FState = TDataSetState::dsBrowse;
    FCurrent = -1;
    endResetModel();
    emit StateChanged();
    emit CurrentChanged(-1);
}

void TNxMemTable::SortOn(const QString& fieldName, bool descending) {
    CheckActive();
    const auto field = static_cast<std::size_t>(FieldIndex(fieldName));
    const qint64 currentId = RecordId();
    // Null sorts before any value, and two nulls compare equal: null, 3, 1 ascending gives null,
    // 1, 3. Descending swaps the arguments, so nulls come last.
    const auto less = [field](const TRecord& a, const TRecord& b) {
        const QVariant& x = a.Values[field];
        const QVariant& y = b.Values[field];
        if (x.isNull() || y.isNull()) {
            return x.isNull() && !y.isNull();
        }
        return QVariant::compare(x, y) == QPartialOrdering::Less;
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The views' cells (current, selected) follow their records.
    const QModelIndexList cells = persistentIndexList();
    std::vector<qint64> cellRecords;
    for (const QModelIndex& cell : cells) {
        cellRecords.push_back(RecordIdAt(cell.row()));
    }
    if (descending) {
        // A stable sort keeps records with equal values in their earlier order.
        std::stable_sort(FRecords.begin(), FRecords.end(),
                         [&less](const TRecord& a, const TRecord& b) { return less(b, a); });
    } else {
        std::stable_sort(FRecords.begin(), FRecords.end(), less);
    }
    QModelIndexList moved;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        moved << index(PositionOfId(cellRecords[static_cast<std::size_t>(i)]), cells[i].column());
    }
    changePersistentIndexList(cells, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // With no current record nothing is set; otherwise -2 forces CurrentChanged, because the
    // indicator must move even when the new position equals the old.
    if (currentId != 0) {
        FCurrent = -2;
        SetCurrent(PositionOfId(currentId));
    }
}

int TNxMemTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordCount();
}

int TNxMemTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FieldCount();
}

QVariant TNxMemTable::data(const QModelIndex& index, int role) const {
    // Rows at or past the record count give an empty value.
    if (!index.isValid() || index.row() >= RecordCount()) {
        return {};
    }
    const QVariant& value = ValuesAt(index.row())[static_cast<std::size_t>(index.column())];
    // The edit role gives the raw value; the display role shows null as empty text and times in
    // the long time format.
    if (role == Qt::EditRole) {
        return value;
    }
    if (role == Qt::DisplayRole) {
        if (value.isNull()) {
            return QString();
        }
        if (FFields[static_cast<std::size_t>(index.column())].Type == TFieldType::ftTime) {
            return platform::LongTimeText(value.toTime());
        }
        return value.toString();
    }
    return {};
}

bool TNxMemTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    // The row becomes current first (posting or cancelling another row's edit), then edit state,
    // then the field is set. Conversion errors are raised as exceptions and never give false.
    SetRecNo(index.row());
    Edit();
    SetFieldValue(FieldName(index.column()), value);
    return true;
}

Qt::ItemFlags TNxMemTable::flags(const QModelIndex& index) const {
    // Every valid cell is editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                           : Qt::NoItemFlags;
}

// The vertical header shows text only on the current row: "*" while inserting, "I" while editing,
// an arrow in browse state.
QVariant TNxMemTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < FieldCount()
                   ? FFields[static_cast<std::size_t>(section)].DisplayLabel
                   : QString();
    }
    // The row indicator: the current record, marked by its state.
    if (section != FCurrent) {
        return QString();
    }
    switch (FState) {
        case TDataSetState::dsInsert:
            return QStringLiteral("*");
        case TDataSetState::dsEdit:
            return QStringLiteral("I");
        default:
            return QStringLiteral("\u25B6");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace orvx::components
