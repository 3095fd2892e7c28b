#include "trayico.h"

#include <utility>

namespace quindo::alerts {

using namespace Qt::StringLiterals;
using platform::TrayImage;

Trayico::Trayico(platform::TrayIcon &tray, AlertContext context)
    : m_tray(tray)
    , m_context(std::move(context))
{ }

bool Trayico::exiting() const
{
    return askHook(m_context.marks.appExiting) || askHook(m_context.marks.EXits);
}

std::optional<TrayImage> Trayico::balloonImage(const QString &NetstatStr, const QString &YNOline)
{
    if (NetstatStr == u"1")
        return TrayImage::NetworkDown;
    if (YNOline == u"1")
        return TrayImage::Online;
    if (YNOline == u"0")
        return TrayImage::Invisible;
    if (YNOline == u"2")
        return TrayImage::Away;
    // An unknown presence with a known network state shows online; with
    // none the picture stays (an empty one would lose the icon).
    if (!NetstatStr.isEmpty())
        return TrayImage::Online;
    return std::nullopt;
}

bool Trayico::TrayBalloon(const QString &title, const QString &text, platform::BalloonKind kind, int timeoutMs)
{
    if (exiting())
        return false;
    const bool existed = m_tray.exists();
    const auto image = balloonImage(askHook(m_context.marks.NetstatStr), askHook(m_context.marks.YNOline));
    m_tray.balloon(image.value_or(m_tray.image()), title, title, text, kind, timeoutMs);
    if (existed && askHook(m_context.marks.dakai) && (ticked(m_context.menu.autoy) || ticked(m_context.menu.autohuifu)))
        callHook(m_context.ops.startTimer9);
    // Only a balloon that went up has an end that clears the mark again.
    if (text.isEmpty())
        return false;
    dkqp = 1;
    return true;
}

void Trayico::TraySetIcon(TrayImage image, const QString &tip)
{
    if (askHook(m_context.marks.appExiting))
        return;
    m_tray.setIcon(image, tip);
}

void Trayico::TrayDelete()
{
    if (!m_tray.exists())
        return;
    m_tray.remove();
}

} // namespace quindo::alerts
