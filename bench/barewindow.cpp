// The yardstick of the start: a bare Qt Widgets window, which prints
// "window-painted" once it has painted.

#include <QApplication>
#include <QLabel>
#include <QTextStream>
#include <QTimer>

namespace {

class Window : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, [] { QTextStream(stdout) << "window-painted" << Qt::endl; });
        }
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window(QStringLiteral("QUINDO"));
    window.resize(420, 330);
    window.show();
    return app.exec();
}
