#pragma once

#include <QLabel>

namespace quindo::windowkit {

// A plain-text label that never asks for more room than it has: a text
// longer than its width (or its number of lines) ends in "…" and shows whole
// in its tooltip. text() is always the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr, int maximumLines = 1);

    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    // The lines as they are drawn at the label's present width.
    QStringList shownLines() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList layOut(int width, bool *elided) const;

    int m_maximumLines;
};

} // namespace quindo::windowkit
