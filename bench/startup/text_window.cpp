// The start-up floor that draws what the client's first window shows of text, and nothing else: the
// texts of a first-time user's window (its menu, the title, the slogan, the welcome and the two
// buttons) as plain labels in the installed fonts the client draws them with, at the same sizes, in
// a window of the client's size. The texts are the default language's (Chinese, the CJK font behind
// Open Sans).
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace {

struct Text {
	const char *utf8;
	int pixelSize;
	QFont::Weight weight;
	int x;
	int y;
};

// Where the client puts them, near enough: the place does not change the cost.
const Text kTexts[] = {
	{ "设置", 14, QFont::Normal, 40, 8 },
	{ "联系人", 14, QFont::Normal, 80, 8 },
	{ "群组", 14, QFont::Normal, 135, 8 },
	{ "频道", 14, QFont::Normal, 175, 8 },
	{ "机器人", 14, QFont::Normal, 215, 8 },
	{ "公开", 14, QFont::Normal, 265, 8 },
	{ "关于", 14, QFont::Normal, 305, 8 },
	{ "PexiChat", 40, QFont::Normal, 415, 260 },
	{ "畅所欲言", 14, QFont::Normal, 470, 320 },
	{ "欢迎使用 PexiChat 官方桌面版。", 16, QFont::Normal, 385, 368 },
	{ "快速", 16, QFont::Bold, 450, 398 },
	{ "且", 16, QFont::Normal, 484, 398 },
	{ "安全。", 16, QFont::Bold, 500, 398 },
	{ "登录", 18, QFont::Normal, 380, 440 },
	{ "注册", 18, QFont::Normal, 585, 440 },
};

} // namespace

int main(int argc, char **argv) {
	QApplication app(argc, argv);
	QWidget window;
	window.setWindowTitle(QStringLiteral("PexiChat"));
	window.resize(1000, 620);
	for (const auto &text : kTexts) {
		const auto label = new QLabel(QString::fromUtf8(text.utf8), &window);
		QFont font(QStringLiteral("Open Sans"));
		font.setPixelSize(text.pixelSize);
		font.setWeight(text.weight);
		label->setFont(font);
		label->move(text.x, text.y);
	}
	window.show();
	return app.exec();
}
