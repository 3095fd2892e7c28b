#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class QWidget;

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::alerts {

// showtishi: the tip window. It holds three cards that appear one at a time
// at the lower right corner of the screen and fade in and out: a fixed-text
// card (new message, visitor, call), the waiting-customers card with a count
// that blinks until the agent attends to it, and a WeChat card. The window
// itself is never seen; each card is a topmost tool window of its own.
//
// Fading uses real window opacity where the desktop composites; elsewhere a
// card is simply shown at the start of a fade-in and hidden at the end of a
// fade-out.
class Showtishi final : public QObject
{
    Q_OBJECT

public:
    // What the tip window asks of the main window and the page.
    struct Hooks
    {
        std::function<void(const QString &statement)> js; // runs one statement in the workbench page
        std::function<void()> StopIm; // stops the flashing alert
        std::function<void()> gaibianchuangtai; // puts the presence icon and tip back
        std::function<void()> showform1; // shows the main window as its mode wants
        std::function<void()> qk_dh; // clears the conversation prompt
        std::function<void()> resetBiaojitiaoshu; // puts the waiting count back to 1
        std::function<bool()> exiting; // appExiting: while true nothing here acts
    };

    struct Intervals
    {
        // Timer1: one step of 4 in 255. A fade is meant to take about a
        // second, not the 64 ms that a literal 1 ms step would give.
        int fadeStepMs = 15;
        int blinkMs = 6000; // Timer2
        int lifetimeMs = 7000; // Timer3
        int mouseWatchMs = 50; // Timer4
    };

    // Picture1(i): the card indices.
    enum Card { FixedTextCard = 0, WaitingCard = 1, WeChatCard = 2 };
    // Background of the fixed-text card: Image4, Image5, Image2 or none.
    enum class Background { None, Message, VisitorOnline, Call };
    // Mouse over the waiting card, as the mouse watch saw it last.
    enum class Hover { None, Over, Left };

    static constexpr int OpaqueAlpha = 255;
    static constexpr int FadeStep = 4;
    // Sizes at design (twips); the waiting card takes the size of its picture.
    static constexpr QSize FixedTextCardTwips{ 3105, 810 };
    static constexpr QSize WaitingCardTwips{ 4575, 1200 };
    static constexpr QSize WeChatCardTwips{ 3105, 810 };
    static inline const QString ClearSound = QStringLiteral("qdclient.clear_sound()");
    static inline const QString WaitingText = QStringLiteral("您有客户未回复,请及时处理");

    explicit Showtishi(Hooks hooks, QObject *parent = nullptr);
    ~Showtishi() override;

    // A fixed screen for sizes and placement; by default the primary screen.
    void setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen);
    void setIntervals(const Intervals &intervals);
    // The main window, whose corner a card must not cover: a card whose
    // corner place lies over it goes just above it (or beside it).
    void setAvoidWindow(QWidget *window) { m_avoid = window; }
    void setCursorSource(std::function<QPoint()> cursorPos);
    // Whether fades use window opacity; by default desktopComposites().
    void setCompositingCheck(std::function<bool()> composites);

    // The background the main window's showtishi1 picks for a message text:
    // only these exact texts have one.
    static Background backgroundFor(const QString &text);
    // The words the fixed-text card shows for a text of showtishi1: its
    // background's, or the text itself when it counts more than one.
    static QString captionFor(const QString &text);

    // The cards as showtishi1 shows them. Each starts the tip window afresh.
    // Fixed-text card with its background; lives for Timer3, then fades out.
    // `caption`: the card's words; by default those of its background.
    void showFixedTextCard(Background background, const QString &caption = {});
    // The WeChat card; lives for Timer3 too.
    void showWeChatCard();
    // The waiting-customers card with `count` (Label5) and "QUINDO昵称："
    // and `nickname` (Label4); blinks on Timer2 and watches the mouse on Timer4.
    void showWaitingCard(int count, const QString &nickname);
    // Whether the waiting card is up (Timer2 or Timer4 running): a further
    // tip then only raises its count.
    bool waitingCardUp() const;
    // Whether it blinks (Timer2 running).
    bool blinking() const;
    // Label5: the count shown on the waiting card.
    void setCount(int count);

    // biaojitp: records the card in use.
    void biaojitp(int aa1);
    // load1: fades the card in use in from nothing.
    void load1();
    // weizhi1: records the waiting card's size in pixels for the mouse watch.
    void weizhi1();
    // unloadf: shows the main window, silences the page and closes.
    void unloadf();
    // Closes the tip window: stops its timers and destroys the cards.
    void close();
    bool isLoaded() const { return m_loaded; }

    // The conversation prompt takes the corner: every card stays hidden
    // until it goes, also cards shown meanwhile.
    void hideCardsForPrompt();
    // The prompt went away: the card in use comes back if it still has time,
    // the waiting card while it is up, the others within their lifetime.
    void showCardsAfterPrompt();
    bool promptHasCorner() const { return m_promptHasCorner; }
    // Puts the cards that are up in front, when the main window leaves the
    // topmost band.
    void raiseCards();
    // Stops the mouse watch (Timer4).
    void stopMouseWatch();

    // Timer ticks, also for tests that step them.
    void fadeStep(); // Timer1
    void blinkTick(); // Timer2
    void lifetimeEnded(); // Timer3
    void mouseWatchTick(); // Timer4

    // State, for the main window and tests.
    int aa1() const { return m_aa1; } // card in use
    int bb() const { return m_bb; } // blink sign: fade out next when 0 or less
    bool showfrm() const { return m_showfrm; } // true while fading in or shown
    int opacity() const { return m_opacity; } // 0 to 255
    Hover hover() const { return m_hover; }
    bool composites() const;

    // Controls; nullptr while the tip window is closed.
    QWidget *Picture1(int index) const;
    QLabel *Label2() const { return m_waitingLine; } // "您有客户未回复,请及时处理"
    QLabel *Label4() const { return m_nickname; } // nickname line
    QLabel *Label5() const { return m_count; } // waiting count
    QLabel *Label6() const { return m_waitingClose; } // close area of the waiting card
    QLabel *Image3() const { return m_closeMark; } // close mark, shown while the mouse is on Label6
    QLabel *Label8() const { return m_fixedTextClose; } // close area of the fixed-text card
    QLabel *Label7() const { return m_weChatClose; } // close area of the WeChat card
    QLabel *Label11() const { return m_weChatText; } // text area of the WeChat card
    QTimer *Timer1() const { return m_fadeTimer; }
    QTimer *Timer2() const { return m_blinkTimer; }
    QTimer *Timer3() const { return m_lifetimeTimer; }
    QTimer *Timer4() const { return m_mouseWatchTimer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void highlightCloseMark(bool lit);
    void keepOffWindow(QWidget *card, const windowkit::ScreenMetrics &screen);
    void load();
    void placeCard(int index);
    void startFadeOut();
    void finishFadeOut();
    void applyOpacity();
    QWidget *cardInUse() const;
    bool acting() const;
    void runJs(const QString &statement) const;
    void call(const std::function<void()> &hook) const;
    qreal dpi() const;
    bool handleClick(QObject *watched);

    Hooks m_hooks;
    Intervals m_intervals;
    std::shared_ptr<const windowkit::ScreenMetrics> m_fixedScreen;
    QPointer<QWidget> m_avoid;
    std::function<QPoint()> m_cursorPos;
    std::function<bool()> m_composites;

    QTimer *m_fadeTimer;
    QTimer *m_blinkTimer;
    QTimer *m_lifetimeTimer;
    QTimer *m_mouseWatchTimer;

    bool m_loaded = false;
    std::array<QPointer<QWidget>, 3> m_cards;
    QLabel *m_waitingLine = nullptr;
    QLabel *m_nickname = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_waitingClose = nullptr;
    QLabel *m_closeMark = nullptr;
    QLabel *m_fixedTextClose = nullptr;
    QLabel *m_weChatClose = nullptr;
    QLabel *m_weChatText = nullptr;

    int m_aa1 = 0;
    int m_bb = 1;
    bool m_showfrm = true;
    int m_opacity = 0;
    Hover m_hover = Hover::None;
    QSize m_waitingCardPixels;
    // True while the prompt has the corner. It outlives a close: the prompt
    // stays up when the tip window starts afresh.
    bool m_promptHasCorner = false;
};

} // namespace quindo::alerts
