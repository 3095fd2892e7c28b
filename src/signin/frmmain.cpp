#include "frmmain.h"

#include "core/jsonread.h"
#include "platform/webenginehtmlview.h"
#include "platform/webenginepage.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

QString argument(const QJsonArray &args, qsizetype index)
{
    return index < args.size() ? core::jsonValueText(args.at(index)) : QString();
}

} // namespace

FrmMain::FrmMain(core::ScriptBridge &scriptBridge, const core::ClientSettings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_scriptBridge(scriptBridge)
    , m_syncBridge(settings.hosts)
{
    setWindowTitle(u"QUINDO"_s);
    resize(1000, 700);

    m_page = new platform::WebEnginePage(QWebEngineProfile::defaultProfile(), this);
    m_view = std::make_unique<platform::WebEngineHtmlView>(this, m_page);
    setCentralWidget(m_view->widget());
    m_view->setDropEnabled(false);
    m_view->setSilent(true);

    // VBPic: the page asks to show a picture in the system's viewer.
    m_scriptBridge.addTarget(u"VBPic"_s, [](const core::BridgeRequest &request) -> core::Result<QString> {
        if (!request.data)
            return core::Error{u"no-data"_s, u"The request data is not a JSON object"_s};
        const auto address = request.data->text(u"bgturl");
        if (!address)
            return core::Error{u"missing-member"_s, u"The request has no member bgturl"_s};
        const QUrl url(*address, QUrl::StrictMode);
        // Only web addresses: a file or program address from a page would
        // run on the agent's desktop.
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
            QDesktopServices::openUrl(url);
        return QString();
    });

    registerPageOperations();
    m_syncBridge.attach(m_page);
}

FrmMain::~FrmMain() = default;

platform::HtmlView *FrmMain::WebBrowser1() const
{
    return m_view.get();
}

bool FrmMain::openWorkbench(const QUrl &url)
{
    if (!m_settings.hosts.isServiceOrigin(url))
        return false;
    m_view->navigate(url);
    return true;
}

void FrmMain::registerPageOperations()
{
    m_syncBridge.addOperation(u"VBMache"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        VBMache(argument(args, 0), page);
        return QJsonValue();
    }, {u"MyData"_s}, [this](const QJsonArray &args) { return m_scriptBridge.readsContext(argument(args, 0)); });
    m_syncBridge.addOperation(u"js"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        js(argument(args, 0), page);
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"huichuan"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        huichuan(argument(args, 0), argument(args, 1), page);
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"Utf8ToUnicode"_s, [](const QJsonArray &args, core::PageAccess &) {
        QByteArray bytes;
        const QJsonArray list = args.at(0).toArray();
        bytes.reserve(list.size());
        for (const QJsonValue &value : list)
            bytes.append(char(value.toInt() & 0xFF));
        return QJsonValue(Utf8ToUnicode(bytes));
    });
}

void FrmMain::VBMache(const QString &paras, core::PageAccess &page)
{
    m_scriptBridge.VBMache(paras, page);
}

void FrmMain::js(const QString &code, core::PageAccess &page)
{
    page.runScript(code, core::ScriptLanguage::JavaScript);
}

void FrmMain::huichuan(const QString &id, const QString &laiyuan, core::PageAccess &page)
{
    js(u"cmsg("_s + id + u',' + laiyuan + u')', page);
}

QString FrmMain::Utf8ToUnicode(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace quindo::signin
