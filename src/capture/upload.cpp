/*
 * Runs the file-sending dialog. Command1_Click asks the file dialogs for a path and shows its
 * name. Command2_Click checks the name's extension and the file's size, posts the file and a
 * submit field as a multipart form, and locks the controls. m_reply holds the pending reply and is
 * the shared sign that a send is under way. The progress and readyRead handlers abort answers over
 * MaxAnswerBytes, and replyFinished either reports a failure through showMessage or decodes the
 * answer into m_answer, hides the dialog and emits answered.
 */
#include "upload.h"

#include "capturelog.h"
#include "core/text/textcodec.h"
#include "platform/filedialogs.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringDecoder>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

const QStringList AllowedTypes
    = u"gif,jpg,png,bmp,txt,doc,docx,rar,zip,xls,xlsx,wav,wma,mp3,mid,jpeg,swf,flv"_s.split(u',');

// Percent-encodes the three characters that would end the quoted filename or its header line, so a
// name `a"b.txt` becomes `a%22b.txt`.
QString quotedFormName(QString name)
{
    // As browsers write a file name into a form's part head.
    return name.replace(u'"', u"%22"_s).replace(u'\r', u"%0D"_s).replace(u'\n', u"%0A"_s);
}

// The upload page belongs to the service and reads its form in the
// service's code page, as the capture upload to the same host does.
QByteArray encodedFormText(const QString &text, const QByteArray &codePage)
{
    // When the code page is unknown to the codec, the text goes out as UTF-8 instead of failing.
    const core::AnsiCodec codec(codePage);
    return codec.isValid() ? codec.encode(text) : text.toUtf8();
}

} // namespace

const QString Upload::TooLargeAnswer = u"您上传的文件最大不能超过5M!!"_s;

Upload::Upload(const QUrl &uploadPage, platform::FileDialogs &dialogs, QNetworkAccessManager &network, Hooks hooks,
    QWidget *parent, const QByteArray &codePage)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint
            | Qt::WindowTitleHint)
    , m_page(uploadPage)
    , m_codePage(codePage)
    , m_dialogs(dialogs)
    , m_network(network)
    , m_hooks(std::move(hooks))
{
    setWindowTitle(u"文件传送"_s);
    m_choose = new QPushButton(u"选择文件.."_s, this);
    m_name = new QLineEdit(this);
    m_name->setReadOnly(true);
    m_typesHint = new QLabel(
        u"请选择jpg、gif、png、bmp类型的图片文件，txt文本文件，doc、docx类型word文档，rar，zip类型压缩文件"_s, this);
    m_typesHint->setWordWrap(true);
    m_sizeHint = new QLabel(u" 上传文件大小不超过5M"_s, this);
    m_send = new QPushButton(u"传送"_s, this);
    m_reminder = new QLabel(u"提醒：请先选择文件"_s, this);
    m_reminder->setStyleSheet(u"color: red;"_s);
    m_reminder->hide();
    m_sending = new QLabel(u"传送中请勿关闭"_s, this);
    m_sending->hide();

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_choose, 0, 0);
    grid->addWidget(m_name, 0, 1, 1, 2);
    grid->addWidget(m_typesHint, 1, 0, 1, 3);
    grid->addWidget(m_sizeHint, 2, 0, 1, 2);
    grid->addWidget(m_reminder, 3, 0, 1, 2);
    grid->addWidget(m_sending, 3, 0, 1, 2);
    grid->addWidget(m_send, 3, 2);
    grid->setColumnStretch(1, 1);
    setFixedWidth(360);
    setSizeGripEnabled(false);

    connect(m_choose, &QPushButton::clicked, this, &Upload::Command1_Click);
    connect(m_send, &QPushButton::clicked, this, &Upload::Command2_Click);
}

Upload::~Upload()
{
    // Going away in the middle of a send says nothing: the agent closed
    // the dialog, or the program is ending.
    if (QNetworkReply *reply = m_reply) {
        // m_reply is cleared and this dialog disconnected before abort(), which emits finished, so
        // replyFinished never runs on a dialog being destroyed.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
}

bool Upload::allowedType(const QString &fileName, QString *extension)
{
    const QFileInfo info(fileName);
    // Only the part after the last dot counts, so "a.tar.gz" gives "gz" and "Report.PDF" gives
    // "pdf". A name with no dot, such as "Makefile", gives an empty extension and is refused with
    // the whole name in the message.
    const QString suffix = info.fileName().contains(u'.') ? info.suffix().toLower() : QString();
    if (extension)
        *extension = suffix;
    return !suffix.isEmpty() && AllowedTypes.contains(suffix);
}

void Upload::clearName()
{
    m_name->clear();
    m_path.clear();
}

void Upload::Command1_Click()
{
    m_reminder->hide();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const auto chosen = m_dialogs.openFileName(this, u"选择文件"_s, folder, { u"所有文件(*.*)"_s });
    if (!chosen)
        return;
    m_path = *chosen;
    const QString name = QFileInfo(m_path).fileName();
    m_name->setText(name);
    if (m_hooks.fileChosen)
        m_hooks.fileChosen(name);
}

void Upload::Command2_Click()
{
    // A click while a reply is pending is ignored, so one dialog never runs two sends.
    if (m_reply)
        return;
    if (m_name->text().isEmpty() || m_path.isEmpty()) {
        m_reminder->show();
        return;
    }
    QString extension;
    if (!allowedType(m_name->text(), &extension)) {
        m_hooks.showMessage((extension.isEmpty() ? m_name->text() : extension) + u"类型文件不能发送"_s);
        return;
    }
    auto *file = new QFile(m_path);
    if (!file->open(QIODevice::ReadOnly)) {
        m_hooks.showMessage(u"无法读取文件: "_s + file->errorString());
        delete file;
        return;
    }
    // The size is taken from the opened file; MaxBytes is 5 MiB, so 5,242,881 bytes is the first
    // size refused.
    if (file->size() > MaxBytes) {
        delete file;
        m_hooks.showMessage(u"您上传的文件过大"_s);
        return;
    }

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
        QByteArray("form-data; name=\"FileName\"; filename=\""_ba
            + encodedFormText(quotedFormName(m_name->text()), m_codePage) + "\""_ba));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream"_ba);
    // The form reads the file while it sends. Parenting the file to the form, and the form to the
    // reply below, frees both along with the reply.
    filePart.setBodyDevice(file);
    file->setParent(form);
    form->append(filePart);
    QHttpPart submit;
    submit.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"submit\""_ba);
    submit.setBody(encodedFormText(u"上传"_s, m_codePage));
    form->append(submit);

    m_sending->show();
    m_send->hide();
    m_choose->setEnabled(false);
    m_name->setEnabled(false);
    QNetworkRequest request(m_page);
    // The transfer is abandoned after 60 seconds with no data moving, which ends in finished with
    // an error.
    request.setTransferTimeout(60000);
    // Reset for each send. Only the two handlers below set it, just before aborting, so
    // replyFinished can tell a cut answer from a network error.
    m_answerTooLong = false;
    m_reply = m_network.post(request, form);
    // The network thread reads no further ahead of this one than the cap,
    // however late the progress below gets to run. The size reaches that
    // thread only once the request has started there, so it is set after
    // the start that post() has queued.
    QMetaObject::invokeMethod(
        m_reply, [reply = m_reply] { reply->setReadBufferSize(MaxAnswerBytes + 1); }, Qt::QueuedConnection);
    form->setParent(m_reply);
    connect(m_reply, &QNetworkReply::finished, this, &Upload::replyFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_reply && (received > MaxAnswerBytes || total > MaxAnswerBytes)) {
            m_answerTooLong = true;
            m_reply->abort();
        }
    });
    // Progress comes at most every so often; with the reading held at the
    // cap, the data that filled it may be the last that comes.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        // The read buffer holds up to MaxAnswerBytes + 1 bytes, so 65,537 bytes available is the
        // first count that proves the answer too long.
        if (m_reply && m_reply->bytesAvailable() > MaxAnswerBytes) {
            m_answerTooLong = true;
            m_reply->abort();
        }
    });
}

void Upload::replyFinished()
{
    // Taking and clearing m_reply first means a finished raised by the abort in closeEvent, which
    // has already cleared it, returns here at once.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any network error, a status outside 200–299 (0 when no HTTP status came), a cut answer, or
    // more than 64 KiB waiting all end as the same failure message.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299 || m_answerTooLong
        || reply->bytesAvailable() > MaxAnswerBytes) {
        qCWarning(lcCapture) << "file upload failed:" << reply->error() << status
                             << (m_answerTooLong ? "answer too long" : "");
        unlock();
        m_hooks.showMessage(u"文件传送失败，请稍后再试"_s);
        return;
    }
    const QByteArray body = reply->read(MaxAnswerBytes);
    // The server's charset wins over the code page. For "text/plain; charset=utf-8; x=1", the text
    // after "charset=" (8 characters) up to the next ';' gives "utf-8".
    QString charset = QString::fromLatin1(m_codePage);
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (const qsizetype at = type.indexOf(u"charset="_s, 0, Qt::CaseInsensitive); at >= 0)
        charset = type.mid(at + 8).section(u';', 0, 0).trimmed();
    QStringDecoder decoder(charset.toLatin1().constData());
    m_answer = (decoder.isValid() ? decoder.decode(body) : QString::fromUtf8(body)).trimmed();
    unlock();
    // The dialog hides before answered is emitted, so a listener finds it hidden and can read
    // answer().
    hide();
    Q_EMIT answered();
}

void Upload::unlock()
{
    m_sending->hide();
    m_send->show();
    m_name->setEnabled(true);
    m_send->setEnabled(true);
    m_choose->setEnabled(true);
}

void Upload::closeEvent(QCloseEvent *event)
{
    // Closing ends a sending under way; nothing of it is left behind.
    if (m_reply) {
        // m_reply is cleared before abort(), so the finished that follows returns early in
        // replyFinished; unlock runs here instead to bring the controls back.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
        unlock();
    }
    QDialog::closeEvent(event);
}

} // namespace quindo::capture
