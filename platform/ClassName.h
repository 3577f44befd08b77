#pragma once

#include <QMetaObject>
#include <QString>

namespace orvx::platform {

// The class name without its namespaces, as the class calls itself ("TMainForm" for
// orvx::app::TMainForm): the name of a window in messages and in its registry keys.
inline QString PlainClassName(const QMetaObject* meta) {
    const QString name = QString::fromLatin1(meta->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

}  // namespace orvx::platform
