#pragma once

#include "core/bridge/pageaccess.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace quindo::tests {

// A page for the bridge: elements with values, and a record of every
// statement the client ran in it, already in its JavaScript form.
class FakePageAccess final : public core::PageAccess
{
public:
    QHash<QString, QString> elements;
    QStringList scripts;
    QStringList reads;

    FakePageAccess()
    {
        elements.insert(QStringLiteral("VbData"), QString());
        elements.insert(QStringLiteral("MyData"), QString());
    }

    std::optional<QString> elementValue(const QString &nameOrId) override
    {
        reads.append(nameOrId);
        const auto it = elements.constFind(nameOrId);
        return it == elements.cend() ? std::nullopt : std::optional<QString>(*it);
    }

    void setElementValue(const QString &nameOrId, const QString &value) override
    {
        const auto it = elements.find(nameOrId);
        if (it != elements.end())
            *it = value;
    }

    void runScript(const QString &code, core::ScriptLanguage language) override
    {
        scripts.append(core::scriptStatement(code, language));
    }
};

} // namespace quindo::tests
