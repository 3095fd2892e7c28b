#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace quindo::platform {
class HtmlView;
}

namespace quindo::upkeep {

// The members of the notices page's script object `ad`.
struct AdNotice
{
    QString last_version; // the newest program version
    QString upgrade_url; // where the new version is offered
    QString Delay; // ms before the notice popup shows after sign-in
    QString anniu_leixing; // "1" an offer notice, else an ordinary one
    QString ad_id;
    QString ad_title;
    QString ad_url;
    QString content;
    QString more_url;

    bool isOffer() const { return anniu_leixing == u"1"; }
};

// Reads `ad` of the page in `view`; `done` gets nullopt when the page has
// no `ad` object.
void readAdNotice(platform::HtmlView &view, std::function<void(std::optional<AdNotice>)> done);

// The notices page "/ad.jsp" of the login host in a hidden view
// (WebBrowser4), read by a polling timer (Timer4) until it gives what the
// caller needs. The polling is bounded: a page that never completes, or
// never names a version when one is needed, ends in failed().
class NoticesPage final : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollMs = 100;
    static constexpr int LimitMs = 20000;

    NoticesPage(platform::HtmlView &view, const QUrl &address, QObject *parent = nullptr);

    // The bound of one fetch (tests make it short).
    void setLimitMs(int ms) { m_limitMs = ms; }
    // Loads the page and polls it; `needVersion`: only an `ad` with a
    // last_version will do.
    void fetch(bool needVersion);
    bool isRunning() const { return m_timer.isActive(); }
    // The last `ad` read in this run.
    const std::optional<AdNotice> &last() const { return m_last; }
    const QUrl &address() const { return m_address; }
    QTimer *Timer4() { return &m_timer; }

Q_SIGNALS:
    void ready(const quindo::upkeep::AdNotice &notice);
    void failed();

private:
    void poll();

    platform::HtmlView &m_view;
    QUrl m_address;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    int m_limitMs = LimitMs;
    bool m_needVersion = false;
    bool m_loaded = false;
    bool m_reading = false;
    quint64 m_fetch = 0;
    std::optional<AdNotice> m_last;
};

} // namespace quindo::upkeep
