// launch-bench-floor: the floor of launch-bench, a minimal Qt Widgets program that shows an empty window of the
// main window's first size and reports its first paint on stdout ("painted"). With "--stay" it keeps running
// afterwards, for the resident memory of such a program.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Window final : public QWidget {
public:
    explicit Window(bool stay) : stay_(stay) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (painted_) return;
        painted_ = true;
        std::printf("painted\n");
        std::fflush(stdout);
        if (!stay_) std::_Exit(0);
    }

private:
    bool stay_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QApplication application(argc, argv);
    Window window(stay);
    window.resize(960, 900);  // MainWindow's first size
    window.show();
    return QApplication::exec();
}
