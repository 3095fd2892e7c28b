#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QToolButton;

namespace quindo::signin {

// Form2: the on-screen password keyboard. A borderless tool window without
// a taskbar button that stays in front and never takes the focus, so the
// main window stays active while its keys are pressed.
//
// Each key types its character into the password box it is attached to;
// the box masks it, and the sign-in sends what the box holds.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int WidthTwips = 5610;
    static constexpr int HeightTwips = 1485;
    // Between the window and the keyboard below it.
    static constexpr int GapPixels = 4;
    // The keys row by row, in the order they stand.
    static constexpr char16_t Row1[] = u"1234567890";
    static constexpr char16_t Row2[] = u"abcdefghijklm";
    static constexpr char16_t Row3[] = u"nopqrstuvxwyz";

    explicit Form2(QWidget *parent = nullptr);
    ~Form2() override;

    // The password box the keys type into; null detaches.
    void attach(QLineEdit *password);
    QLineEdit *attached() const;

    // Shows the keyboard in front, placed against `mainWindow`.
    void showNextTo(const QWidget *mainWindow);

    // One key: its character, in upper case while "大写" is checked.
    void press(QChar key);
    // "删除": the last character goes.
    void deleteLast();
    // "清空密码": the box is emptied.
    void clearPassword();

    // The key of a character of the rows; null for any other.
    QAbstractButton *key(QChar character) const;
    QCheckBox *upperCase() const { return m_upperCase; } // "大写"
    QAbstractButton *deleteKey() const; // "删除"
    QAbstractButton *clearKey() const; // "清空密码"
    QToolButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *addKey(const QString &text);

    QPointer<QLineEdit> m_password;
    QHash<QChar, QAbstractButton *> m_keys;
    QCheckBox *m_upperCase = nullptr;
    QAbstractButton *m_delete = nullptr;
    QAbstractButton *m_clear = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace quindo::signin
