#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

namespace quindo::core {

// CWxFileUp: builds a multipart/form-data body in memory and posts it, for
// the picture upload to WeChat's media store.
//
// The layout is the one the media store has always been sent: the body
// keeps two extra dashes in front that are left out when it is sent, so a
// form works when it is one text field followed by one file field (the
// only shape the upload uses). Every text of the body is written in the
// builder's charset; file bytes go unchanged.
class CWxFileUp
{
public:
    // An index drawn uniformly from [0, bound); tests fix it.
    using RandomIndex = std::function<int(int bound)>;
    // Sends the body with the given Content-Type and answers the response
    // bytes; any failure is an error.
    using Poster
        = std::function<Result<QByteArray>(const QUrl &address, const QByteArray &contentType, const QByteArray &body)>;

    // The boundary is drawn here, once per builder.
    explicit CWxFileUp(const RandomIndex &random = {});

    // Write-only property: the charset of every later field and of the
    // answer ("GBK" until set).
    void Charset(const QString &name);

    // --B, the disposition line with the name, a blank line, the value.
    [[nodiscard]] Result<void> AddForm(const QString &name, const QString &value);
    // B, the disposition line with name and file name, the content type, a
    // blank line, then `data` unchanged.
    [[nodiscard]] Result<void> AddFile(
        const QString &name, const QString &fileName, const QString &contentType, const QByteArray &data);
    // The same with the contents of the file at `path`.
    [[nodiscard]] Result<void> AddFile(
        const QString &name, const QString &fileName, const QString &contentType, const QString &path);

    // Appends the closing delimiter, posts the body without its first two
    // bytes and answers the response read in the builder's charset. A
    // second call (a retry with a new address) appends a second closing
    // delimiter, which receivers ignore as epilogue.
    [[nodiscard]] Result<QString> Upload(const QUrl &address, const Poster &post);

    // B: 29 dashes, "7da" and ten random letters or digits.
    const QByteArray &boundary() const { return m_boundary; }
    // H, the boundary announced in the Content-Type: B without its first
    // two dashes.
    QByteArray headerBoundary() const { return m_boundary.mid(2); }
    // Every byte so far, including the two that are not sent.
    const QByteArray &body() const { return m_body; }
    const QString &charset() const { return m_charset; }

private:
    Result<void> appendText(const QString &text);

    QString m_charset = QStringLiteral("GBK");
    QByteArray m_boundary;
    QByteArray m_body;
};

} // namespace quindo::core
