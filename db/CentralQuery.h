#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace orvx::db {

class TDMBase;
class TOdbcHandle;

// A query on the central database, bound to its gateway's connection. It moves row by
// row; the values of the current row are typed (integers as qlonglong, floating values as
// double, exact decimals as their text, dates and times as QDate/QTime/QDateTime, text as
// QString, binary as QByteArray); a null value is a null QVariant.
class TCentralQuery {
public:
    TCentralQuery(TDMBase& owner, QString sql);
    ~TCentralQuery();
    TCentralQuery(const TCentralQuery&) = delete;
    TCentralQuery& operator=(const TCentralQuery&) = delete;

    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& sql);

    void Open();
    void Close();
    bool Active() const { return FActive; }
    bool Eof() const { return FEof; }
    void Next();

    int FieldCount() const { return static_cast<int>(FColumns.size()); }
    const QString& FieldName(int index) const { return FColumns.at(index).name; }
    // -1 when there is no such column (names compared without regard to case).
    int FieldIndex(const QString& name) const;

    const QVariant& Value(int index) const { return FRow.at(index); }
    bool IsNull(int index) const { return FRow.at(index).isNull(); }
    // Throws when the column does not exist.
    const QVariant& FieldByName(const QString& name) const;

private:
    friend class TDMBase;
    struct TColumn {
        QString name;
        int type = 0;  // the column's ODBC SQL type
    };
    void FetchRow();
    // The value of the current row's column (1-based) of the ODBC SQL type.
    QVariant ReadValue(int column, int type);
    void Detach();  // the gateway goes away first

    TDMBase* FOwner;
    QString FSQL;
    std::unique_ptr<TOdbcHandle> FStmt;  // the ODBC handles stay inside db/
    bool FActive = false;
    bool FEof = true;
    std::vector<TColumn> FColumns;
    std::vector<QVariant> FRow;
};

}  // namespace orvx::db
