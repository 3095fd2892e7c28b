#pragma once

#include <QDialog>
#include <QTimer>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace quindo::platform {
class HtmlView;
}

namespace quindo::upkeep {

// wentifankui: the feedback and error-report form "问题反馈". The report
// goes out through the service's page "/save_error.jsp" in a hidden view:
// the form fills the page's fields and clicks its submit element.
class FeedbackForm final : public QDialog
{
    Q_OBJECT

public:
    static constexpr QSize SizeTwips{8895, 5220};
    static constexpr QSize FrameTwips{60, 500};
    static constexpr int FillMs = 200; // Timer1
    // How long Timer1 waits for the report page before it says so.
    static constexpr int FillWaitMs = 30000;
    // What the page may put into the form (characters).
    static constexpr qsizetype DescriptionLimit = 4000;
    static constexpr qsizetype FileLimit = 260;
    static constexpr qsizetype LineLimit = 20;
    static constexpr qsizetype AccountLimit = 100;
    static inline const QString EmptyNote = QStringLiteral("不能为空");
    static inline const QString PageMissingNote = QStringLiteral("反馈页面未能打开，请稍后再试");

    // `view`: the hidden view for the report page; it must outlive the form.
    FeedbackForm(platform::HtmlView &view, const QUrl &reportPage, QWidget *parent = nullptr);
    ~FeedbackForm() override;

    // send_error: "1" feedback of the agent, "0" a script error of the page,
    // with its file, line and description. Shows the form over `mainFrame`
    // (unless `keepPlace`) and loads the report page.
    void send_error(const QString &kind, const QString &account, const QString &file, const QString &line,
                    const QString &description, const QRect &mainFrame, bool keepPlace);
    // send_bug: records the report and starts Timer1.
    void send_bug(const QString &kind, const QString &account, const QString &file, const QString &line,
                  const QString &description);
    // Timer1: once the page is complete, its fields take the report.
    void Timer1_Timer();
    void Command1_Click(); // "立即反馈问题"
    void Command2_Click(); // "继续反馈"
    void Command3_Click(); // "关闭"

    const QString &kind() const { return m_kind; }
    QPlainTextEdit *Text1() const { return m_text1; } // description
    QLineEdit *Text2() const { return m_text2; } // contact
    QLabel *Label2() const { return m_label2; } // kind caption
    QLabel *Label3() const { return m_label3; } // grey hint behind Label2
    QLabel *Label9() const { return m_label9; } // "不能为空"
    QPushButton *Command1() const { return m_command1; }
    QPushButton *Command2() const { return m_command2; }
    QPushButton *Command3() const { return m_command3; }
    QFrame *Picture1() const { return m_picture1; } // the success panel
    QTimer *Timer1() { return &m_timer1; }

private:
    static QString capped(const QString &text, qsizetype limit);
    void placeOver(const QRect &mainFrame);
    void showNote(const QString &note);
    QWidget *place(QWidget *widget, const QRect &twips);
    void relayout();
    void setKindCaptions();

    platform::HtmlView &m_view;
    QUrl m_reportPage;
    QList<std::pair<QWidget *, QRect>> m_placed;
    QPlainTextEdit *m_text1;
    QLineEdit *m_text2;
    QLabel *m_label2;
    QLabel *m_label3;
    QLabel *m_label9;
    QPushButton *m_command1;
    QPushButton *m_command2;
    QPushButton *m_command3;
    QFrame *m_picture1;
    QTimer m_timer1;
    bool m_pageLoaded = false;
    int m_fillTicks = 0;
    QRect m_mainFrame; // where the form was placed over, for 继续反馈
    // The report: kind ("1" feedback, "0" script error), account, file, line, description.
    QString m_kind;
    QString m_account;
    QString m_file;
    QString m_line;
    QString m_description;
    QString m_reporter; // the account, kept for "继续反馈"
};

} // namespace quindo::upkeep
