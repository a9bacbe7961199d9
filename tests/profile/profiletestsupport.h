#pragma once

// Hosts for the profile page tests: the boxes a page shows are kept (and closed with the layer),
// and what it asks of the main widget is written down.

#include "guitestsupport.h"

#include "core/navigation.h"
#include "profile/profilehost.h"
#include "gui/guihost.h"

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace ProfileTest {

class Boxes final : public GuiHost {
public:
	Boxes() {
		setGuiHost(this);
	}
	~Boxes() override {
		setGuiHost(nullptr);
		clear();
	}
	void showBox(QWidget *box) override {
		box->resize(box->sizeHint().isValid() ? box->size() : QSize(400, 300));
		shown.push_back(box);
	}
	void hideBox() override {
		++hides;
		clear();
	}
	template <typename Box>
	Box *last() const {
		for (auto i = shown.rbegin(); i != shown.rend(); ++i) {
			if (const auto box = qobject_cast<Box*>(i->data())) {
				return box;
			}
		}
		return nullptr;
	}
	// The files the file dialog answers with.
	QStringList runFileDialog(QWidget *, const QString &, const QString &, const QString &, int) override {
		return chosenFiles;
	}
	void clear() {
		for (const auto &box : shown) {
			delete box.data();
		}
		shown.clear();
	}

	std::vector<QPointer<QWidget>> shown;
	int hides = 0;
	QStringList chosenFiles;
};

// The main widget as the profile pages reach it: its host and the program's navigation.
class Hub final : public ProfileHost, public Navigation {
public:
	Hub() {
		setProfileHost(this);
		setNavigation(this);
	}
	~Hub() override {
		setProfileHost(nullptr);
		setNavigation(nullptr);
	}
	void goBack() override { calls << QStringLiteral("back"); }
	void showPeerHistory(const QString &peer, const QString &msgId) override {
		calls << QStringLiteral("chat ") + peer;
	}
	void showPeerProfile(const QString &peer) override { calls << QStringLiteral("profile ") + peer; }
	void shareContact(const QString &peer) override { calls << QStringLiteral("share ") + peer; }
	void startVideoCall(const QString &peer) override { calls << QStringLiteral("call ") + peer; }
	void searchInPeer(const QString &peer) override { calls << QStringLiteral("search ") + peer; }
	void openMediaOverview(const QString &peer, int kind, qint64 source) override {
		calls << QStringLiteral("overview %1 %2 %3").arg(peer).arg(kind).arg(source);
	}
	void clearPeerHistory(const QString &peer) override { calls << QStringLiteral("clear ") + peer; }
	void showGroupNotFound() override { calls << QStringLiteral("not found"); }
	void openPeerPhoto(const QString &peer) override { calls << QStringLiteral("photo ") + peer; }
	QWidget *topBar() override { return nullptr; }
	void topBarStartAnim() override {}
	void topBarStopAnim() override {}
	void topBarUpdate() override {}
	void topBarUpdateControls() override {}
	int scrollAddAfterResize() override { return 0; }
	bool isContentCovered(QWidget *widget, const QRect &rect) override { return false; }
	QPixmap icon(Icon which) override { return icons.value(int(which)); }

	QStringList calls;
	// The cover's icons by ProfileHost::Icon; none drawn by default.
	QMap<int, QPixmap> icons;
};

} // namespace ProfileTest
