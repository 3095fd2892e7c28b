/*
 * Builds the login window's widgets in code and draws its pictures with windowkit::drawnPixmap, so
 * every picture scales to whatever pixel size is asked for. buildControls creates the whole window
 * in one pass: the banner from buildBanner, a grid holding the account box, the password field,
 * the status chooser, the check boxes and the login button, a busy area laid over those cells, and
 * a hidden message strip at the bottom. It then connects the widgets to LoginWindow slots.
 * sizeHint and lockWindowSize measure the layout that buildControls installs, so they can only run
 * after it. Lengths are written in twips and turned into pixels through the window's logical DPI.
 */
#include "loginwindow.h"
#include "loginwindowparts.h"

#include "windowkit/elidedlabel.h"
#include "windowkit/twips.h"
#include "core/settings/accounthistory.h"
#include "core/settings/programstore.h"
#include "core/settings/signinanswer.h"
#include "windowkit/drawnpixmap.h"
#include "form2.h"
#include "platform/credentialstore.h"
#include "platform/keyboardstate.h"
#include "windowkit/timedmessagebox.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

// Placeholder for the password field, kept as a UTF-16 literal and turned into a QString with
// fromUtf16 where it is used.
constexpr auto PasswordHint = u"密码";
// Light grey for placeholder text in the account and password boxes.
const QColor HintColour(192, 192, 192);
// The banner gradient runs from this lighter blue at the top to the darker blue below it.
const QColor BannerTop(0x3A, 0x8B, 0xE0);
const QColor BannerBottom(0x1E, 0x63, 0xB5);

// Fixes the placeholder, text and base colours on the widget's own palette, so the boxes look the
// same under any style. The combo box and its line edit each keep their own palette, which is why
// buildControls calls this on both.
void useHintColours(QWidget *box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::PlaceholderText, HintColour);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    box->setPalette(palette);
}

// Away is orange and Invisible is grey. Online breaks out of the switch to the green return below
// it, and any value the switch does not list gets that same green.
QColor presenceColour(core::PresenceState state)
{
    switch (state) {
    case core::PresenceState::Away:
        return QColor(0xF0, 0xA0, 0x30);
    case core::PresenceState::Invisible:
        return QColor(0x9E, 0x9E, 0x9E);
    case core::PresenceState::Online:
        break;
    }
    return QColor(0x3C, 0xB3, 0x71);
}

// A status picture in its small form, and its large form while the pointer
// is over it.
QIcon gearIcon(int size)
{
    // Draws in white for the blue banner. Every measure is a fraction of the width, so one drawing
    // serves any size.
    return windowkit::drawnPixmap(size, size, [](QPainter &painter, const QRectF &area) {
        // A dashed ring makes the teeth.
        const qreal width = area.width();
        QPen teeth(Qt::white, width * 0.16, Qt::CustomDashLine, Qt::FlatCap);
        // Dash lengths count in pen widths. At size 24 the pen is 3.84 wide, so each tooth and
        // each gap is about 4.2 pixels along a ring of radius 9.12. The hub is a ring of radius
        // 5.76.
        teeth.setDashPattern({ 1.1, 1.1 });
        painter.setPen(teeth);
        painter.drawEllipse(area.center(), width * 0.38, width * 0.38);
        painter.setPen(QPen(Qt::white, width * 0.14));
        painter.drawEllipse(area.center(), width * 0.24, width * 0.24);
    });
}


QIcon keyboardIcon(int size)
{
    return windowkit::drawnPixmap(size, size, [](QPainter &painter, const QRectF &area) {
        // The keyboard body is one pixel in from each side and loses 22% of the height at the top
        // and at the bottom. A 30-pixel icon gives a body 28 wide and 16.8 high.
        const QRectF body = area.adjusted(1, area.height() * 0.22, -1, -area.height() * 0.22);
        painter.setPen(QPen(QColor(0x60, 0x70, 0x80), 1.2));
        painter.setBrush(QColor(0xF4, 0xF6, 0xF8));
        painter.drawRoundedRect(body, 2, 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x60, 0x70, 0x80));
        // The key unit is a ninth of the body width. In each of the two rows, keys 0.9 units wide
        // start at units 1, 3, 5 and 7, which leaves a gap of about one unit between keys and at
        // each side.
        const qreal key = body.width() / 9;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 4; ++column)
                painter.drawRect(QRectF(body.left() + key * (1 + 2 * column),
                    body.top() + body.height() * (0.2 + 0.3 * row), key * 0.9, body.height() * 0.18));
        // The space bar is four units wide and starts at unit 2.5. It ends at 6.5, so it is
        // centred on the body's midpoint at 4.5 units.
        painter.drawRect(
            QRectF(body.left() + key * 2.5, body.top() + body.height() * 0.8, key * 4, body.height() * 0.1));
    });
}

// Draws a pale tile with a head-and-shoulders figure. The half-pixel inset keeps the one-pixel
// border wholly inside the pixmap.
QPixmap loginPicture(int size)
{
    return windowkit::drawnPixmap(size, size, [](QPainter &painter, const QRectF &area) {
        painter.setPen(QPen(QColor(0xC8, 0xD6, 0xE8), 1));
        painter.setBrush(QColor(0xE6, 0xEF, 0xFA));
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x8C, 0xB4, 0xE2));
        // Only the width is read, and it serves for both axes, which works because the pixmap is
        // drawn size by size. The head is centred 38% down with radius 17%, and the shoulder curve
        // spans 18% to 82% across with its base at 92%.
        const qreal w = area.width();
        painter.drawEllipse(QPointF(w / 2, w * 0.38), w * 0.17, w * 0.17);
        QPainterPath shoulders;
        shoulders.moveTo(w * 0.18, w * 0.92);
        shoulders.cubicTo(w * 0.2, w * 0.6, w * 0.8, w * 0.6, w * 0.82, w * 0.92);
        shoulders.closeSubpath();
        painter.drawPath(shoulders);
    });
}

// The banner of the login window: the product name on the service's blue.
// Presses fall through to the window, which offers to drag.
class Banner final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Fills the whole banner with the vertical gradient, then writes the name in bold white. The
    // name's pixel size is 30% of the banner height but never below 10, and it is inset a quarter
    // of the height from the left. A 60-pixel banner gives 18-pixel text starting 15 pixels in.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, BannerTop);
        gradient.setColorAt(1, BannerBottom);
        painter.fillRect(rect(), gradient);
        QFont name = font();
        name.setBold(true);
        name.setPixelSize(qMax(10, height() * 3 / 10));
        painter.setFont(name);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(height() / 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, u"QUINDO"_s);
    }
};

// Builds a label that looks like a link: plain text, so no markup in the text is rendered,
// underlined, blue, with a pointing-hand cursor. QLabel has no click signal, so buildControls
// installs the window's event filter on the two link labels to catch their clicks.
QLabel *linkLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x1E, 0x63, 0xB5));
    label->setPalette(palette);
    return label;
}

// An icon that acts as a button. Hovering lays a soft `hover` tint under the
// picture instead of the style's panel, so the picture stays in sight.
QToolButton *iconButton(const QIcon &icon, int size, QWidget *parent, const QString &tip,
                        const char *hover = "rgba(255, 255, 255, 60)")
{
    // The button never takes focus, so clicking the keyboard icon inside the password box leaves
    // the typing focus where it was.
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(icon);
    button->setIconSize(QSize(size, size));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    // The menus open from the icon alone, without an arrow beside it.
    button->setStyleSheet(u"QToolButton { border: none; border-radius: 3px; padding: 1px; background: transparent; }"
                          "QToolButton:hover, QToolButton:pressed { background: %1; }"
                          "QToolButton::menu-indicator { image: none; width: 0px; }"_s.arg(QLatin1String(hover)));
    return button;
}

} // namespace

namespace loginparts {

QIcon presenceIcon(core::PresenceState state, int size)
{
    const auto dot = [&](qreal diameter) {
        return windowkit::drawnPixmap(size, size, [&](QPainter &painter, const QRectF &area) {
            painter.setPen(QPen(Qt::white, 1.0));
            painter.setBrush(presenceColour(state));
            QRectF circle(0, 0, diameter, diameter);
            circle.moveCenter(area.center());
            painter.drawEllipse(circle);
        });
    };
    QIcon icon;
    icon.addPixmap(dot(size * 0.7), QIcon::Normal);
    icon.addPixmap(dot(size * 0.9), QIcon::Active);
    return icon;
}

// The mode icons: a small window for the simple mode, one with a side bar
// for the workbench mode.
QIcon modePicture(int mode, int size)
{
    return windowkit::drawnPixmap(size, size, [mode](QPainter &painter, const QRectF &area) {
        const QRectF frame
            = area.adjusted(area.width() * 0.12, area.height() * 0.2, -area.width() * 0.12, -area.height() * 0.2);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 1.5, 1.5);
        painter.drawLine(QPointF(frame.left(), frame.top() + frame.height() * 0.25),
            QPointF(frame.right(), frame.top() + frame.height() * 0.25));
        if (mode == 2)
            painter.drawLine(QPointF(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.25),
                QPointF(frame.left() + frame.width() * 0.35, frame.bottom()));
    });
}

// The chooser's word for a presence: "在线", "离开", "隐身".
QString chooserWord(core::PresenceState state)
{
    // Trims any whitespace around core::presenceWord's text before it is put on the status button.
    return core::presenceWord(state).trimmed();
}

QString modeName(int mode)
{
    // Mode 2 is the workbench mode, and any other value is the simple mode, as in modePicture.
    return mode == 2 ? u"工作台模式"_s : u"简洁模式"_s;
}

} // namespace loginparts

using loginparts::chooserWord;
using loginparts::modeName;
using loginparts::modePicture;
using loginparts::presenceIcon;

// The base size is cached in m_baseSize the first time this runs; that member stays invalid until
// then. The width is the larger of the design width and the layout's minimum width. The height is
// the layout's hint less the strip, if the strip was showing when measured, so the base never
// includes the strip. For example, with a 260-pixel content height and a 30-pixel strip showing,
// the base is 230, and the hint is 260 while the strip shows and 230 once it is hidden.
QSize LoginWindow::sizeHint() const
{
    if (!m_baseSize.isValid()) {
        // Measured once, with the login controls in place: the design width,
        // and the height the controls take, with no empty band below them.
        ensurePolished();
        const QSize design = windowkit::Twips::toPixels(DesignSizeTwips, logicalDpiX());
        const QSize content = layout()->sizeHint();
        const int strip = m_stripShown ? pixels(StripTwips) : 0;
        m_baseSize = QSize(qMax(design.width(), layout()->minimumSize().width()), content.height() - strip);
    }
    QSize size = m_baseSize;
    if (m_stripShown)
        size.rheight() += pixels(StripTwips);
    return size;
}

// Only the maximised and full-screen flags are cleared, and every other state flag is kept, before
// setFixedSize pins both the minimum and the maximum to the hint.
void LoginWindow::lockWindowSize()
{
    // The login window keeps one size: it cannot be maximised or stretched,
    // and no text inside it can widen it.
    QWidget *top = window();
    if (top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        top->setWindowState(top->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    top->setFixedSize(sizeHint());
}

// Undoes only a lock that setFixedSize left, meaning equal minimum and maximum. A window whose
// limits differ keeps them.
void LoginWindow::unlockWindowSize()
{
    QWidget *top = window();
    if (top->minimumSize() == top->maximumSize()) {
        top->setMinimumSize(0, 0);
        top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

// Converts using the vertical DPI. sizeHint converts the design size with the horizontal DPI
// instead.
int LoginWindow::pixels(int twips) const
{
    return windowkit::Twips::toPixels(twips, logicalDpiY());
}

// Lays out the grid this way: column 0 holds the picture in rows 0–1 and the status button in row
// 2. Column 1 holds the account box, the password field, the check boxes and the login button in
// rows 0–3. Column 2 holds the two links. Column 1 alone stretches.
void LoginWindow::buildControls()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildBanner());

    auto *body = new QGridLayout;
    // At 96 DPI, 240 twips is 16 pixels and 150 twips is 10 pixels, since a twip is 1/1440 inch.
    body->setContentsMargins(pixels(240), pixels(150), pixels(240), pixels(150));
    body->setHorizontalSpacing(pixels(120));
    body->setVerticalSpacing(pixels(90));

    m_Image_loginditu = new QLabel(this);
    m_Image_loginditu->setPixmap(loginPicture(pixels(750)));
    body->addWidget(m_Image_loginditu, 0, 0, 2, 1, Qt::AlignHCenter | Qt::AlignTop);

    m_chooser = new QMenu(this);
    // A QActionGroup is exclusive by default, so checking one start status unchecks the other two.
    auto *choices = new QActionGroup(m_chooser);
    const auto addChoice = [&](const QString &text, core::PresenceState state) {
        QAction *action = m_chooser->addAction(presenceIcon(state, 16), text);
        action->setCheckable(true);
        choices->addAction(action);
        // Each action captures its own state by value, so each action reports the status it stands
        // for.
        connect(action, &QAction::triggered, this, [this, state] { chooseStartStatus(state); });
        return action;
    };
    m_dlzx = addChoice(u"在线"_s, core::PresenceState::Online);
    m_dllk = addChoice(u"离开"_s, core::PresenceState::Away);
    m_dlys = addChoice(u"隐身"_s, core::PresenceState::Invisible);
    // Online starts checked, to match the icon and word the status button starts with.
    m_dlzx->setChecked(true);
    // The chosen start status shows as a word beside its dot.
    m_statusPicture = iconButton(presenceIcon(core::PresenceState::Online, pixels(240)), pixels(240), this,
                                 u"修改登录状态"_s, "rgba(0, 0, 0, 20)");
    m_statusPicture->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_statusPicture->setText(chooserWord(core::PresenceState::Online));
    // The menu opens just below the button's bottom-left corner, mapped to screen coordinates.
    connect(m_statusPicture, &QToolButton::clicked, this,
        [this] { m_chooser->popup(m_statusPicture->mapToGlobal(QPoint(0, m_statusPicture->height()))); });
    body->addWidget(m_statusPicture, 2, 0, Qt::AlignHCenter | Qt::AlignTop);

    m_Combo1 = new QComboBox(this);
    m_Combo1->setEditable(true);
    // With NoInsert, pressing Enter does not add the typed account as a list item.
    m_Combo1->setInsertPolicy(QComboBox::NoInsert);
    m_Combo1->setToolTip(u"ID号/手机号/邮箱"_s);
    m_Combo1->lineEdit()->setPlaceholderText(QString::fromUtf16(core::AccountHint));
    // No account is longer than the longest e-mail address, and a long one
    // never widens the box or the window.
    m_Combo1->lineEdit()->setMaxLength(AccountMaxLength);
    m_Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The box's minimum width is 12 characters plus room for an icon. The Expanding policy then
    // lets the grid widen it.
    m_Combo1->setMinimumContentsLength(12);
    useHintColours(m_Combo1);
    useHintColours(m_Combo1->lineEdit());
    m_Combo1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    body->addWidget(m_Combo1, 0, 1);
    m_Label10 = linkLabel(u"注册账号"_s, this);
    m_Label10->setToolTip(u"免费注册"_s);
    body->addWidget(m_Label10, 0, 2);

    // The keyboard icon and the Caps Lock warning sit inside the password
    // box, so its right edge lines up with the account box.
    m_txtmain = new QLineEdit(this);
    m_txtmain->setEchoMode(QLineEdit::Password);
    m_txtmain->setPlaceholderText(QString::fromUtf16(PasswordHint));
    useHintColours(m_txtmain);
    m_txtmain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Matches the combo box's height, so the two fields line up row for row.
    m_txtmain->setMinimumHeight(m_Combo1->sizeHint().height());
    body->addWidget(m_txtmain, 1, 1);
    // This label is a child of the password field rather than a grid item, as is the keyboard
    // button below, so both sit over the field. The label starts hidden.
    m_Picture3 = new QLabel(u"大写已开启"_s, m_txtmain);
    m_Picture3->setTextFormat(Qt::PlainText);
    m_Picture3->setToolTip(u"大写锁定已打开，输入的密码将是大写字母"_s);
    m_Picture3->setAlignment(Qt::AlignCenter);
    m_Picture3->setStyleSheet(u"QLabel { background: #F0A030; color: white; border-radius: 3px; padding: 0px 3px; }"_s);
    m_Picture3->hide();
    m_Image16 = iconButton(keyboardIcon(pixels(300)), pixels(300), m_txtmain, u"软键盘"_s, "rgba(0, 0, 0, 20)");
    m_Label1 = linkLabel(u"找回密码"_s, this);
    body->addWidget(m_Label1, 1, 2);

    auto *checks = new QHBoxLayout;
    m_Check1 = new QCheckBox(u"记住密码"_s, this);
    m_Check2 = new QCheckBox(u"自动登录"_s, this);
    m_Check3 = new QCheckBox(u"开机启动"_s, this);
    // Adds the three check boxes in order, and the stretch after them keeps them at the left.
    for (QCheckBox *box : { m_Check1, m_Check2, m_Check3 })
        checks->addWidget(box);
    checks->addStretch();
    // The check boxes share row 2 with the status button and span columns 1 and 2.
    body->addLayout(checks, 2, 1, 1, 2);

    // While a request runs: the account, cut short when long, and a busy bar.
    auto *requesting = new QVBoxLayout;
    requesting->setSpacing(pixels(90));
    auto *account = new windowkit::ElidedLabel(this);
    account->setAlignment(Qt::AlignCenter);
    m_Label6_zh = account;
    m_Label6_zh->hide();
    requesting->addWidget(m_Label6_zh);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage. The Ignored
    // horizontal policy stops it from pushing the window wider.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(pixels(90));
    m_progress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_progress->hide();
    requesting->addWidget(m_progress);
    // Spans rows 0–2 across all three columns, the same cells the login controls use. Its widgets
    // start hidden and take those cells when the controls are hidden and they are shown.
    body->addLayout(requesting, 0, 0, 3, 3, Qt::AlignVCenter);

    m_LoginCmd = new QPushButton(QString::fromUtf16(IdleCaption), this);
    m_LoginCmd->setDefault(true);
    // 420 twips is 28 pixels at 96 DPI.
    m_LoginCmd->setMinimumHeight(pixels(420));
    body->addWidget(m_LoginCmd, 3, 1);
    body->setColumnStretch(1, 1);
    outer->addLayout(body);

    m_Image4 = new QFrame(this);
    // The strip's fixed height is StripTwips, the same amount sizeHint adds while m_stripShown is
    // set.
    m_Image4->setFixedHeight(pixels(StripTwips));
    m_Image4->setAutoFillBackground(true);
    QPalette stripPalette = m_Image4->palette();
    // A pale yellow ground with dark red text marks messages in the strip.
    stripPalette.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xD6));
    stripPalette.setColor(QPalette::WindowText, QColor(0xB2, 0x3A, 0x1E));
    m_Image4->setPalette(stripPalette);
    auto *strip = new QHBoxLayout(m_Image4);
    strip->setContentsMargins(pixels(240), 0, pixels(240), 0);
    auto *message = new windowkit::ElidedLabel(m_Image4, 2);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_Label7 = message;
    strip->addWidget(m_Label7);
    // The strip starts hidden, so the window's first measure comes out without it.
    m_Image4->hide();
    outer->addWidget(m_Image4);

    m_keyboard = new Form2(this);
    m_keyboard->attach(m_txtmain);

    // Events for these five widgets pass through this window's eventFilter before they reach the
    // widgets.
    m_Combo1->installEventFilter(this);
    m_txtmain->installEventFilter(this);
    m_Picture3->installEventFilter(this);
    m_Label1->installEventFilter(this);
    m_Label10->installEventFilter(this);
    connect(m_Combo1, &QComboBox::editTextChanged, this, &LoginWindow::accountChanged);
    // Choosing an account from the list runs Getlist, which fills in the job number and any
    // remembered password.
    connect(m_Combo1, &QComboBox::activated, this, &LoginWindow::Getlist);
    // Enter in the account box and Enter in the password field both start sign-in.
    connect(m_Combo1->lineEdit(), &QLineEdit::returnPressed, this, &LoginWindow::LoginCmd_Click);
    connect(m_txtmain, &QLineEdit::textChanged, this, &LoginWindow::passwordChanged);
    // A message goes as soon as the agent starts putting it right.
    connect(m_Combo1->lineEdit(), &QLineEdit::textEdited, this, &LoginWindow::dismissMessage);
    connect(m_txtmain, &QLineEdit::textEdited, this, &LoginWindow::dismissMessage);
    connect(m_txtmain, &QLineEdit::returnPressed, this, &LoginWindow::LoginCmd_Click);
    connect(m_Check1, &QCheckBox::clicked, this, &LoginWindow::Check1_Click);
    connect(m_Check2, &QCheckBox::clicked, this, &LoginWindow::Check2_Click);
    connect(m_Check3, &QCheckBox::clicked, this, &LoginWindow::check3Clicked);
    connect(m_LoginCmd, &QPushButton::clicked, this, &LoginWindow::LoginCmd_Click);
    connect(m_Image16, &QToolButton::clicked, this, &LoginWindow::toggleKeyboard);
}

// The banner's fixed height is 900 twips. The leading stretch pushes the two buttons to the right
// edge, under a 45-twip top margin and a 60-twip right margin. The mode button starts with mode
// 1's picture and name.
QWidget *LoginWindow::buildBanner()
{
    auto *banner = new Banner(this);
    banner->setFixedHeight(pixels(900));
    auto *layout = new QHBoxLayout(banner);
    layout->setContentsMargins(0, pixels(45), pixels(60), 0);
    layout->setSpacing(0);
    layout->addStretch();
    const int size = pixels(240);
    m_modeIcon = iconButton(modePicture(1, size), size, banner, modeName(1));
    m_Imageshezhi = iconButton(gearIcon(size), size, banner, u"设置"_s);
    // The lambdas read m_modeMenu and m_settingsMenu at click time, so the menus only need to
    // exist by the first click.
    connect(m_modeIcon, &QToolButton::clicked, this, [this] { popUpMenu(m_modeIcon, m_modeMenu); });
    connect(m_Imageshezhi, &QToolButton::clicked, this, [this] { popUpMenu(m_Imageshezhi, m_settingsMenu); });
    layout->addWidget(m_modeIcon, 0, Qt::AlignTop);
    layout->addWidget(m_Imageshezhi, 0, Qt::AlignTop);
    return banner;
}

} // namespace quindo::signin
