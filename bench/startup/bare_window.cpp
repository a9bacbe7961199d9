// The start-up floor: a Qt program that shows one empty top-level window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
	QApplication app(argc, argv);
	QWidget window;
	window.resize(800, 600);
	window.show();
	return app.exec();
}
