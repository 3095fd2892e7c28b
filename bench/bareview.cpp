// The yardstick of the footprint: a bare QWebEngineView showing the page
// given, which prints "page-loaded" once it has loaded.

#include <QApplication>
#include <QTextStream>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        QTextStream(stdout) << (ok ? "page-loaded" : "page-failed") << Qt::endl;
    });
    view.resize(1000, 700);
    view.show();
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    return app.exec();
}
