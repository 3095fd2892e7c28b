#pragma once

#include "core/result.h"

#include <QDialog>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;

namespace quindo::platform {
class FileDialogs;
}

namespace quindo::capture {

// Upload: the small always-on-top dialog "文件传送" through which the agent
// sends a file into the conversation. It posts the chosen file to the
// service's upload page as that page's form does ("FileName", "submit")
// and keeps the page's plain-text answer for the main window's Timer13.
class Upload final : public QDialog
{
    Q_OBJECT

public:
    struct Hooks
    {
        // The chosen file's name for the workbench page's "file_name".
        std::function<void(const QString &name)> fileChosen;
        // A message for the agent.
        std::function<void(const QString &text)> showMessage;
    };

    static constexpr qint64 MaxBytes = 5 * 1024 * 1024;
    // The page answers with a file's path or a short message; a longer
    // answer is no answer of the page.
    static constexpr qint64 MaxAnswerBytes = 64 * 1024;
    // The page host's answer to a file above the limit.
    static const QString TooLargeAnswer;

    // `codePage`: the service's code page, in which the page reads the file's name.
    Upload(const QUrl &uploadPage, platform::FileDialogs &dialogs, QNetworkAccessManager &network, Hooks hooks,
        QWidget *parent = nullptr, const QByteArray &codePage = QByteArrayLiteral("GBK"));
    ~Upload() override;

    // Whether the name's real extension is one of the allowed types
    // (case does not matter); the extension in lower case either way.
    static bool allowedType(const QString &fileName, QString *extension = nullptr);

    QPushButton *Command1() const { return m_choose; }
    QLineEdit *Text1() const { return m_name; }
    QLabel *Label1() const { return m_typesHint; }
    QLabel *Label3() const { return m_sizeHint; }
    QPushButton *Command2() const { return m_send; }
    QLabel *Label4() const { return m_reminder; }
    QLabel *Label2() const { return m_sending; }
    const QUrl &uploadPage() const { return m_page; }
    bool isSending() const { return m_reply != nullptr; }

    // The page's answer once a sending ended; empty before.
    const QString &answer() const { return m_answer; }
    void clearName();

    void Command1_Click();
    void Command2_Click();

Q_SIGNALS:
    // The page answered; the dialog hides itself.
    void answered();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void replyFinished();
    void unlock();

    QUrl m_page;
    QByteArray m_codePage;
    platform::FileDialogs &m_dialogs;
    QNetworkAccessManager &m_network;
    Hooks m_hooks;
    QString m_path;
    QString m_answer;
    QPointer<QNetworkReply> m_reply;
    bool m_answerTooLong = false;

    QPushButton *m_choose = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_typesHint = nullptr;
    QLabel *m_sizeHint = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_reminder = nullptr;
    QLabel *m_sending = nullptr;
};

} // namespace quindo::capture
