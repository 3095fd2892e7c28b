/*
 * Loads the notices page in a hidden view and reads its script object `ad` one member at a time.
 * fetch navigates and starts a 100 ms timer; completion of the top-level document marks the page
 * loaded, and each tick after that starts at most one read. Polling ends in ready when a read
 * gives a usable notice, or in failed when the time bound passes or the renderer ends. A fetch
 * counter and the timer's state make late answers from an earlier or stopped fetch be dropped.
 */
#include "noticespage.h"

#include "platform/htmlview.h"

#include <QPointer>

#include <memory>

namespace quindo::upkeep {

using namespace Qt::StringLiterals;

// Sends one request per member. A member answered with nullopt leaves its field empty, and done is
// called from the callback of the last member requested; done gets nullopt if no member answered.
void readAdNotice(platform::HtmlView &view, std::function<void(std::optional<AdNotice>)> done)
{
    struct Read
    {
        AdNotice notice;
        bool any = false;
    };
    // Shared because the callbacks outlive this call.
    auto read = std::make_shared<Read>();
    const std::pair<const char16_t *, QString AdNotice::*> members[] = {
        {u"last_version", &AdNotice::last_version}, {u"upgrade_url", &AdNotice::upgrade_url},
        {u"Delay", &AdNotice::Delay},               {u"anniu_leixing", &AdNotice::anniu_leixing},
        {u"ad_id", &AdNotice::ad_id},               {u"ad_title", &AdNotice::ad_title},
        {u"ad_url", &AdNotice::ad_url},             {u"content", &AdNotice::content},
        {u"more_url", &AdNotice::more_url},
    };
    const std::size_t count = std::size(members);
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        auto field = members[i].second;
        view.pageObjectMember(u"ad"_s, QString::fromUtf16(members[i].first),
                              [read, field, last, done](std::optional<QString> value) {
            if (value) {
                read->notice.*field = *value;
                read->any = true;
            }
            if (last)
                done(read->any ? std::optional<AdNotice>(read->notice) : std::nullopt);
        });
    }
}

NoticesPage::NoticesPage(platform::HtmlView &view, const QUrl &address, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_address(address)
{
    // At 100 ms and the default 20000 ms bound, a fetch polls up to about 200 times.
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &NoticesPage::poll);
    connect(&m_view, &platform::HtmlView::documentComplete, this, [this](const QUrl &, bool topLevel) {
        // Only the top-level document counts; a subframe finishing does not mark the page read.
        if (topLevel)
            m_loaded = true;
    });
    // A page whose renderer ended answers nothing more: the fetch fails now
    // rather than at its bound.
    connect(&m_view, &platform::HtmlView::renderProcessEnded, this, [this] {
        // Only a fetch still polling reports failure, so failed is not emitted twice.
        if (!m_timer.isActive())
            return;
        m_timer.stop();
        Q_EMIT failed();
    });
}

void NoticesPage::fetch(bool needVersion)
{
    // A new number makes answers still pending from the previous fetch be ignored.
    ++m_fetch;
    m_needVersion = needVersion;
    m_loaded = false;
    m_reading = false;
    m_elapsed.start();
    m_view.navigate(m_address);
    m_timer.start();
}

void NoticesPage::poll()
{
    // The bound is checked first, so a page that never completes still ends in failed.
    if (m_elapsed.hasExpired(m_limitMs)) {
        m_timer.stop();
        m_view.stop();
        Q_EMIT failed();
        return;
    }
    // A read still running is not doubled.
    if (!m_loaded || m_reading)
        return;
    m_reading = true;
    const quint64 fetch = m_fetch;
    QPointer<NoticesPage> self(this);
    readAdNotice(m_view, [self, fetch](std::optional<AdNotice> notice) {
        // Dropped if the page object is gone, a newer fetch started, or polling already ended in
        // ready or failed.
        if (!self || self->m_fetch != fetch || !self->m_timer.isActive())
            return;
        // Clearing the flag lets the next tick read again.
        self->m_reading = false;
        // An `ad` without a version keeps the check polling until the bound.
        if (!notice || (self->m_needVersion && notice->last_version.trimmed().isEmpty()))
            return;
        self->m_timer.stop();
        self->m_last = notice;
        Q_EMIT self->ready(*notice);
    });
}

} // namespace quindo::upkeep
