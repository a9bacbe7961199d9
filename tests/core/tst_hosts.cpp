#include "core/hosts.h"

#include <QtTest>

namespace {

// A host interface as a layer would declare one: the base class is the default.
class Probe {
public:
	virtual ~Probe() = default;
	virtual QString answer() {
		Hosts::defaultAnswered("Probe::answer");
		return QStringLiteral("default");
	}
};

class RealProbe final : public Probe {
public:
	QString answer() override {
		return QStringLiteral("real");
	}
};

Hosts::Slot<Probe> &probeSlot() {
	static Hosts::Slot<Probe> slot("Probe");
	return slot;
}

Hosts::Slot<Probe> &otherSlot() {
	static Hosts::Slot<Probe> slot("OtherProbe");
	return slot;
}

QStringList gMessages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message) {
	gMessages.append(message);
}

int linesWith(const QString &text) {
	int result = 0;
	for (const auto &line : gMessages) {
		result += line.contains(text) ? 1 : 0;
	}
	return result;
}

} // namespace

// The hosts registry and its start-up check: a host left on its default is named, an installed
// one is not, a part waiting for its owner is listed with the owner, and a default says once
// that it answered.
class HostsTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		gMessages.clear();
		qInstallMessageHandler(collect);
	}
	void cleanup() {
		qInstallMessageHandler(nullptr);
		probeSlot().install(nullptr);
		otherSlot().install(nullptr);
	}

	void checkNamesUninstalledHosts() {
		RealProbe real;
		otherSlot().install(&real);
		probeSlot();
		const auto missing = Hosts::checkInstalled();
		QVERIFY(missing.contains("Probe"));
		QVERIFY(!missing.contains("OtherProbe"));
		QCOMPARE(linesWith("host not installed: Probe"), 1);
		QCOMPARE(linesWith("OtherProbe"), 0);

		probeSlot().install(&real);
		QVERIFY(!Hosts::checkInstalled().contains("Probe"));
		QVERIFY(Hosts::isInstalled("Probe"));
		probeSlot().install(nullptr);
		QVERIFY(Hosts::checkInstalled().contains("Probe"));
	}

	void installedHostAnswers() {
		QCOMPARE(probeSlot().get().answer(), QStringLiteral("default"));
		RealProbe real;
		probeSlot().install(&real);
		QVERIFY(probeSlot().installed());
		QCOMPARE(probeSlot().get().answer(), QStringLiteral("real"));
		probeSlot().install(nullptr);
		QCOMPARE(probeSlot().get().answer(), QStringLiteral("default"));
	}

	void defaultSaysSoOnce() {
		Hosts::defaultAnswered("Probe::once");
		Hosts::defaultAnswered("Probe::once");
		Hosts::defaultAnswered("Probe::other");
		QCOMPARE(linesWith("Probe::once: default answer, nothing installed"), 1);
		QCOMPARE(linesWith("Probe::other: default answer, nothing installed"), 1);
	}

	void awaitingPartsAreListed() {
		Hosts::setAwaiting("Probe::answer", "answer screen");
		Hosts::checkInstalled();
		QCOMPARE(linesWith("host part awaiting answer screen: Probe::answer"), 1);
		bool listed = false;
		for (const auto &part : Hosts::awaiting()) {
			listed = listed || (part.part == "Probe::answer" && part.owner == "answer screen");
		}
		QVERIFY(listed);
		Hosts::clearAwaiting("Probe::answer");
		QVERIFY(Hosts::awaiting().isEmpty());
	}
};

QTEST_GUILESS_MAIN(HostsTest)
#include "tst_hosts.moc"
