#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QTimer;
class QWidget;

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::alerts {
class Showtishi;

// duihuatishi: the conversation prompt. A small list at the lower right
// corner of the screen with one row per waiting conversation: source icon,
// name, a short preview of the last message and the number of waiting
// messages, newest row on top, and "忽略全部" under the rows. The page feeds
// it; it comes up while the mouse rests on the flashing tray icon, and a
// click on a row opens that conversation in the page.
//
// The list never grows past the screen: a new conversation that does not
// fit gets no row, and tishi() says so.
class Duihuatishi final : public QObject
{
    Q_OBJECT

public:
    // What the prompt asks of the main window and the page.
    struct Hooks
    {
        std::function<void(const QString &statement)> js; // runs one statement in the workbench page
        std::function<void()> StopIm; // stops the flashing alert
        std::function<void()> gaibianchuangtai; // puts the presence icon and tip back
        std::function<void()> showMainWindow; // shows the main window, where the conversation opens
        std::function<bool()> exiting; // appExiting: while true nothing here acts
    };

    struct Intervals
    {
        int leaveCheckMs = 1000; // Timer2: has the mouse left the tray icon?
        int insideCheckMs = 200; // Timer1: has the mouse entered, then left the list?
    };

    // What became of a message handed to tishi().
    enum class Outcome {
        Added, // a new row
        Updated, // the row of the same name took it
        Refused, // a new conversation, but the list is as tall as the screen allows
        Ignored, // the program is exiting
    };

    // Geometry of the list (twips).
    static constexpr int WidthTwips = 4095;
    static constexpr int OneRowHeightTwips = 1695;
    static constexpr int RowStepTwips = 700;
    static constexpr int RowHeightTwips = 680;
    // Upper bound whatever the screen: beyond it the page's own list serves better.
    static constexpr int MaxRows = 50;
    // How far the mouse may wander from where it opened the list (pixels).
    static constexpr int CursorSlackPixels = 10;
    static inline const QString ClearSound = QStringLiteral("qdclient.clear_sound()");
    static inline const QString NoTextPreview = QStringLiteral(" 表情/图片/文件");

    explicit Duihuatishi(Hooks hooks, QObject *parent = nullptr);
    ~Duihuatishi() override;

    // A fixed screen for sizes and placement; by default the primary screen.
    void setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen);
    void setIntervals(const Intervals &intervals);
    void setCursorSource(std::function<QPoint()> cursorPos);
    // The tip window, whose corner the list takes while it is open.
    void setTipWindow(Showtishi *tip);

    // tishi: a message `neirong` (already cleaned and shortened) of the
    // conversation `id` from `mingcheng` at `dizhi`, source `laiyuan`
    // ("1", "3", or another). Updates the row of the same name or adds one.
    Outcome tishi(const QString &id, const QString &mingcheng, const QString &dizhi, const QString &laiyuan,
        const QString &neirong);
    // del: the page removes the row named `id1` (fankui).
    void del(const QString &id1);
    // qk_dh: clears all rows and hides the list.
    void qk_dh();
    // Label3_Click: "忽略全部": silences the page, closes the tip window,
    // stops the flashing and clears.
    void Label3_Click();
    // get_zb: records where the cursor is as the list opens (X1, Y1).
    void get_zb();
    // bs: removes every row highlight.
    void bs();

    // The mouse rests on the flashing tray icon: shows the list when it has
    // rows and is not up yet, and starts watching the mouse. The caller
    // checks that an alert flashes. True when the list came up.
    bool showFromTray();
    // Whether the list is up.
    bool isShown() const;
    // A click on a row: opens its conversation in the page and removes it.
    void openRow(int row);
    // The mouse over a row's icon, name or preview, and off the rows.
    void highlight(int row);
    void clearHighlight();

    // The page call that opens conversation `id` of source `source`
    // ("cmsg(id,source)"); empty when there is nothing to open.
    static QString cmsgStatement(const QString &id, const QString &source);
    // Label2's text for a count: " 1" to " 9", "10" to "99", "99" beyond.
    static QString countText(int count);

    // Timer ticks, also for tests that step them.
    void leaveCheckTick(); // Timer2
    void insideCheckTick(); // Timer1

    // n: the number of rows. Row 0 is the oldest and stands lowest.
    int n() const { return int(m_rows.size()); }
    QString rowId(int row) const; // conversation id of the latest message
    QString rowSource(int row) const; // "1", "2" or "3", as the row's icon tells it
    int rowCount(int row) const; // waiting messages
    bool openedFromPrompt() const { return m_openedFromPrompt; }
    int hoverRow() const { return m_hoverRow; }
    bool mouseInside() const { return m_mouseInside; }
    QPoint cursorAtOpening() const { return m_openedAt; } // X1, Y1

    // Controls; row controls are nullptr for a row that does not exist.
    QWidget *Picture1() const;
    QLabel *Label1(int row) const; // name
    QLabel *Label2(int row) const; // count
    QLabel *Label4(int row) const; // preview
    QLabel *Label5(int row) const; // background
    QLabel *sourceIcon(int row) const; // Image1 (source "1"), Image6 ("3") or Image3 (other)
    QLabel *Label3() const { return m_ignoreAll; } // "忽略全部"
    QWidget *Line3() const { return m_accentLine; } // accent line of the row under the mouse
    QTimer *Timer1() const { return m_insideTimer; }
    QTimer *Timer2() const { return m_leaveTimer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        QString key; // trimmed name: rows are matched by it
        QString name; // Label1
        QString preview; // Label4
        QString id;
        QString source;
        int count = 1;
    };
    struct RowView
    {
        QLabel *background;
        QLabel *icon;
        QLabel *name;
        QLabel *preview;
        QLabel *count;
    };

    bool acting() const;
    void runJs(const QString &statement) const;
    void call(const std::function<void()> &hook) const;
    const windowkit::ScreenMetrics &screen() const;
    bool fitsAnotherRow() const;
    void addView();
    void refreshView(int row);
    void relayout();
    void removeRow(int row);
    void dropLastView();
    void clearRows();
    void takeOut(const QString &key);
    int rowOfKey(const QString &key) const;
    void hidePicture();
    void paintRows(int highlighted);
    int rowOf(const QObject *watched) const;
    QPoint cursor() const;

    Hooks m_hooks;
    std::shared_ptr<const windowkit::ScreenMetrics> m_fixedScreen;
    std::unique_ptr<windowkit::ScreenMetrics> m_primary;
    std::function<QPoint()> m_cursorPos;
    QPointer<Showtishi> m_tip;

    QPointer<QFrame> m_picture;
    QLabel *m_ignoreAll;
    QWidget *m_accentLine;
    QLabel *m_header = nullptr; // the band above the rows
    QWidget *m_columnLine;
    QWidget *m_separatorLine;
    QWidget *m_bottomLine;
    QTimer *m_insideTimer;
    QTimer *m_leaveTimer;

    QList<Row> m_rows;
    std::vector<RowView> m_views;
    bool m_openedFromPrompt = false;
    bool m_mouseInside = false;
    int m_hoverRow = -1;
    QPoint m_openedAt;
};

} // namespace quindo::alerts
