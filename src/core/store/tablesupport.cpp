#include "core/store/tablesupport.h"

#include "core/store/localdb.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"

#include <QSqlError>
#include <QSqlRecord>

namespace quindo::core {

Error missingMember(QStringView name)
{
    return Error{QStringLiteral("missing-member"), u"The request has no member " + name.toString()};
}

Error notANumber(QStringView name)
{
    return Error{QStringLiteral("not-a-number"), u"The member " + name.toString() + u" is not a number"};
}

Result<QString> member(const JsonObject &object, QStringView name)
{
    auto value = object.text(name);
    if (!value)
        return missingMember(name);
    return *std::move(value);
}

Result<QVariant> numberMember(const JsonObject &object, QStringView name)
{
    const auto text = object.text(name);
    if (!text)
        return missingMember(name);
    const auto number = sqlNumberOrNull(*text);
    if (!number)
        return notANumber(name);
    return *number;
}

Result<Owner> Owner::read(const JsonObject &object)
{
    const auto userId = object.text(u"Wxuserid");
    if (!userId)
        return missingMember(u"Wxuserid");
    const auto number = object.text(u"Iid");
    if (!number)
        return missingMember(u"Iid");
    return from(*userId, *number);
}

Result<Owner> Owner::from(const QString &userId, const QString &number)
{
    const auto value = sqlNumber(number);
    if (!value)
        return notANumber(u"Iid");
    return Owner{userId, *value, number};
}

Result<QVariantList> rowValues(const JsonObject &object, std::initializer_list<Column> columns)
{
    QVariantList values;
    values.reserve(qsizetype(columns.size()));
    for (const Column &column : columns) {
        const auto text = object.text(column.name);
        if (!text)
            return missingMember(column.name);
        if (!column.bare) {
            values.append(*text);
            continue;
        }
        const auto number = sqlNumberOrNull(*text);
        if (!number)
            return notANumber(column.name);
        values.append(*number);
    }
    return values;
}

Result<QSqlQuery *> Statements::run(const QString &statement, const QVariantList &values)
{
    auto it = m_prepared.find(statement);
    if (it == m_prepared.end()) {
        QSqlQuery query(m_database);
        query.setForwardOnly(true);
        if (!query.prepare(statement))
            return Error{QStringLiteral("database"), query.lastError().text()};
        it = m_prepared.insert(statement, std::move(query));
    }
    QSqlQuery &query = *it;
    query.finish();
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), bindable(values.at(i)));
    if (!query.exec())
        return Error{QStringLiteral("database"), query.lastError().text()};
    return &query;
}

void writeColumns(RecordWriter &writer, const QSqlQuery &query, const QStringList &keys)
{
    const QSqlRecord record = query.record();
    writer.begin();
    for (const QString &key : keys) {
        const int index = record.indexOf(key);
        writer.add(key, index < 0 ? QString() : sqlValueText(query.value(index)));
    }
    writer.end();
}

} // namespace quindo::core
