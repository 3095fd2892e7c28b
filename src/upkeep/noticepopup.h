#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::upkeep {

// What the workbench page says of the signed-in user: "kuse" the account's
// main ID, "use" the user's ID, "weblgurl" the service's web sign-in.
struct NoticeAccount
{
    QString kuse;
    QString use;
    QString weblgurl;
    // The account's main administrator.
    bool isAdministrator() const { return !use.isEmpty() && use == kuse; }
};

// What a click on a notice link does: open an address, or show a message.
struct NoticeLinkAction
{
    std::optional<QString> address;
    QString message;
};

// The notice popups Form1 ("QUINDO通知") and Form3 ("友情提醒"): a title
// line, four text lines, two links and a close area, in the lower right
// corner of the screen, in front of everything.
class NoticePopup final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize SizeTwips{4580, 3130};
    // Label2(0) is narrower than the three lines below it.
    static constexpr std::array<int, 4> LineLimitsTwips{3890, 3980, 3980, 3980};
    // Characters of a notice considered for the lines.
    static constexpr int NoticeChars = 95;

    enum class Link { Label3, Label4 };

    explicit NoticePopup(const QString &caption, QWidget *parent = nullptr);
    ~NoticePopup() override;

    void setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen);

    // gonggaoID: the notice's identifier.
    QString gonggaoID;

    // Fills the four lines from `text`: each character goes to the first
    // line still narrower than its limit; characters that find none are
    // dropped. `widthTwips` measures a line's text.
    static std::array<QString, 4> fillLines(const QString &text, const std::function<int(const QString &)> &widthTwips);
    // fillLines with this popup's font, into Label2(0) to Label2(3).
    void fillText(const QString &text);
    // Empties the first `count` lines.
    void clearLines(int count);
    void setTitle(const QString &title);
    // The captions and picture of an offer ("购买", "查看详情", the cart) or
    // an ordinary notice ("查看", "更多通知", the magnifier).
    void setOffer(bool offer);
    bool isOffer() const { return m_offer; }
    // A news page instead of a service notice (Form3).
    void setNews();
    // Lower right corner: 100 twips from the screen's right edge, the
    // bottom 4 % of the screen's height above its bottom edge.
    void placeInCorner();
    static QPoint cornerPlace(const QRect &screen, const QSize &size, qreal dpi);

    // What a link does for an account, from the popup's notice.
    static NoticeLinkAction linkAction(Link link, bool offer, const NoticeAccount &account, const QString &gonggaoID,
                                       const QString &adUrl, const QString &moreUrl);

    QLabel *Label5() const { return m_title; } // title line
    QLabel *Label2(int index) const { return m_lines.at(std::size_t(index)); }
    QLabel *Label6() const { return m_caption; }
    QLabel *Label3() const { return m_link3; } // "查看" / "购买"
    QLabel *Label4() const { return m_link4; } // "更多通知" / "查看详情"
    QLabel *Label1() const { return m_closeArea; } // close area
    QLabel *Image1() const { return m_closePicture; } // close picture, shown while the pointer is on Label1
    QLabel *gouwuches() const { return m_cart; }
    QLabel *fangdajings() const { return m_magnifier; }

Q_SIGNALS:
    void linkClicked(quindo::upkeep::NoticePopup::Link link);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLabel *addLabel(const QRect &twips, const QString &text = {});
    void relayout();
    qreal dpi() const;
    int widthTwips(const QString &text) const;

    std::shared_ptr<const windowkit::ScreenMetrics> m_screen;
    QList<std::pair<QLabel *, QRect>> m_placed;
    QLabel *m_caption;
    QLabel *m_title;
    std::array<QLabel *, 4> m_lines{};
    QLabel *m_link3;
    QLabel *m_link4;
    QLabel *m_closeArea;
    QLabel *m_closePicture;
    QLabel *m_cart;
    QLabel *m_magnifier;
    bool m_offer = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace quindo::upkeep
