#pragma once

// What the profile pages ask of the main widget above them: the chat actions, the top
// bar during the slide, group management through the hub and the photo viewer. The application
// installs its own host (core/hosts.h, apphosts.cpp); without it these defaults answer, each saying
// what it does then and logging once that it answered.

#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

class ProfileHost {
public:
	virtual ~ProfileHost() = default;

	// (Going back, a chat, another profile and links: core/navigation.h.)
	// The chat chooser that sends the peer's card; the call; the search in the chat; clearing its
	// history. Nothing by default.
	virtual void shareContact(const QString &peer);
	virtual void startVideoCall(const QString &peer);
	virtual void searchInPeer(const QString &peer);
	// The shared-media overview of the peer in a kind of list (3: files) from a source (-4: a
	// channel's past articles); nothing by default.
	virtual void openMediaOverview(const QString &peer, int kind, qint64 source);
	virtual void clearPeerHistory(const QString &peer);
	// Group management: each one request, then the box closes and the group's chat opens.
	virtual void kickGroupMember(const QString &group, const QString &user);
	virtual void setGroupManagers(const QString &group, const QStringList &managers);
	virtual void acceptGroupApplication(const QString &group, const QString &user);
	virtual void rejectGroupApplication(const QString &group, const QString &user);
	virtual void showGroupNotFound();
	// The photo viewer on the peer's picture; nothing by default.
	virtual void openPeerPhoto(const QString &peer);
	// The photo upload registered for peer is forgotten; nothing by default.
	virtual void dropPendingPhotoUpdate(const QString &peer);
	// What reports the end of a photo upload: peerPhotoDone(QString) and peerPhotoFail(QString). Null
	// by default.
	virtual QObject *photoUpdates();

	// The main widget's top bar: its picture, its slide state and a repaint. Null by default.
	virtual QWidget *topBar();
	virtual void topBarStartAnim();
	virtual void topBarStopAnim();
	virtual void topBarUpdate();
	virtual void topBarUpdateControls();
	// The scroll shift the main widget asks of the next resize; 0 by default.
	virtual int scrollAddAfterResize();
	// The window's box layer covers rect (given in widget's coordinates); false by default.
	virtual bool isContentCovered(QWidget *widget, const QRect &rect);

	enum class Icon {
		Male,
		Female,
		KeyHesper,
		KeyVorin,
	};
	// The small icons of the cover; null by default (nothing is drawn).
	virtual QPixmap icon(Icon which);
};

// Installs a host (not owned); null restores the defaults.
void setProfileHost(ProfileHost *host);
ProfileHost &profileHost();
