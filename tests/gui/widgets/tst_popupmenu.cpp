// The popup menu: item texts and widths, keyboard navigation with wrap-around, placement at the
// screen edges, child menus, closing chains and self-deletion.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/boxshadow.h"
#include "gui/popupmenu.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

// Each slot builds its own menu, drives it by direct calls or synthetic keys and reads the outcome
// back through the menu's accessors. Menus on the stack switch self-deletion off, because one that
// deleted itself on closing would free stack memory; childMenus alone uses a heap menu and leaves
// it on. Items that are never meant to matter call noop, while fire turns a triggered item into
// the fired signal, which a spy can count.
class PopupMenuTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// A failure here stops Qt Test from running the slots, so none of them meets a
		// half-started widget layer.
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void textsAndWidths() {
		PopupMenu menu;
		menu.setSelfDeleting(false);
		menu.addAction(QStringLiteral("Copy\tCtrl+C"), this, SLOT(noop()));
		// Far wider than widthMax allows, so the menu's width stops at that limit and the text is
		// cut with an ellipsis.
		menu.addAction(QString(300, 'w'), this, SLOT(noop()));
		menu.addAction(new QAction(&menu))->setSeparator(true);
		QCOMPARE(menu.texts()[0], QStringLiteral("Copy"));
		QCOMPARE(menu.shortcutTexts()[0], QStringLiteral("Ctrl+C"));
		QCOMPARE(menu.width(), int(st::defaultPopupMenu.widthMax));
		QVERIFY(menu.texts()[1].endsWith(QChar(0x2026)));
		// The text changes on the QAction, not through the menu, so the menu has to notice it and
		// measure its items again.
		menu.actions()[1]->setText(QStringLiteral("short"));
		QVERIFY(menu.width() >= int(st::defaultPopupMenu.widthMin)); // narrows again
		QVERIFY(menu.width() < int(st::defaultPopupMenu.widthMax));
	}

	// Where the desktop does not blend see-through windows (a plain X server, as here), the menu's
	// shadow is drawn over what the screen showed under it, not over black.
	void shadowOverWhatIsBehind() {
		if (QGuiApplication::platformName() != QLatin1String("xcb")) {
			QSKIP("needs an X server");
		}
		QVERIFY(!desktopBlendsWindows());
		QWidget back;
		// Bypassing the window manager keeps the red window exactly at 0,0, so that it lies under
		// the menu opened at 100,100.
		back.setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
		QPalette palette;
		palette.setColor(QPalette::Window, Qt::red);
		back.setPalette(palette);
		back.setAutoFillBackground(true);
		back.setGeometry(0, 0, 400, 300);
		back.show();
		QVERIFY(QTest::qWaitForWindowExposed(&back));
		// Exposed does not yet mean that the red pixels are on the screen; the menu can only pick
		// them up once they are.
		QTest::qWait(200);
		PopupMenu menu;
		menu.setSelfDeleting(false);
		menu.addAction(QStringLiteral("item"), this, SLOT(noop()));
		menu.openAt(QPoint(100, 100), nullptr, PopupMenu::FromMouse);
		QVERIFY(QTest::qWaitForWindowExposed(&menu));
		// Pixel 0,0 lies in the shadow margin. The limits leave room for the shadow to darken the
		// red, but black would fail on its red part of 0.
		const auto corner = QColor(menu.grab().toImage().pixel(0, 0));
		QVERIFY2(corner.red() > 150 && corner.green() < 100 && corner.blue() < 100, qPrintable(corner.name()));
		menu.closeMenu(true);
	}

	// The answer follows a compositor that starts or stops while the client runs, though the
	// connection it is asked on is kept.
	void compositorComingAndGoing() {
		if (QGuiApplication::platformName() != QLatin1String("xcb")) {
			QSKIP("needs an X server");
		}
		QVERIFY(!desktopBlendsWindows());
		auto screenNumber = 0;
		// A second connection plays the compositor, so the change comes from another client than
		// the one being tested.
		const auto connection = xcb_connect(nullptr, &screenNumber);
		QVERIFY(!xcb_connection_has_error(connection));
		auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
		// The iterator starts at screen 0; both the root window and the selection name must belong
		// to the display's default screen.
		for (auto i = 0; i != screenNumber; ++i) {
			xcb_screen_next(&screens);
		}
		const auto window = xcb_generate_id(connection);
		// The window is never mapped and draws nothing: it exists only to own the selection.
		xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root,
			0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
		// A compositor announces itself by owning this selection, one for each screen:
		// _NET_WM_CM_S0 on screen 0.
		const auto name = QByteArray("_NET_WM_CM_S") + QByteArray::number(screenNumber);
		const auto atom = xcb_intern_atom_reply(connection,
			xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
		QVERIFY(atom);
		xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
		// Requests are only queued until something flushes them. Waiting for any reply makes sure
		// the server has handled the new owner before the question arrives on the other
		// connection; the reply itself is just freed.
		std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
		QVERIFY(desktopBlendsWindows());
		// With blending there is nothing to imitate under the shadow, so no picture of the screen
		// is returned.
		QVERIFY(screenBehind(QRect(0, 0, 10, 10)).isNull());
		// The server clears a selection when its owner window is destroyed, which looks like a
		// compositor that quit. The round trip is needed here too.
		xcb_destroy_window(connection, window);
		std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
		std::free(atom);
		xcb_disconnect(connection);
		QVERIFY(!desktopBlendsWindows());
	}

	void keyboardWraps() {
		PopupMenu menu;
		menu.setSelfDeleting(false);
		const auto first = menu.addAction(QStringLiteral("first"), this, SLOT(noop()));
		// Separators count in the indexes: first is 0, the separator 1, disabled 2 and last 3.
		menu.addAction(new QAction(&menu))->setSeparator(true);
		const auto disabled = menu.addAction(QStringLiteral("disabled"), this, SLOT(noop()));
		disabled->setEnabled(false);
		menu.addAction(QStringLiteral("last"), this, SLOT(noop()));
		Q_UNUSED(first);
		// Opening from the keyboard selects the first item, which gives the key presses below a
		// known start.
		menu.openAt(QPoint(10, 10), nullptr, PopupMenu::FromKeyboard);
		QCOMPARE(menu.selectedIndex(), 0);
		QTest::keyClick(&menu, Qt::Key_Down);
		QCOMPARE(menu.selectedIndex(), 3); // skips the separator and the disabled item
		QTest::keyClick(&menu, Qt::Key_Down);
		QCOMPARE(menu.selectedIndex(), 0); // wraps
		QTest::keyClick(&menu, Qt::Key_Up);
		QCOMPARE(menu.selectedIndex(), 3);
		menu.closeMenu(true);
	}

	void placement() {
		const auto screen = QGuiApplication::primaryScreen()->geometry();
		PopupMenu menu;
		menu.setSelfDeleting(false);
		for (auto i = 0; i != 5; ++i) {
			menu.addAction(QStringLiteral("item %1").arg(i), this, SLOT(noop()));
		}
		const auto margins = menu.shadowMargins();
		menu.popup(QPoint(screen.right() - 5, screen.bottom() - 5));
		// The widget includes its shadow, so the visible edge is the one that must meet the screen
		// edge. QRect::right() is one less than x plus width, hence the sum: on a screen 1920 wide
		// at 0, right() is 1919 and the edge is 1920.
		QCOMPARE(menu.x() + menu.width() - margins.right(), screen.x() + screen.width());
		QVERIFY(menu.y() < screen.bottom() - 5); // opens upwards
		QVERIFY(menu.y() >= screen.y());
		menu.closeMenu(true);
	}

	void childMenus() {
		auto menu = new PopupMenu();
		// The menu frees itself at the end, so only this guarded pointer may be looked at after
		// that.
		QPointer<PopupMenu> guard = menu;
		QSignalSpy triggered(this, &PopupMenuTest::fired);
		const auto submenu = new QMenu();
		submenu->addAction(QStringLiteral("inner"), this, &PopupMenuTest::fire);
		const auto parentAction = new QAction(QStringLiteral("more"), menu);
		parentAction->setMenu(submenu);
		menu->addAction(parentAction);
		menu->addAction(QStringLiteral("plain"), this, SLOT(noop()));
		QVERIFY(menu->childMenu(0));
		QVERIFY(menu->shortcutTexts()[0].isEmpty());
		menu->openAt(QPoint(20, 20), nullptr, PopupMenu::FromKeyboard);
		QTest::keyClick(menu, Qt::Key_Right);
		QCOMPARE(menu->openChildIndex(), 0);
		const auto child = menu->childMenu(0);
		QVERIFY(child->isVisible());
		QTest::keyClick(menu, Qt::Key_Escape); // goes to the child: closes it at once
		QVERIFY(!child->isVisible());
		QCOMPARE(menu->openChildIndex(), -1);
		QVERIFY(menu->isVisible());

		// The first press opens the child again, and the second is passed on to it.
		QTest::keyClick(menu, Qt::Key_Right);
		QTest::keyClick(menu, Qt::Key_Right); // selects the child's first item
		QTest::keyClick(menu, Qt::Key_Return);
		QCOMPARE(triggered.size(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 3000); // faded, hidden, deleted itself
	}

	void sourceMenuIsOwned() {
		QPointer<QMenu> source = new QMenu();
		QPointer<QAction> action = source->addAction(QStringLiteral("a"));
		{
			// The inner block ends the menu's life before the source is checked.
			PopupMenu menu(source.data());
			menu.setSelfDeleting(false);
			QCOMPARE(menu.actions().size(), 1);
		}
		QVERIFY(source.isNull());
		QVERIFY(action.isNull()); // gone with its QMenu, not deleted twice
	}

signals:
	void fired();

public slots:
	// The SLOT strings are looked up by name at run time, so this has to stay a slot with this
	// name.
	void noop() {
	}
	void fire() {
		emit fired();
	}
};

int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	PopupMenuTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_popupmenu.moc"
