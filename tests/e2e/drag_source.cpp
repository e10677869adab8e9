// A window that drags one file, the way a file manager does: a press and a move inside it
// start a drag of the file's URI (text/uri-list) with the copy action. For the end-to-end
// test of drops where no file manager is installed.
//
//   drag_source FILE

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource : public QLabel {
public:
    explicit DragSource(QString path) : QLabel(path), m_path(std::move(path)) {
        setWindowTitle(QStringLiteral("Velkin drag source"));
        setAlignment(Qt::AlignCenter);
        resize(260, 180);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { m_pressed = e->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_pressed || !(e->buttons() & Qt::LeftButton))
            return;
        m_pressed = false;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_path)});
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("drag ended: %d\n", static_cast<int>(done));
        std::fflush(stdout);
    }

private:
    QString m_path;
    bool m_pressed = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.show();
    return app.exec();
}
