#pragma once

// Reading and switching the stand-in's picture-upload host from a test.

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace quindo::tests {

// GET (empty `settings`) or POST of a JSON object; the answer's object, or
// an empty one when the stand-in did not answer within ten seconds.
inline QJsonObject standinControl(const QUrl &url, const QJsonObject &settings = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    QNetworkReply *reply = nullptr;
    if (settings.isEmpty()) {
        reply = network.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = network.post(request, QJsonDocument(settings).toJson(QJsonDocument::Compact));
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

} // namespace quindo::tests
