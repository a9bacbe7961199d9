#include <QApplication>

// The web-view program opens its windows only when the main program asks; until the link to it
// exists it has nothing to show and ends at once.
int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	return 0;
}
