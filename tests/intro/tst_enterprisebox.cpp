// The enterprise server search box as the enterprise field of the login screens sees it: a search
// is announced, a server found can be picked, and the box then closes itself.
#include "intro/enterprisebox.h"
#include "../gui/guitestsupport.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "gui/flatbutton.h"
#include "gui/inputs/countryinput.h"
#include "gui/guihost.h"
#include "gui/inputs/inputfield.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppserver.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The login screens' wiring: the field opens this box and reads the server record.
class Host : public GuiHost {
public:
	void showBox(QWidget *box) override {
		shown = box;
		box->setAttribute(Qt::WA_DeleteOnClose);
		box->show();
	}
	QWidget *createEnterpriseBox() override {
		return new EnterpriseBox();
	}
	QString enterpriseName() override {
		return Xmpp::server()->serverName;
	}
	QPointer<QWidget> shown;
};

void type(InputField *field, const QString &text) {
	field->setText(QString());
	QTest::keyClicks(field->editor(), text);
}

} // namespace

class EnterpriseBoxTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		setGuiHost(&_host);
	}
	void cleanupTestCase() {
		setGuiHost(nullptr);
		GuiTest::stopWidgetLayer();
	}

	void emptyTextSearchesNothing() {
		EnterpriseBox box;
		box.show();
		QSignalSpy searching(&box, &EnterpriseBox::eServerSearching);
		QTest::keyClick(box.field()->editor(), Qt::Key_Return);
		QCOMPARE(searching.count(), 0);
		QVERIFY(box.field()->look().error());
	}

	void pickTheServerFound() {
		EnterpriseInput input(nullptr, st::introCountry);
		QSignalSpy changed(&input, &EnterpriseInput::enterpriseChanged);
		QSignalSpy closed(&input, &EnterpriseInput::enterpriseBoxCloed);
		QTest::mouseClick(&input, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		const auto box = qobject_cast<EnterpriseBox *>(_host.shown.data());
		QVERIFY(box);
		QVERIFY(box->selectButton()->isHidden());

		// A host on the loopback: the discovery cannot answer before the test plays the answer.
		type(box->field(), "127.0.0.1");
		QTest::keyClick(box->field()->editor(), Qt::Key_Return);
		QCOMPARE(changed.count(), 1);
		QCOMPARE(input.displayedText(), QString("Choose Server"));

		Xmpp::server()->serverName = "Example <b>Corporation</b>";
		emit Xmpp::xmppManager()->serverDiscoverSucceed();
		QVERIFY(!box->selectButton()->isHidden());
		QCOMPARE(box->found(), QString("Example <b>Corporation</b>"));

		emit box->selectButton()->clicked();
		QCOMPARE(changed.count(), 2);
		QCOMPARE(input.displayedText(), QString("Example <b>Corporation</b>"));
		QTRY_VERIFY(_host.shown.isNull());
		QCOMPARE(closed.count(), 1);
	}

private:
	Host _host;
};

QTEST_MAIN(EnterpriseBoxTest)
#include "tst_enterprisebox.moc"
