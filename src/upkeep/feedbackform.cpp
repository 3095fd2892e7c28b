/*
 * A non-modal, always-on-top dialog collects a bug report or a script-error report and sends it
 * through a report page loaded in a separate HtmlView. It copies each value into a page element by
 * id and presses the page's submit element by script. send_error loads the page, fills the local
 * widgets and calls send_bug, which stores capped copies and starts Timer1. Timer1 polls every
 * FillMs until the view reports a top-level documentComplete, then writes the page fields once.
 * Widgets are positioned in twips through place(), and relayout converts them to pixels at the
 * screen's logical DPI. After a submit, Picture1 covers the form and offers to continue or close.
 */
#include "feedbackform.h"

#include "windowkit/qtscreenmetrics.h"
#include "windowkit/twips.h"
#include "platform/htmlview.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quindo::upkeep {

using namespace Qt::StringLiterals;

namespace {

// How far below the main frame's top edge placeOver puts the form, in twips, converted at the
// current logical DPI.
constexpr int DropTwips = 2200;

// An empty style leaves the label's style sheet alone, so the label keeps the dialog's look.
QLabel *label(const QString &text, QWidget *parent, const QString &style = {})
{
    auto *result = new QLabel(text, parent);
    if (!style.isEmpty())
        result->setStyleSheet(style);
    return result;
}

} // namespace

// place() only records each widget with its twips rectangle and returns the same pointer, which
// the static_casts turn back into its concrete type. No geometry is applied until the relayout at
// the end, so every placed widget must be created before it.
FeedbackForm::FeedbackForm(platform::HtmlView &view, const QUrl &reportPage, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint)
    , m_view(view)
    , m_reportPage(reportPage)
{
    setWindowTitle(u"问题反馈"_s);
    setModal(false);
    place(label(u"QUINDO与您一起走过，请告知我们错误或问题，以便我们为大家更正改进。"_s, this), {300, 200, 8300, 330});
    m_label2 = static_cast<QLabel *>(place(label(u"问题反馈："_s, this), {300, 650, 1600, 330}));
    m_label3 = static_cast<QLabel *>(place(label({}, this, u"color: gray;"_s), {1900, 650, 6000, 330}));
    m_text1 = static_cast<QPlainTextEdit *>(place(new QPlainTextEdit(this), {300, 1050, 8200, 2150}));
    place(label(u"联系方式："_s, this), {300, 3400, 1300, 330});
    m_text2 = static_cast<QLineEdit *>(place(new QLineEdit(this), {1600, 3350, 3400, 360}));
    // The hint stays a hint: it is never sent as the contact.
    m_text2->setPlaceholderText(u"QQ/手机/邮箱-为空不填"_s);
    place(label(u"手机/邮箱/固话/QQ"_s, this, u"color: gray;"_s), {5150, 3400, 2500, 330});
    place(label(u"问题反馈后将在48个小时内进行处理"_s, this, u"color: gray;"_s), {300, 3950, 5000, 330});
    // The note sits at the right of the caption row and stays hidden until showNote. EmptyNote is
    // only its starting text.
    m_label9 = static_cast<QLabel *>(place(label(EmptyNote, this, u"color: red;"_s), {6900, 650, 1600, 330}));
    m_label9->hide();
    m_command1 = static_cast<QPushButton *>(place(new QPushButton(u"立即反馈问题"_s, this), {6400, 3850, 2100, 450}));

    // The panel spans the whole client area (design size minus frame), so when shown and raised it
    // hides every input. Auto-fill makes it opaque.
    m_picture1 = static_cast<QFrame *>(place(new QFrame(this), {0, 0, SizeTwips.width() - FrameTwips.width(), SizeTwips.height() - FrameTwips.height()}));
    m_picture1->setAutoFillBackground(true);
    auto *panel = new QVBoxLayout(m_picture1);
    panel->addStretch();
    for (const QString &line : {u"您的问题已提交成功！"_s, u"我们会尽快分析并处理。"_s}) {
        QLabel *text = label(line, m_picture1);
        text->setAlignment(Qt::AlignCenter);
        panel->addWidget(text);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_command2 = new QPushButton(u"继续反馈"_s, m_picture1);
    m_command3 = new QPushButton(u"关闭"_s, m_picture1);
    buttons->addWidget(m_command2);
    buttons->addWidget(m_command3);
    buttons->addStretch();
    panel->addLayout(buttons);
    panel->addStretch();
    m_picture1->hide();

    m_timer1.setInterval(FillMs);
    connect(&m_timer1, &QTimer::timeout, this, &FeedbackForm::Timer1_Timer);
    // Only a top-level completion counts; subframes finishing do not mark the report page as
    // ready. send_error and Command2_Click reset the flag before each navigate.
    connect(&m_view, &platform::HtmlView::documentComplete, this, [this](const QUrl &, bool topLevel) {
        if (topLevel)
            m_pageLoaded = true;
    });
    // Live mirroring happens only in feedback mode ("1"): each edit goes straight into the page's
    // description field and hides any note. In script-error mode the text is read-only, and Timer1
    // writes the stored description instead.
    connect(m_text1, &QPlainTextEdit::textChanged, this, [this] {
        if (m_kind != u"1")
            return;
        m_view.setElementProperty(u"error_miaoshu"_s, platform::ElementProperty::Value, m_text1->toPlainText());
        m_label9->hide();
    });
    // The contact field is mirrored the same way, only in feedback mode.
    connect(m_text2, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_kind == u"1")
            m_view.setElementProperty(u"lianxi"_s, platform::ElementProperty::Value, text);
    });
    connect(m_command1, &QPushButton::clicked, this, &FeedbackForm::Command1_Click);
    connect(m_command2, &QPushButton::clicked, this, &FeedbackForm::Command2_Click);
    connect(m_command3, &QPushButton::clicked, this, &FeedbackForm::Command3_Click);
    relayout();
}

FeedbackForm::~FeedbackForm() = default;

QWidget *FeedbackForm::place(QWidget *widget, const QRect &twips)
{
    m_placed.append({widget, twips});
    return widget;
}

void FeedbackForm::relayout()
{
    // relayout runs again before each showing and note, so each widget gets back its designed
    // rectangle at the DPI of the screen the form is on now.
    const qreal dpi = windowkit::QtScreenMetrics::of(this).logicalDpi();
    // The design size counts the frame and title bar in.
    setFixedSize(windowkit::Twips::toPixels(SizeTwips - QSize(FrameTwips.width(), FrameTwips.height()), dpi));
    for (const auto &[widget, twips] : std::as_const(m_placed))
        widget->setGeometry(windowkit::Twips::toPixels(twips, dpi));
}

// The captions differ by kind. Label3 is then moved 4 px past the end of Label2's text and
// stretched to 8 px short of the form's right edge, never below 1 px wide.
void FeedbackForm::setKindCaptions()
{
    if (m_kind == u"0") {
        m_label2->setText(u"当前脚本发生错误："_s);
        m_label3->setText(u"[本错误由系统自动检测]"_s);
    } else {
        m_label2->setText(u"问题反馈："_s);
        m_label3->setText(u"[请写出对QUINDO的bug、意见及不足之处]"_s);
    }
    // Label3 right behind Label2.
    const QRect kind = m_label2->geometry();
    const int width = QFontMetrics(m_label2->font()).horizontalAdvance(m_label2->text());
    m_label3->move(kind.left() + width + 4, kind.top());
    m_label3->resize(std::max(1, this->width() - m_label3->x() - 8), kind.height());
}

// Example: a 300-character file path with FileLimit 260 keeps its first 260 characters; shorter
// text comes back unchanged.
QString FeedbackForm::capped(const QString &text, qsizetype limit)
{
    // What a page hands over is cut to what a report needs: a whole line of
    // hundreds of thousands of characters would freeze the form's layout.
    return text.size() <= limit ? text : text.left(limit);
}

// An invalid rectangle, such as the default one when no main frame is known, leaves the form where
// it is. The form is centred horizontally over the frame. It relies on width() already being
// fixed, which is why send_error calls relayout first.
void FeedbackForm::placeOver(const QRect &mainFrame)
{
    if (!mainFrame.isValid())
        return;
    const qreal dpi = windowkit::QtScreenMetrics::of(this).logicalDpi();
    move(mainFrame.left() + (mainFrame.width() - width()) / 2, mainFrame.top() + windowkit::Twips::toPixels(DropTwips, dpi));
}

// The relayout first puts Label9 back to its designed rectangle, so a widening from an earlier,
// longer note does not carry over. A wider note is then grown and shifted left to end 8 px before
// the right edge, clamped at x = 0.
void FeedbackForm::showNote(const QString &note)
{
    m_label9->setText(note);
    relayout();
    // A longer note keeps inside the form: it ends at the form's right edge.
    const int wanted = m_label9->fontMetrics().horizontalAdvance(note) + 4;
    if (wanted > m_label9->width()) {
        m_label9->resize(wanted, m_label9->height());
        m_label9->move(std::max(0, width() - wanted - 8), m_label9->y());
    }
    m_label9->show();
    m_label9->raise();
}

// The order matters here. The form is sized before it is placed, and only a valid frame replaces
// the remembered one, so "继续反馈" reuses the last good frame. Both the success panel and the note
// are hidden before showing. The loaded flag is cleared before navigate, so only the new page's
// completion can set it.
void FeedbackForm::send_error(const QString &kind, const QString &account, const QString &file, const QString &line,
                              const QString &description, const QRect &mainFrame, bool keepPlace)
{
    relayout();
    if (mainFrame.isValid())
        m_mainFrame = mainFrame;
    if (!keepPlace)
        placeOver(mainFrame);
    m_picture1->hide();
    m_label9->hide();
    show();
    raise();
    m_pageLoaded = false;
    m_kind = kind;
    // m_reporter keeps the account uncapped for Command2_Click; the capped copy goes to send_bug.
    m_reporter = account;
    m_view.navigate(m_reportPage);
    // m_kind is already set here, so in feedback mode the clear below also mirrors an empty
    // description to the page field.
    if (kind == u"0") {
        m_text1->setPlainText(u"文件:"_s + capped(file, FileLimit) + u"\r\n行："_s + capped(line, LineLimit) + u"\r\n描述:"_s
                              + capped(description, DescriptionLimit));
        m_text1->setReadOnly(true);
    } else {
        m_text1->setReadOnly(false);
        m_text1->clear();
    }
    setKindCaptions();
    send_bug(kind, account, file, line, description);
}

// Resetting the tick count restarts the FillWaitMs wait. start() also restarts a timer that is
// already running.
void FeedbackForm::send_bug(const QString &kind, const QString &account, const QString &file, const QString &line,
                            const QString &description)
{
    m_kind = kind;
    m_account = capped(account, AccountLimit);
    m_file = capped(file, FileLimit);
    m_line = capped(line, LineLimit);
    m_description = capped(description, DescriptionLimit);
    m_fillTicks = 0;
    m_timer1.start();
}

// Example: FillWaitMs 30000 / FillMs 200 = 150. The 150th tick without a loaded page stops the
// timer and shows PageMissingNote.
void FeedbackForm::Timer1_Timer()
{
    if (!m_pageLoaded) {
        // A page that never completes is waited for a while, not for ever.
        if (++m_fillTicks * FillMs >= FillWaitMs) {
            m_timer1.stop();
            showNote(PageMissingNote);
        }
        return;
    }
    const auto set = [this](const QString &field, const QString &value) {
        m_view.setElementProperty(field, platform::ElementProperty::Value, value);
    };
    set(u"account"_s, m_account);
    set(u"error_type"_s, m_kind);
    set(u"error_file"_s, m_file);
    set(u"error_line"_s, m_line);
    set(u"error_miaoshu"_s, m_kind == u"1" ? m_text1->toPlainText() : m_description);
    if (m_kind == u"1")
        set(u"lianxi"_s, m_text2->text());
    // The kind stays until the report goes out.
    m_account.clear();
    m_line.clear();
    m_description.clear();
    m_timer1.stop();
}

// The checks run in order: an empty feedback description, then a missing page. If the page has
// loaded but Timer1 has not ticked yet, the fill runs now so the fields are written before the
// click. The script tries the element by name, then by id, and does nothing if neither exists.
// Clearing m_kind stops further edits from being mirrored to the page.
void FeedbackForm::Command1_Click()
{
    if (m_kind == u"1" && m_text1->toPlainText().isEmpty()) {
        showNote(EmptyNote);
        return;
    }
    // The report page must be there to take the report.
    if (!m_pageLoaded) {
        showNote(PageMissingNote);
        return;
    }
    if (m_timer1.isActive())
        Timer1_Timer();
    m_view.runScript(u"(function () { var b = document.getElementsByName('sumit')[0] || document.getElementById('sumit');"
                     " if (b) b.click(); })()"_s);
    m_kind.clear();
    m_picture1->show();
    m_picture1->raise();
}

// m_kind is empty after a submit, so the clears below are not mirrored. Continuing always starts a
// fresh feedback ("1") report with the remembered account, on a freshly loaded page.
void FeedbackForm::Command2_Click()
{
    m_text1->clear();
    m_text2->clear();
    const QString account = m_reporter;
    m_kind = u"1"_s;
    m_pageLoaded = false;
    m_view.navigate(m_reportPage);
    m_text1->setReadOnly(false);
    setKindCaptions();
    send_bug(u"1"_s, account, {}, {}, {});
    m_picture1->hide();
    m_label9->hide();
    placeOver(m_mainFrame);
}

// close() hides the dialog. Maintenance keeps the form and deletes it itself.
void FeedbackForm::Command3_Click()
{
    close();
}

} // namespace quindo::upkeep
