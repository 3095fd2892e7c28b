#pragma once

#include "core/store/localdb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace quindo::tests {

// A fresh store in a temporary folder, opened.
struct StoreFixture
{
    QTemporaryDir dir;
    std::unique_ptr<core::LocalDb> db;

    StoreFixture()
    {
        db = std::make_unique<core::LocalDb>(dir.filePath(QStringLiteral("ldb.dll")));
        auto opened = db->open();
        if (!opened)
            qFatal("cannot open the test store: %s", qPrintable(opened.error().message));
    }

    // One column of every row of a query, as text, for comparisons.
    QStringList column(const QString &statement)
    {
        const bool wasOpen = db->isOpen();
        if (!wasOpen)
            (void)db->open();
        QSqlQuery query(db->database());
        QStringList values;
        if (!query.exec(statement))
            qFatal("query failed: %s", qPrintable(statement));
        while (query.next())
            values.append(query.value(0).toString());
        if (!wasOpen)
            db->close();
        return values;
    }
};

} // namespace quindo::tests
